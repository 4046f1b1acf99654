/*
 * Converts single fields between text and their stored values. Device numbers, address parts and
 * numeric types all go through ParseByte, so they share one rule for digits and range, and a
 * failed parse is an empty optional, never a default value.
 */
#include "table/table_text.h"

#include <cctype>

#include "table_file/plc_table_file.h"

namespace tabletool {
namespace {

// A run of one to three digits worth at most 255, which is all any field here holds.
std::optional<unsigned> ParseByte(std::string_view text) {
  // Three digits at most means the sum cannot overflow. "007" is read as 7, but "0010" is refused
  // for its length.
  if (text.empty() || text.size() > 3) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 255) return std::nullopt;
  return value;
}

std::string Upper(std::string_view text) {
  std::string out(text);
  // The cast matters because toupper is undefined for negative values, which a plain char may
  // hold.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::optional<std::uint8_t> ParseDeviceNumber(std::string_view text) {
  const std::optional<unsigned> value = ParseByte(text);
  if (!value) return std::nullopt;
  return static_cast<std::uint8_t>(*value);
}

std::optional<std::uint32_t> ParseIpv4(std::string_view text) {
  std::uint32_t address = 0;
  for (int part = 0; part < 4; ++part) {
    const std::size_t dot = text.find('.');
    // The first three parts must be followed by a dot and the fourth must not: "1.2.3" fails at
    // its third part and "1.2.3.4.5" at its fourth.
    if ((part < 3) != (dot != std::string_view::npos)) return std::nullopt;
    const std::optional<unsigned> value = ParseByte(text.substr(0, dot));
    if (!value) return std::nullopt;
    address = (address << 8) | *value;
    text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  }
  return address;
}

std::string FormatIpv4(std::uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

std::optional<std::uint8_t> ParsePlcType(std::string_view text) {
  const std::string upper = Upper(text);
  if (upper == quintrel::PlcTypeNames[quintrel::SLC]) return quintrel::SLC;
  if (upper == quintrel::PlcTypeNames[quintrel::PLC5]) return quintrel::PLC5;
  // Not a name, so it is tried as a number: "7" gives type byte 7, which PlcTypeText writes back
  // as "7".
  const std::optional<unsigned> value = ParseByte(text);
  if (!value) return std::nullopt;
  return static_cast<std::uint8_t>(*value);
}

std::string PlcTypeText(std::uint8_t type) {
  if (type == quintrel::SLC || type == quintrel::PLC5) return quintrel::PlcTypeNames[type];
  return std::to_string(type);
}

}  // namespace tabletool
