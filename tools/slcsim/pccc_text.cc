/*
 * Turns data table addresses into text and back. Both directions draw on kLetters for the file
 * letter and on WordName for the suffix, so a change to either reaches printing and parsing alike.
 * FormatAddress prints something for whatever numbers it is given, while ParseAddress answers
 * nullopt for text it does not recognise. ParseFileLayout reuses ParseAddress and reads the
 * element number as an element count.
 */
#include "slcsim/pccc_text.h"

#include <charconv>
#include <cctype>
#include <cstdio>

#include "slcsim/data_table.h"

namespace slcsim {
namespace {

struct LetterOfType {
  FileType type;
  char letter;
};
constexpr LetterOfType kLetters[] = {
    {FileType::kOutput, 'O'},  {FileType::kInput, 'I'},   {FileType::kStatus, 'S'},
    {FileType::kBit, 'B'},     {FileType::kTimer, 'T'},   {FileType::kCounter, 'C'},
    {FileType::kControl, 'R'}, {FileType::kInteger, 'N'}, {FileType::kFloat, 'F'},
};

// Word 0 and words above 2 have no name. ParseAddress compares text with the result directly, so
// words 1 and 2 of the types in IsThreeWord must have one.
const char* WordName(FileType type, std::uint16_t word) {
  if (type == FileType::kTimer || type == FileType::kCounter) {
    return word == 1 ? "PRE" : word == 2 ? "ACC" : nullptr;
  }
  if (type == FileType::kControl) return word == 1 ? "LEN" : word == 2 ? "POS" : nullptr;
  return nullptr;
}

bool IsThreeWord(FileType type) {
  return type == FileType::kTimer || type == FileType::kCounter || type == FileType::kControl;
}

// The end check refuses trailing characters ("10x"), and from_chars itself refuses an empty text,
// a sign or a leading space. 65535 passes, 65536 does not.
std::optional<std::uint16_t> ParseNumber(std::string_view text) {
  unsigned value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > 0xFFFF) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace

char FileLetter(FileType type) {
  for (const auto& entry : kLetters) {
    if (entry.type == type) return entry.letter;
  }
  return '?';
}

std::optional<FileType> FileTypeFromLetter(char letter) {
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  for (const auto& entry : kLetters) {
    if (entry.letter == upper) return entry.type;
  }
  return std::nullopt;
}

std::string FormatAddress(std::uint8_t typeCode, std::uint16_t file, std::uint16_t element,
                          std::uint16_t word) {
  char text[48];
  const FileType type = static_cast<FileType>(typeCode);
  if (!IsKnownFileType(typeCode)) {
    std::snprintf(text, sizeof text, "?0x%02X %u:%u", typeCode, file, element);
    return text;
  }
  std::snprintf(text, sizeof text, "%c%u:%u", FileLetter(type), file, element);
  std::string result = text;
  if (word != 0) {
    const char* name = IsThreeWord(type) ? WordName(type, word) : nullptr;
    if (name != nullptr) {
      result += '.';
      result += name;
    } else {
      // Words without a name print as a number: word 3 of a timer gives "T4:0.3". ParseAddress
      // does not read that form back.
      result += '.' + std::to_string(word);
    }
  }
  return result;
}

std::optional<ParsedAddress> ParseAddress(std::string_view text) {
  // The shortest address has four characters, as "N7:0".
  if (text.size() < 4) return std::nullopt;
  auto type = FileTypeFromLetter(text[0]);
  if (!type) return std::nullopt;
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  // text[0] is a letter by now, so colon is at least 1 and the length cannot wrap. "N:10" leaves
  // an empty number, refused below.
  auto file = ParseNumber(text.substr(1, colon - 1));
  std::string_view rest = text.substr(colon + 1);
  std::string_view suffix;
  if (const auto dot = rest.find('.'); dot != std::string_view::npos) {
    suffix = rest.substr(dot + 1);
    rest = rest.substr(0, dot);
  }
  auto element = ParseNumber(rest);
  if (!file || !element) return std::nullopt;
  ParsedAddress address{*type, *file, *element, 0};
  if (!suffix.empty()) {
    if (!IsThreeWord(*type)) return std::nullopt;
    std::string upper;
    for (char c : suffix) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    bool found = false;
    for (std::uint16_t word = 1; word <= 2; ++word) {
      if (upper == WordName(*type, word)) {
        address.word = word;
        found = true;
      }
    }
    if (!found) return std::nullopt;
  }
  return address;
}

std::optional<DataFileLayout> ParseFileLayout(std::string_view text) {
  auto address = ParseAddress(text);
  if (!address || address->word != 0 || address->element == 0) return std::nullopt;
  // "N10:100." has an empty suffix, which ParseAddress takes as word 0, so the dot itself is
  // looked for.
  if (text.find('.') != std::string_view::npos) return std::nullopt;
  return DataFileLayout{address->file, address->type, address->element};
}

}  // namespace slcsim
