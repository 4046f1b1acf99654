// The device table beside the host program as the driver will read it, loaded through the
// shared table file library: it says, before anything is sent, why a channel's device would not
// be served (the driver itself only answers "not sent"), and lists the table for --list-devices.
// Every message names the table's path. One thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "poll/channel_address.h"
#include "table_file/plc_table_file.h"

namespace pollhost {

class DeviceTableView {
 public:
  // Reads RA_PLC_table.dat from directory; a missing file gives an empty view with found() false.
  static DeviceTableView Load(const std::string& directory);

  const std::string& path() const { return path_; }
  bool found() const { return found_; }
  const quintrel::PlcInfoMap& entries() const { return entries_; }

  // Empty when the driver serves the channel's device; otherwise why not, for the user.
  std::string WhyNotServed(const Channel& channel) const;
  // The dotted address of a device, or "?" when it is not in the table.
  std::string AddressOf(std::uint8_t device) const;

  // The table, one line per device: number, dotted address, type, whether the driver serves it.
  void List(std::FILE* out) const;

 private:
  std::string path_;
  bool found_ = false;
  quintrel::PlcInfoMap entries_;
};

// 0x7F000002 is "127.0.0.2".
std::string DottedAddress(std::uint32_t address);

}  // namespace pollhost
