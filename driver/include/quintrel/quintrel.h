/* Quintrel's host interface: the two records a host hands over and the six entry points it binds
   by their decorated names. Every entry point runs on the caller's thread and blocks it; the host
   calls them from one thread at a time. Call order: Open_yyy once, then per device alternating
   Set_yyy and Get_yyy (same record array), Check_yyy and zCompare_yyy at any time, Close_yyy once.

   The header serves C (C11) and C++ hosts alike. The entry points are C++ functions taking
   references, so a C host cannot declare them; it binds them by name (dlsym, GetProcAddress)
   through the pointer types below, in which each reference is the pointer it is in the ABI. */
#ifndef QUINTREL_QUINTREL_H
#define QUINTREL_QUINTREL_H

#include <stddef.h>
#include <stdint.h>

/* The channel address. Only the first five bytes are read; the host may keep more behind them. */
union IA {
  struct {
    uint8_t device;      /* device table key, 0 to 255 */
    uint8_t fileType;    /* 0 to 8; PCCC file type code fileType + 0x84 for 0 to 6, */
                         /* 0x82 for 7 (output), 0x83 for 8 (input) */
    uint8_t fileNumber;
    uint8_t element;
    uint8_t subElement;  /* 0 to 6, a row of the address element table */
  } address;
  uint8_t bytes[5];
};

/* One value record, exactly 8 bytes; hosts pass arrays of them. */
struct RSDATA {
  float value;          /* IEEE single; with valueType 0x40 a write carries a uint16 in bytes 0-1 */
  uint8_t valueType;    /* QUINTREL_VALUE_TYPE_UINT16: 16-bit unsigned integer; else float */
  uint8_t error;        /* 0 good, 1 failed */
  uint8_t unused;       /* neither read nor written */
  uint8_t isWrite;      /* record 0 only: 0 read, otherwise write */
};

typedef union IA IA;
typedef struct RSDATA RSDATA;

#define QUINTREL_VALUE_TYPE_UINT16 0x40

#ifdef __cplusplus
#define QUINTREL_STATIC_ASSERT(condition) static_assert(condition, #condition)
#else
#define QUINTREL_STATIC_ASSERT(condition) _Static_assert(condition, #condition)
#endif
QUINTREL_STATIC_ASSERT(sizeof(IA) == 5);
QUINTREL_STATIC_ASSERT(offsetof(IA, address.device) == 0);
QUINTREL_STATIC_ASSERT(offsetof(IA, address.fileType) == 1);
QUINTREL_STATIC_ASSERT(offsetof(IA, address.fileNumber) == 2);
QUINTREL_STATIC_ASSERT(offsetof(IA, address.element) == 3);
QUINTREL_STATIC_ASSERT(offsetof(IA, address.subElement) == 4);
QUINTREL_STATIC_ASSERT(sizeof(RSDATA) == 8);
QUINTREL_STATIC_ASSERT(offsetof(RSDATA, value) == 0);
QUINTREL_STATIC_ASSERT(offsetof(RSDATA, valueType) == 4);
QUINTREL_STATIC_ASSERT(offsetof(RSDATA, error) == 5);
QUINTREL_STATIC_ASSERT(offsetof(RSDATA, isWrite) == 7);

/* The entry points as a host binds them. */
typedef int (*QuintrelOpenFn)(int* mediaNumber, char* driverName, int*, int*, int*);
typedef int (*QuintrelCloseFn)(void);
typedef int (*QuintrelSetFn)(IA* channel, int*, int*, RSDATA* records, char*);
typedef int (*QuintrelGetFn)(IA* channel, int*, int* count, RSDATA* records, char*, int* replyGood);
typedef int (*QuintrelCheckFn)(IA*, int*, int*, char*);
typedef int (*QuintrelCompareFn)(IA* first, IA* second, int*);

/* The names to bind. libquintrel.so exports the names g++ gives the entry points (the same on
   every Linux architecture); quintrel.dll exports the names a Microsoft compiler gives them, which
   differ between x86-64 and 32-bit x86. */
#define QUINTREL_GNU_NAME_OPEN "_Z8Open_yyyRiPcS_S_S_"
#define QUINTREL_GNU_NAME_CLOSE "_Z9Close_yyyv"
#define QUINTREL_GNU_NAME_SET "_Z7Set_yyyR2IARiS1_P6RSDATAPc"
#define QUINTREL_GNU_NAME_GET "_Z7Get_yyyR2IARiS1_P6RSDATAPcS1_"
#define QUINTREL_GNU_NAME_CHECK "_Z9Check_yyyR2IARiS1_Pc"
#define QUINTREL_GNU_NAME_COMPARE "_Z12zCompare_yyyR2IAS0_Ri"

#define QUINTREL_MSVC64_NAME_OPEN "?Open_yyy@@YAHAEAHPEAD000@Z"
#define QUINTREL_MSVC64_NAME_CLOSE "?Close_yyy@@YAHXZ"
#define QUINTREL_MSVC64_NAME_SET "?Set_yyy@@YAHAEATIA@@AEAH1PEAURSDATA@@PEAD@Z"
#define QUINTREL_MSVC64_NAME_GET "?Get_yyy@@YAHAEATIA@@AEAH1PEAURSDATA@@PEAD1@Z"
#define QUINTREL_MSVC64_NAME_CHECK "?Check_yyy@@YAHAEATIA@@AEAH1PEAD@Z"
#define QUINTREL_MSVC64_NAME_COMPARE "?zCompare_yyy@@YAHAEATIA@@0AEAH@Z"

#define QUINTREL_MSVC32_NAME_OPEN "?Open_yyy@@YAHAAHPAD000@Z"
#define QUINTREL_MSVC32_NAME_CLOSE "?Close_yyy@@YAHXZ"
#define QUINTREL_MSVC32_NAME_SET "?Set_yyy@@YAHAATIA@@AAH1PAURSDATA@@PAD@Z"
#define QUINTREL_MSVC32_NAME_GET "?Get_yyy@@YAHAATIA@@AAH1PAURSDATA@@PAD1@Z"
#define QUINTREL_MSVC32_NAME_CHECK "?Check_yyy@@YAHAATIA@@AAH1PAD@Z"
#define QUINTREL_MSVC32_NAME_COMPARE "?zCompare_yyy@@YAHAATIA@@0AAH@Z"

/* The names the library of the platform being compiled for exports, whichever compiler the host
   itself is built with. */
#if defined(_WIN64)
#define QUINTREL_NAME_OPEN QUINTREL_MSVC64_NAME_OPEN
#define QUINTREL_NAME_CLOSE QUINTREL_MSVC64_NAME_CLOSE
#define QUINTREL_NAME_SET QUINTREL_MSVC64_NAME_SET
#define QUINTREL_NAME_GET QUINTREL_MSVC64_NAME_GET
#define QUINTREL_NAME_CHECK QUINTREL_MSVC64_NAME_CHECK
#define QUINTREL_NAME_COMPARE QUINTREL_MSVC64_NAME_COMPARE
#elif defined(_WIN32)
#define QUINTREL_NAME_OPEN QUINTREL_MSVC32_NAME_OPEN
#define QUINTREL_NAME_CLOSE QUINTREL_MSVC32_NAME_CLOSE
#define QUINTREL_NAME_SET QUINTREL_MSVC32_NAME_SET
#define QUINTREL_NAME_GET QUINTREL_MSVC32_NAME_GET
#define QUINTREL_NAME_CHECK QUINTREL_MSVC32_NAME_CHECK
#define QUINTREL_NAME_COMPARE QUINTREL_MSVC32_NAME_COMPARE
#else
#define QUINTREL_NAME_OPEN QUINTREL_GNU_NAME_OPEN
#define QUINTREL_NAME_CLOSE QUINTREL_GNU_NAME_CLOSE
#define QUINTREL_NAME_SET QUINTREL_GNU_NAME_SET
#define QUINTREL_NAME_GET QUINTREL_GNU_NAME_GET
#define QUINTREL_NAME_CHECK QUINTREL_GNU_NAME_CHECK
#define QUINTREL_NAME_COMPARE QUINTREL_GNU_NAME_COMPARE
#endif

#ifdef __cplusplus

#if __cplusplus >= 201703L
inline constexpr uint8_t kValueTypeUInt16 = QUINTREL_VALUE_TYPE_UINT16;
#else
static const uint8_t kValueTypeUInt16 = QUINTREL_VALUE_TYPE_UINT16;
#endif

#if defined(_WIN32)
// The module-definition file alone exports the entry points on Windows, under the names the
// hosts' own compiler gives them; an attribute here would export the MinGW names as well.
#define QUINTREL_EXPORT
#else
#define QUINTREL_EXPORT __attribute__((visibility("default")))
#endif

// The entry points themselves, with the C++ linkage and references the names above decorate.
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

#endif /* __cplusplus */

#endif /* QUINTREL_QUINTREL_H */
