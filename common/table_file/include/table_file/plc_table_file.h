// The device table and its file "RA_PLC_table.dat": a plain run of 6-byte records (device number,
// IPv4 address little-endian, PLC type byte) with no header. Shared by the driver, which reads
// it, and the editor, which reads and rewrites it. No field is ever validated.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quintrel {

inline constexpr const char* kPlcTableFileName = "RA_PLC_table.dat";

enum PlcType : std::uint8_t { SLC = 0, PLC5 = 1 };

// Display names indexed by PlcType value; type bytes of 2 and up have none.
inline constexpr const char* PlcTypeNames[2] = {"SLC", "PLC5"};

struct PlcInfo {
  std::uint32_t ipAddress;  // first octet in the most significant byte
  std::uint8_t type;        // a PlcType value, or any other byte as stored

  bool operator==(const PlcInfo&) const = default;
};

using PlcInfoMap = std::map<std::uint8_t, PlcInfo>;

namespace plc_record {
inline constexpr std::size_t kDeviceOffset = 0;
inline constexpr std::size_t kAddressOffset = 1;
inline constexpr std::size_t kTypeOffset = 5;
inline constexpr std::size_t kSize = 6;
}  // namespace plc_record

// Reads records until end of file, in file order, repeats included, and hands each to onRecord.
// A record cut short by the end of the file is dropped; a read error ends the loop.
void ReadPlcRecords(std::FILE* file,
                    const std::function<void(std::uint8_t device, const PlcInfo& info)>& onRecord);

// Opens the file at path and reads its records as ReadPlcRecords does. False when the file
// cannot be opened or is not a regular file (a directory, a FIFO or a device would read as an
// empty table, block, or never end); a missing table is the caller's business: the driver
// refuses to start, the editor starts empty.
bool ReadPlcTableFile(const std::string& path,
                      const std::function<void(std::uint8_t device, const PlcInfo& info)>& onRecord);

// The file image of a table: one record per entry in ascending device number.
std::vector<std::uint8_t> EncodePlcTable(const PlcInfoMap& table);

}  // namespace quintrel
