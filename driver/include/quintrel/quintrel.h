// Quintrel's host interface: the two records a host hands over and the six entry points it binds
// by their decorated names. Every entry point runs on the caller's thread and blocks it; the host
// calls them from one thread at a time. Call order: Open_yyy once, then per device alternating
// Set_yyy and Get_yyy (same record array), Check_yyy and zCompare_yyy at any time, Close_yyy once.
#pragma once

#include <cstddef>
#include <cstdint>

// The channel address. Only the first five bytes are read; the host may keep more behind them.
union IA {
  struct {
    std::uint8_t device;      // device table key, 0 to 255
    std::uint8_t fileType;    // 0 to 8; PCCC file type code fileType + 0x84 for 0 to 6,
                              // 0x82 for 7 (output), 0x83 for 8 (input)
    std::uint8_t fileNumber;
    std::uint8_t element;
    std::uint8_t subElement;  // 0 to 6, a row of the address element table
  } address;
  std::uint8_t bytes[5];
};

// One value record, exactly 8 bytes; hosts pass arrays of them.
struct RSDATA {
  float value;              // IEEE single; with valueType 0x40 a write carries a uint16 in bytes 0-1
  std::uint8_t valueType;   // 0x40: 16-bit unsigned integer; anything else: float
  std::uint8_t error;       // 0 good, 1 failed
  std::uint8_t unused;      // neither read nor written
  std::uint8_t isWrite;     // record 0 only: 0 read, otherwise write
};

static_assert(sizeof(IA) == 5);
static_assert(offsetof(IA, address.device) == 0);
static_assert(offsetof(IA, address.fileType) == 1);
static_assert(offsetof(IA, address.fileNumber) == 2);
static_assert(offsetof(IA, address.element) == 3);
static_assert(offsetof(IA, address.subElement) == 4);
static_assert(sizeof(RSDATA) == 8);
static_assert(offsetof(RSDATA, value) == 0);
static_assert(offsetof(RSDATA, valueType) == 4);
static_assert(offsetof(RSDATA, error) == 5);
static_assert(offsetof(RSDATA, isWrite) == 7);

inline constexpr std::uint8_t kValueTypeUInt16 = 0x40;

#if defined(_WIN32)
// The module-definition file alone exports the entry points on Windows, under the names the
// hosts' own compiler gives them; an attribute here would export the MinGW names as well.
#define QUINTREL_EXPORT
#else
#define QUINTREL_EXPORT __attribute__((visibility("default")))
#endif

// Starts the driver: writes "QORLAN" (7 bytes) into driverName and 1024, 1024, 128 into the last
// three, loads the device table, finds the media library number. 0 on success, 1 on failure.
QUINTREL_EXPORT int Open_yyy(int& mediaNumber, char* driverName, int&, int&, int&);
// Destroys every link and stops the socket system. Always 0.
QUINTREL_EXPORT int Close_yyy(void);
// Starts one read or write. 0 when the request was sent (both outputs 1), 1 when not.
QUINTREL_EXPORT int Set_yyy(union IA& channel, int&, int&, struct RSDATA* records, char*);
// Completes the transaction the last successful Set_yyy for the device started. Always 0.
QUINTREL_EXPORT int Get_yyy(union IA& channel, int&, int& count, struct RSDATA* records, char*,
                            int& replyGood);
// Accepts every channel. Always 0.
QUINTREL_EXPORT int Check_yyy(union IA&, int&, int&, char*);
// 0 when the two addresses are not served by one read, else the position (1 to 3) of the
// second one's value in the reply.
QUINTREL_EXPORT int zCompare_yyy(union IA& first, union IA& second, int&);
