/*
 * Opens the device table file in a given directory and stores each record it yields in a map under
 * its device number.
 */
#include "core/plc_table.h"

#include <cstdio>

#include "core/host_directory.h"
#include "platform/path.h"
#include "platform/regular_file.h"

namespace quintrel {

PlcInfoMap PlcTable;

bool LoadPlcTable(const std::string& directory, PlcInfoMap& table) {
  const std::string path = platform::JoinPath(directory, kPlcTableFileName);
  std::FILE* file = platform::OpenRegularFileForReading(path);
  if (file == nullptr) return false;
  ReadPlcRecords(file, [&table](std::uint8_t device, const PlcInfo& info) {
    // A later record for the same device number replaces the earlier one.
    table[device] = info;
  });
  std::fclose(file);
  return true;
}

bool LoadPlcTable() { return LoadPlcTable(HostDirectory(), PlcTable); }

}  // namespace quintrel
