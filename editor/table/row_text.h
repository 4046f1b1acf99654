// How a device table entry reads in the list, and how the list's number column reads back.
// Shared by every front-end so that they show exactly the same texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

struct ListColumn {
  const char* heading;
  int widthPixels;
};

// Left-aligned, in this order.
inline constexpr ListColumn kPlcColumns[3] = {{"Dev#", 40}, {"IP Address", 120}, {"PLC type", 80}};

enum PlcColumn { kNumberColumn = 0, kAddressColumn = 1, kTypeColumn = 2 };

std::string FormatDeviceNumber(int device);
// Dotted quad, first octet taken from the most significant byte.
std::string FormatIpAddress(std::uint32_t address);
// The family's name for type 0 or 1, empty for any other value.
std::string PlcTypeText(int type);

// Reads a decimal integer the way the number column has always been read back: leading blanks,
// an optional sign, then digits up to the first other character; 0 when there are none.
int ParseRowNumber(std::string_view text);

// The device number field's check: the first 63 characters are scanned as an unsigned decimal
// (leading blanks, optional sign, digits up to the first other character); nothing when no
// number is there or it is above 255, negative numbers included.
std::optional<std::uint8_t> ParseDeviceNumber(std::string_view text);

// Which type entry the properties dialog starts on: the caller's type when the number is
// locked (none, -1, for a type that names no family), otherwise always the first.
int InitialTypeSelection(bool numberLocked, int typeIndex);

}  // namespace velmora
