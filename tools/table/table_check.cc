/*
 * Walks the raw bytes record by record and turns each oddity into a sentence for the user. The
 * remark on the length comes first, then those on type and address in file order, and repeated
 * device numbers last, since they are known only once all records have been seen. Bytes after the
 * last whole record are counted but not decoded.
 */
#include "table/table_check.h"

#include <map>

#include "bytes/byte_order.h"
#include "table_file/plc_table_file.h"
#include "table/table_text.h"

namespace tabletool {
namespace {

constexpr std::uint32_t kAnyAddress = 0x00000000;
constexpr std::uint32_t kLimitedBroadcast = 0xFFFFFFFF;
constexpr std::uint32_t kLastOctet = 0xFF;

}  // namespace

std::vector<std::string> CheckTableFile(const std::vector<std::uint8_t>& bytes) {
  namespace record = quintrel::plc_record;
  std::vector<std::string> findings;
  const std::size_t whole = bytes.size() / record::kSize;
  if (bytes.size() % record::kSize != 0) {
    findings.push_back("the file is " + std::to_string(bytes.size()) + " bytes, not a multiple of " +
                       std::to_string(record::kSize) + ": the driver ignores the last " +
                       std::to_string(bytes.size() % record::kSize));
  }
  // Keyed by device number, so repeats are reported in ascending number; the positions stored
  // count from 1, as in the messages.
  std::map<std::uint8_t, std::vector<std::size_t>> recordsOf;
  for (std::size_t r = 0; r < whole; ++r) {
    const std::uint8_t* at = bytes.data() + r * record::kSize;
    const std::uint8_t device = at[record::kDeviceOffset];
    const std::uint32_t address = quintrel::GetU32(at + record::kAddressOffset);
    const std::uint8_t type = at[record::kTypeOffset];
    recordsOf[device].push_back(r + 1);
    const std::string who = "device " + std::to_string(device) + " (record " + std::to_string(r + 1) + ")";
    if (type != quintrel::SLC && type != quintrel::PLC5) {
      findings.push_back(who + ": type byte " + std::to_string(type) +
                         " is neither SLC (0) nor PLC5 (1); the driver does not serve it");
    }
    if (address == kAnyAddress) {
      findings.push_back(who + ": address 0.0.0.0 reaches no controller");
    } else if (address == kLimitedBroadcast) {
      findings.push_back(who + ": 255.255.255.255 is the broadcast address");
    } else if ((address & kLastOctet) == kLastOctet) {
      findings.push_back(who + ": " + FormatIpv4(address) +
                         " is the broadcast address of its network if that is a /24");
    }
  }
  for (const auto& [device, records] : recordsOf) {
    if (records.size() < 2) continue;
    std::string list;
    for (std::size_t r : records) list += (list.empty() ? "" : ", ") + std::to_string(r);
    findings.push_back("device " + std::to_string(device) + " is given " + std::to_string(records.size()) +
                       " times (records " + list + "); the driver uses the last");
  }
  return findings;
}

}  // namespace tabletool
