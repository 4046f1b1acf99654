/*
 * Keeps a copy of the device table in a map from device number to record, filled once by Load and
 * only read afterwards. WhyNotServed and List both take their verdict from UnservedType, so the
 * refusal of a channel and the printed table agree.
 */
#include "poll/device_table_view.h"

namespace pollhost {
namespace {

std::string TypeText(std::uint8_t type) {
  // The limit keeps a type number without a name from indexing past the two names used here; such
  // a type is shown as its number.
  if (type < 2) return quintrel::PlcTypeNames[type];
  return "type " + std::to_string(type);
}

// Empty for a type the driver serves.
std::string UnservedType(std::uint8_t type) {
  if (type == quintrel::SLC) return {};
  if (type == quintrel::PLC5) return "a PLC5; the driver serves SLC controllers only";
  return "PLC type " + std::to_string(type) + ", which the driver does not serve";
}

}  // namespace

std::string DottedAddress(std::uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

DeviceTableView DeviceTableView::Load(const std::string& directory) {
  DeviceTableView view;
  view.path_ = directory + "/" + quintrel::kPlcTableFileName;
  // A later record for the same number replaces the earlier one, as in the driver.
  view.found_ = quintrel::ReadPlcTableFile(
      view.path_, [&view](std::uint8_t device, const quintrel::PlcInfo& info) {
        view.entries_[device] = info;
      });
  return view;
}

std::string DeviceTableView::WhyNotServed(const Channel& channel) const {
  const unsigned device = channel.address.address.device;
  const auto entry = entries_.find(static_cast<std::uint8_t>(device));
  const std::string prefix = "channel '" + channel.text + "': device " + std::to_string(device);
  // A missing table file leaves the map empty, so every device ends here, and the path in the
  // message shows which file was tried.
  if (entry == entries_.end()) return prefix + " is not in the device table " + path_;
  const std::string unserved = UnservedType(entry->second.type);
  if (unserved.empty()) return {};
  return prefix + " (" + DottedAddress(entry->second.ipAddress) + ") is " + unserved +
         " (device table " + path_ + ")";
}

std::string DeviceTableView::AddressOf(std::uint8_t device) const {
  const auto entry = entries_.find(device);
  return entry == entries_.end() ? "?" : DottedAddress(entry->second.ipAddress);
}

void DeviceTableView::List(std::FILE* out) const {
  std::fprintf(out, "device table %s: %zu device%s\n", path_.c_str(), entries_.size(),
               entries_.size() == 1 ? "" : "s");
  // An empty table gets the count line alone, without column headings.
  if (entries_.empty()) return;
  std::fprintf(out, "%-7s %-16s %-7s %s\n", "device", "address", "type", "served");
  for (const auto& [device, info] : entries_) {
    const std::string unserved = UnservedType(info.type);
    std::fprintf(out, "%-7u %-16s %-7s %s\n", static_cast<unsigned>(device),
                 DottedAddress(info.ipAddress).c_str(), TypeText(info.type).c_str(),
                 unserved.empty() ? "yes" : ("no: " + unserved).c_str());
  }
}

}  // namespace pollhost
