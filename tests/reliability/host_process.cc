/*
 * Turns a test's device list into the table written beside the host before it starts, and builds
 * the dotted channel text.
 */
#include "reliability/host_process.h"

#include <stdexcept>

#include "support/driver_files.h"

namespace reliability {

quintrel::PlcInfoMap TableFile(const std::vector<TableEntry>& entries) {
  quintrel::PlcInfoMap table;
  // A device number listed twice keeps its last entry.
  for (const TableEntry& entry : entries) table[entry.device] = quintrel::PlcInfo{entry.ipAddress, entry.type};
  return table;
}

HostProcess::HostProcess(const quintrel::PlcInfoMap& table) {
  // The files must be in place before Start() launches the host.
  test_support::WriteDriverFiles(directory(), table);
  if (!Start()) throw std::runtime_error("cannot start the test host: " + error());
}

std::string ChannelText(int device, int fileType, int fileNumber, int element, int subElement) {
  return std::to_string(device) + "." + std::to_string(fileType) + "." +
         std::to_string(fileNumber) + "." + std::to_string(element) + "." +
         std::to_string(subElement);
}

}  // namespace reliability
