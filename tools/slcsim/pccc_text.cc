#include "pccc_text.h"

#include <charconv>
#include <cctype>
#include <cstdio>

#include "data_table.h"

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
      result += '.' + std::to_string(word);
    }
  }
  return result;
}

std::optional<ParsedAddress> ParseAddress(std::string_view text) {
  if (text.size() < 4) return std::nullopt;
  auto type = FileTypeFromLetter(text[0]);
  if (!type) return std::nullopt;
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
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
  if (text.find('.') != std::string_view::npos) return std::nullopt;
  return DataFileLayout{address->file, address->type, address->element};
}

const char* EncapsulationStatusText(std::uint32_t status) {
  switch (status) {
    case 0x0000: return "success";
    case 0x0001: return "invalid or unsupported command";
    case 0x0002: return "insufficient memory";
    case 0x0003: return "poorly formed or incorrect data";
    case 0x0064: return "invalid session handle";
    case 0x0065: return "invalid length";
    case 0x0069: return "unsupported protocol revision";
    default: return "unknown encapsulation status";
  }
}

const char* CipStatusText(std::uint8_t status) {
  switch (status) {
    case 0x00: return "success";
    case 0x01: return "connection failure";
    case 0x02: return "resource unavailable";
    case 0x03: return "invalid parameter value";
    case 0x04: return "path segment error";
    case 0x05: return "path destination unknown";
    case 0x08: return "service not supported";
    case 0x13: return "not enough data";
    case 0x15: return "too much data";
    case 0x20: return "invalid parameter";
    default: return "unknown general status";
  }
}

const char* PcccStsText(std::uint8_t sts) {
  switch (sts) {
    case 0x00: return "success";
    case 0x10: return "illegal command or format";
    case 0x20: return "host has a problem and will not communicate";
    case 0x30: return "remote node host is missing, disconnected, or shut down";
    case 0x40: return "host could not complete function due to hardware fault";
    case 0x50: return "addressing problem or memory protect rungs";
    case 0x60: return "function not allowed due to command protection selection";
    case 0x70: return "processor is in Program mode";
    case 0x80: return "compatibility mode file missing or communication zone problem";
    case 0x90: return "remote node cannot buffer command";
    case 0xB0: return "remote node problem due to download";
    case 0xF0: return "error code in the EXT STS byte";
    default: return "unknown STS";
  }
}

const char* PcccExtStsText(std::uint8_t extSts) {
  switch (extSts) {
    case 0x01: return "a field has an illegal value";
    case 0x02: return "less levels specified in address than minimum for any address";
    case 0x03: return "more levels specified in address than system supports";
    case 0x04: return "symbol not found";
    case 0x05: return "symbol is of improper format";
    case 0x06: return "address doesn't point to something usable";
    case 0x07: return "file is wrong size";
    case 0x08: return "cannot complete request, situation has changed since the start of the command";
    case 0x09: return "data or file is too large";
    case 0x0A: return "transaction size plus word address is too large";
    case 0x0B: return "access denied, improper privilege";
    case 0x0C: return "condition cannot be generated, resource is not available";
    case 0x0D: return "condition already exists, resource is already available";
    case 0x0E: return "command cannot be executed";
    case 0x10: return "no access";
    case 0x11: return "illegal data type";
    case 0x12: return "invalid parameter or invalid data";
    case 0x14: return "command execution failure for unknown reason";
    case 0x15: return "data conversion error";
    case 0x17: return "type mismatch";
    case 0x1E: return "data table element protection violation";
    case 0x1F: return "temporary internal problem";
    default: return "unknown EXT STS";
  }
}

}  // namespace slcsim
