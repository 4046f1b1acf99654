// How quintrel-table reads and writes the fields of a device table entry in words: a device
// number, a dotted IPv4 address and a PLC type. Strict on input, since a script's typo must not
// become a controller address. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tabletool {

// 0 to 255, decimal digits only.
std::optional<std::uint8_t> ParseDeviceNumber(std::string_view text);
// Four decimal parts of 0 to 255 separated by dots, nothing else; first part most significant.
std::optional<std::uint32_t> ParseIpv4(std::string_view text);
std::string FormatIpv4(std::uint32_t address);
// SLC or PLC5 in either case, or a type byte 0 to 255 as a number (what export writes for a
// type that has no name, so that an export imports back unchanged).
std::optional<std::uint8_t> ParsePlcType(std::string_view text);
// SLC, PLC5, or the number of any other type byte.
std::string PlcTypeText(std::uint8_t type);

}  // namespace tabletool
