/*
 * Converts between table values and their text. Both parsers share Scan, which stops at the first
 * character that is not a digit and reports no error itself. They differ in how they treat its
 * result: ParseRowNumber clamps it to a symmetric int range, while ParseDeviceNumber refuses
 * whatever is not 0 to 255.
 */
#include "table/row_text.h"

#include <cstdio>

#include "table_file/plc_table_file.h"

namespace velmora {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Leading blanks, optional sign, digits. magnitude saturates rather than overflows, which is all
// the callers need: every saturated value is far out of their range.
struct ScannedNumber {
  bool found = false;
  bool negative = false;
  unsigned long long magnitude = 0;
};

ScannedNumber Scan(std::string_view text) {
  ScannedNumber number;
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) number.negative = text[i++] == '-';
  constexpr unsigned long long kSaturated = 1ULL << 40;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    number.found = true;
    number.magnitude = number.magnitude * 10 + static_cast<unsigned>(text[i] - '0');
    // Clamping after every digit keeps the next step at no more than ten times 2^40 plus nine,
    // which fits in 64 bits however long the text is.
    if (number.magnitude > kSaturated) number.magnitude = kSaturated;
  }
  return number;
}

}  // namespace

std::string FormatDeviceNumber(int device) { return std::to_string(device); }

std::string FormatIpAddress(std::uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", (address >> 24) & 0xFF, (address >> 16) & 0xFF,
                (address >> 8) & 0xFF, address & 0xFF);
  return text;
}

std::string PlcTypeText(int type) {
  if (type == quintrel::SLC || type == quintrel::PLC5) return quintrel::PlcTypeNames[type];
  return {};
}

int ParseRowNumber(std::string_view text) {
  // found is not consulted, so an empty or non-numeric cell reads as 0.
  const ScannedNumber number = Scan(text);
  const long long magnitude = static_cast<long long>(number.magnitude);
  const long long value = number.negative ? -magnitude : magnitude;
  if (value > 0x7FFFFFFF) return 0x7FFFFFFF;
  if (value < -0x7FFFFFFF) return -0x7FFFFFFF;
  return static_cast<int>(value);
}

std::optional<std::uint8_t> ParseDeviceNumber(std::string_view text) {
  constexpr std::size_t kCountedCharacters = 63;
  // Trailing text is ignored, so "12abc" gives 12. "-0" passes as 0, while "-1", "256" and an
  // empty text are refused.
  const ScannedNumber number = Scan(text.substr(0, kCountedCharacters));
  // An unsigned scan wraps a negative number round to a huge value, so every one is refused.
  if (!number.found || (number.negative && number.magnitude != 0) || number.magnitude > 255) {
    return std::nullopt;
  }
  return static_cast<std::uint8_t>(number.magnitude);
}

int InitialTypeSelection(bool numberLocked, int typeIndex) {
  // An unlocked number starts at SLC whatever typeIndex holds; a locked one keeps its type, or
  // shows none if the type is unknown.
  if (!numberLocked) return quintrel::SLC;
  return (typeIndex == quintrel::SLC || typeIndex == quintrel::PLC5) ? typeIndex : -1;
}

}  // namespace velmora
