// The host process of the reliability tests: the shared test host session, started with a device
// table of the test's choosing beside it. Every wait is bounded; the session also shows the host
// from outside (descriptors, threads, resident memory) and, at the end, its exit status and what
// it wrote to standard error (where the sanitizers report leaks).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/fields.h"
#include "support/host_session.h"
#include "table_file/plc_table_file.h"

namespace reliability {

using test_support::Fields;
using test_support::HostExit;
using test_support::Reply;

// One device of the table beside the host.
struct TableEntry {
  std::uint8_t device;
  std::uint32_t ipAddress;
  std::uint8_t type;
};
quintrel::PlcInfoMap TableFile(const std::vector<TableEntry>& entries);

class HostProcess : public test_support::NativeHostSession {
 public:
  // Writes the table and a signed media library beside the host and starts it; throws when it
  // cannot start.
  explicit HostProcess(const quintrel::PlcInfoMap& table);
};

// "D.T.N.E.S" as the test host writes a channel.
std::string ChannelText(int device, int fileType, int fileNumber, int element, int subElement);

}  // namespace reliability
