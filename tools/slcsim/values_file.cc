/*
 * Turns lines of text into words written to the simulated data table. ApplyValuesText cuts the
 * text into lines, drops comments and passes each remaining line to ApplyAssignment, which finds
 * the target, splits the values and stores them one after another. The first failure ends the work
 * with a reason in error, but words stored before it stay in the table.
 */
#include "slcsim/values_file.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "bytes/byte_order.h"
#include "slcsim/pccc_text.h"

namespace slcsim {
namespace {

// Dropping '\r' as well lets files with Windows line ends parse. The result points into the
// caller's text.
std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Base 0 reads 0x as hex and a leading 0 as octal, so 010 gives 8. The range covers signed and
// unsigned words: -1 is stored as 65535, while 65536 is refused.
bool ParseWord(const std::string& token, std::uint16_t& word) {
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(token.c_str(), &end, 0);
  if (errno != 0 || end == token.c_str() || *end != '\0' || value < -32768 || value > 65535) {
    return false;
  }
  word = static_cast<std::uint16_t>(value);
  return true;
}

bool ParseFloat(const std::string& token, float& value) {
  // Cleared first because strtof sets errno only on failure, and an old error would reject a good
  // number.
  errno = 0;
  char* end = nullptr;
  value = std::strtof(token.c_str(), &end);
  return errno == 0 && end != token.c_str() && *end == '\0';
}

}  // namespace

bool ApplyAssignment(std::string_view line, DataTable& table, std::string& error) {
  const auto equals = line.find('=');
  if (equals == std::string_view::npos) {
    error = "expected ADDRESS = VALUE";
    return false;
  }
  const std::string_view addressText = Trim(line.substr(0, equals));
  auto address = ParseAddress(addressText);
  if (!address) {
    error = "not an address: " + std::string(addressText);
    return false;
  }
  auto layout = table.File(address->file);
  // The type letter must match the existing file, so an F address cannot write floats into an
  // integer file.
  if (!layout || layout->type != address->type || address->element >= layout->elements) {
    error = "no such element: " + std::string(addressText);
    return false;
  }
  std::vector<std::string> tokens;
  std::string rest(Trim(line.substr(equals + 1)));
  for (std::size_t at = 0; at < rest.size();) {
    const auto start = rest.find_first_not_of(" \t", at);
    if (start == std::string::npos) break;
    const auto stop = rest.find_first_of(" \t", start);
    tokens.push_back(rest.substr(start, stop == std::string::npos ? stop : stop - start));
    at = stop == std::string::npos ? rest.size() : stop;
  }
  if (tokens.empty()) {
    error = "no value for " + std::string(addressText);
    return false;
  }
  const std::size_t perElement = WordsPerElement(layout->type);
  // Index in words from the start of the file: with three words per element, element 1 and word 1
  // give 1 * 3 + 1 = 4.
  std::size_t word = address->element * perElement + address->word;
  for (const std::string& token : tokens) {
    bool stored = false;
    if (layout->type == FileType::kFloat) {
      float value = 0;
      if (!ParseFloat(token, value)) {
        error = "not a number: " + token;
        return false;
      }
      std::uint8_t bytes[4];
      quintrel::PutF32(bytes, value);
      // A float fills two consecutive words; the second is written only if the first was accepted.
      stored = table.SetWord(address->file, word, quintrel::GetU16(bytes)) &&
               table.SetWord(address->file, word + 1, quintrel::GetU16(bytes + 2));
      word += 2;
    } else {
      std::uint16_t value = 0;
      if (!ParseWord(token, value)) {
        error = "not a 16-bit value: " + token;
        return false;
      }
      stored = table.SetWord(address->file, word++, value);
    }
    if (!stored) {
      error = "values run past the end of the file: " + std::string(addressText);
      return false;
    }
  }
  return true;
}

bool ApplyValuesText(std::string_view text, DataTable& table, std::string& error) {
  std::size_t lineNumber = 0;
  while (!text.empty()) {
    // Counted before blank and comment lines are skipped, so the number in error matches the text.
    ++lineNumber;
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (const auto hash = line.find('#'); hash != std::string_view::npos) {
      line = line.substr(0, hash);
    }
    line = Trim(line);
    if (line.empty()) continue;
    if (!ApplyAssignment(line, table, error)) {
      error = "line " + std::to_string(lineNumber) + ": " + error;
      return false;
    }
  }
  return true;
}

}  // namespace slcsim
