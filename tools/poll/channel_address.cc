/*
 * Turns channel text into the driver's address plus an optional bit, and CHANNEL=VALUE text into a
 * channel and a checked float. ParseChannel eats the text from the front: device, file letter,
 * file number, then either a file-wide bit or an element with an optional sub-element name and
 * bit. The first problem met ends the parse with a message that quotes the whole text. ParseWrite
 * splits at '=', hands the left side to ParseChannel and then applies the stricter rules for
 * writing. The constant tables drive the lookups, and no state is kept between calls.
 */
#include "poll/channel_address.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace pollhost {
namespace {

// Device, file number and element are stored in one byte each; the limit is tested before each
// cast, since 256 would otherwise wrap to 0.
constexpr int kMaxByte = 255;
// With 256 elements of 16 bits, kMaxFileBit comes to 4095, which is element 255, bit 15.
constexpr int kBitsPerWord = 16;
// Bit-file numbering (B3/69) counts bits from element 0, so it reaches the last element's bit 15.
constexpr int kMaxFileBit = (kMaxByte + 1) * kBitsPerWord - 1;
constexpr int kLowestWord = -32768;
constexpr int kHighestWord = 65535;

// Sub-element selectors of the driver's channel address.
constexpr std::uint8_t kWordSelector = 0;
constexpr std::uint8_t kFloatSelector = 1;
constexpr std::uint8_t kAccSelector = 2;
constexpr std::uint8_t kPreSelector = 3;
constexpr std::uint8_t kLenSelector = 4;
constexpr std::uint8_t kPosSelector = 5;
constexpr std::uint8_t kStatusWordSelector = 6;

struct LetterOfFile {
  char letter;
  int fileType;
};
// Searched by letter in ParseChannel and by type in FileLetter, so each letter and each type may
// appear only once: with duplicates the first search would take the last entry, the second the
// first.
constexpr std::array<LetterOfFile, 9> kFileLetters = {{
    {'O', file_index::kOutput},
    {'I', file_index::kInput},
    {'S', file_index::kStatus},
    {'B', file_index::kBit},
    {'T', file_index::kTimer},
    {'C', file_index::kCounter},
    {'R', file_index::kControl},
    {'N', file_index::kInteger},
    {'F', file_index::kFloat},
}};

// A name after the element: either a word of a three-word element or a bit of its status word.
struct SubName {
  const char* name;
  int fileType;
  std::uint8_t selector;
  // Position in the status word, or kNoBit when the name stands for a whole word.
  int bit;
};
// Names repeat across file types, so a lookup has to match both: EN exists for timers and controls
// but not for counters. Names are stored in upper case because the input is raised to upper case
// before the comparison.
constexpr SubName kSubNames[] = {
    {"ACC", file_index::kTimer, kAccSelector, kNoBit},
    {"PRE", file_index::kTimer, kPreSelector, kNoBit},
    {"EN", file_index::kTimer, kStatusWordSelector, 15},
    {"TT", file_index::kTimer, kStatusWordSelector, 14},
    {"DN", file_index::kTimer, kStatusWordSelector, 13},
    {"ACC", file_index::kCounter, kAccSelector, kNoBit},
    {"PRE", file_index::kCounter, kPreSelector, kNoBit},
    {"CU", file_index::kCounter, kStatusWordSelector, 15},
    {"CD", file_index::kCounter, kStatusWordSelector, 14},
    {"DN", file_index::kCounter, kStatusWordSelector, 13},
    {"OV", file_index::kCounter, kStatusWordSelector, 12},
    {"UN", file_index::kCounter, kStatusWordSelector, 11},
    {"LEN", file_index::kControl, kLenSelector, kNoBit},
    {"POS", file_index::kControl, kPosSelector, kNoBit},
    {"EN", file_index::kControl, kStatusWordSelector, 15},
    {"EU", file_index::kControl, kStatusWordSelector, 14},
    {"DN", file_index::kControl, kStatusWordSelector, 13},
    {"EM", file_index::kControl, kStatusWordSelector, 12},
    {"ER", file_index::kControl, kStatusWordSelector, 11},
    {"UL", file_index::kControl, kStatusWordSelector, 10},
    {"IN", file_index::kControl, kStatusWordSelector, 9},
    {"FD", file_index::kControl, kStatusWordSelector, 8},
};

// File types of these controllers that the driver's channel address has no file type index for,
// so that a user who tries one hears why rather than "unknown letter".
struct UnservedFile {
  const char* letters;
  const char* name;
};
constexpr UnservedFile kUnservedFiles[] = {
    {"ST", "string"},
    {"L", "long integer"},
    {"A", "ASCII"},
    {"MG", "message"},
    {"PD", "PID"},
};
constexpr const char* kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// The cast to unsigned char matters: std::toupper is undefined for negative values, which a plain
// char can hold for non-ASCII input.
std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Reads a run of decimal digits at the front of text. Out-of-range values are reported as such
// rather than as junk, so "N7:300" says the element is out of range.
struct Number {
  bool present = false;
  bool tooLarge = false;
  // Holds only the digits read so far when tooLarge is set.
  int value = 0;
};

// Without a leading digit, text is left untouched and present stays false, so a sign as in "-1"
// counts as no number. Otherwise the whole run of digits is removed, even when it is too large,
// and parsing resumes at the next non-digit.
Number TakeNumber(std::string_view& text) {
  Number number;
  std::size_t n = 0;
  while (n < text.size() && std::isdigit(static_cast<unsigned char>(text[n]))) ++n;
  if (n == 0) return number;
  number.present = true;
  long long value = 0;
  for (std::size_t k = 0; k < n; ++k) {
    value = value * 10 + (text[k] - '0');
    // Stopping here keeps the value within int however many digits follow. 1000000 itself passes
    // and is left to the callers' own, much lower limits.
    if (value > 1'000'000) {
      number.tooLarge = true;
      break;
    }
  }
  number.value = static_cast<int>(value);
  text.remove_prefix(n);
  return number;
}

// Leaves channel empty, which is how callers recognise a refusal. Pass the full channel text, not
// the unparsed remainder, so that the message shows what the user wrote.
ChannelParse Refuse(std::string_view text, const std::string& why) {
  ChannelParse result;
  result.error = "channel '" + std::string(text) + "': " + why;
  return result;
}

std::string Range(const char* what, int high) {
  return std::string(what) + " out of range (0 to " + std::to_string(high) + ")";
}

}  // namespace

const char* FileTypeName(int fileType) {
  // The order must follow the file_index values, 0 for status up to 8 for input, because the type
  // is used directly as the index.
  static constexpr const char* kNames[] = {"status", "bit",   "timer",  "counter", "control",
                                           "integer", "float", "output", "input"};
  return fileType >= 0 && fileType <= 8 ? kNames[fileType] : "unknown";
}

char FileLetter(int fileType) {
  for (const LetterOfFile& entry : kFileLetters) {
    if (entry.fileType == fileType) return entry.letter;
  }
  return '?';
}

bool IsThreeWordFile(int fileType) {
  return fileType == file_index::kTimer || fileType == file_index::kCounter ||
         fileType == file_index::kControl;
}

bool IsFloatChannel(const Channel& channel) {
  return channel.address.address.fileType == file_index::kFloat;
}

// As an example, 1:T4:0.DN gives device 1, file type 2, file number 4, element 0, sub-element 6
// and bit 13. While rest shrinks with each accepted part, text stays whole for the messages.
ChannelParse ParseChannel(std::string_view text) {
  std::string_view rest = text;
  Channel channel;
  channel.text = std::string(text);
  auto& address = channel.address.address;

  const Number device = TakeNumber(rest);
  // 127.0.0.5:N7:0 is what a user who knows the controller's address but not the table writes.
  if (device.present && !rest.empty() && rest.front() == '.') {
    return Refuse(text, "the device is a number of the device table, not an address: write "
                        "DEVICE:FILE:ELEMENT such as 1:N7:0 (quintrel-poll --list-devices shows "
                        "the table)");
  }
  if (!device.present || rest.empty() || rest.front() != ':') {
    return Refuse(text, "expected DEVICE:FILE:ELEMENT, such as 1:N7:0");
  }
  if (device.tooLarge || device.value > kMaxByte) return Refuse(text, Range("device number", kMaxByte));
  address.device = static_cast<std::uint8_t>(device.value);
  rest.remove_prefix(1);

  if (rest.empty()) return Refuse(text, "missing file letter");
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(rest.front())));
  int fileType = -1;
  for (const LetterOfFile& entry : kFileLetters) {
    if (entry.letter == letter) fileType = entry.fileType;
  }
  // Takes the full run of letters, so that two-letter files can be told from one-letter ones. When
  // only letters remain, the search yields npos and substr returns all of them.
  const std::string_view letters = rest.substr(0, rest.find_first_not_of(kLetters));
  // This has to run even when a file type was found: ST9 has already matched S as a status file,
  // and would otherwise be refused further down with a misleading complaint about the file number.
  for (const UnservedFile& file : kUnservedFiles) {
    if (Upper(letters) == file.letters) {
      return Refuse(text, std::string(file.name) + " files (" + file.letters +
                              ") are not supported by the driver; it reads and writes "
                              "O I S B T C R N F files");
    }
  }
  if (fileType < 0) {
    return Refuse(text, "unknown file letter '" + std::string(1, rest.front()) +
                            "' (one of O I S B T C R N F)");
  }
  // Only one letter is consumed, so NX7 fails below for want of a file number.
  rest.remove_prefix(1);
  address.fileType = static_cast<std::uint8_t>(fileType);

  const Number fileNumber = TakeNumber(rest);
  if (!fileNumber.present) return Refuse(text, "missing file number after the file letter");
  if (fileNumber.tooLarge || fileNumber.value > kMaxByte) {
    return Refuse(text, Range("file number", kMaxByte));
  }
  address.fileNumber = static_cast<std::uint8_t>(fileNumber.value);

  // B3/69: bits numbered through the whole bit file.
  if (!rest.empty() && rest.front() == '/') {
    if (fileType != file_index::kBit) {
      return Refuse(text, "FILE/BIT numbering is only for bit files; write FILE:ELEMENT/BIT");
    }
    rest.remove_prefix(1);
    const Number bit = TakeNumber(rest);
    if (!bit.present || !rest.empty()) return Refuse(text, "expected a bit number after '/'");
    if (bit.tooLarge || bit.value > kMaxFileBit) return Refuse(text, Range("bit", kMaxFileBit));
    // For B3/69, 69 / 16 gives element 4 and 69 % 16 gives bit 5, the same place as B3:4/5.
    address.element = static_cast<std::uint8_t>(bit.value / kBitsPerWord);
    address.subElement = kWordSelector;
    channel.bit = bit.value % kBitsPerWord;
    return ChannelParse{std::move(channel), {}};
  }

  if (rest.empty() || rest.front() != ':') return Refuse(text, "expected ':' and an element number");
  rest.remove_prefix(1);
  const Number element = TakeNumber(rest);
  if (!element.present) return Refuse(text, "missing element number");
  if (element.tooLarge || element.value > kMaxByte) return Refuse(text, Range("element", kMaxByte));
  address.element = static_cast<std::uint8_t>(element.value);

  // Default selector for an element written without a name; a sub-element name below replaces it.
  if (fileType == file_index::kFloat) {
    address.subElement = kFloatSelector;
  } else if (IsThreeWordFile(fileType)) {
    address.subElement = kStatusWordSelector;
  } else {
    address.subElement = kWordSelector;
  }

  if (!rest.empty() && rest.front() == '.') {
    rest.remove_prefix(1);
    std::size_t n = 0;
    while (n < rest.size() && std::isalpha(static_cast<unsigned char>(rest[n]))) ++n;
    const std::string name = Upper(rest.substr(0, n));
    rest.remove_prefix(n);
    if (name.empty()) return Refuse(text, "expected a sub-element name after '.'");
    const SubName* match = nullptr;
    // Separates two messages: .LEN on a timer is a real name in the wrong file, while a name found
    // in no entry is unknown.
    bool knownAnywhere = false;
    for (const SubName& sub : kSubNames) {
      if (name != sub.name) continue;
      knownAnywhere = true;
      if (sub.fileType == fileType) match = &sub;
    }
    if (match == nullptr) {
      return Refuse(text, knownAnywhere ? "sub-element ." + name + " not allowed for " +
                                              FileTypeName(fileType) + " files"
                                        : "unknown sub-element ." + name);
    }
    address.subElement = match->selector;
    channel.bit = match->bit;
    // A named bit must end the text. A named word may still be followed by a bit, so T4:0.ACC/3
    // goes on to the next step and selects bit 3 of that word.
    if (match->bit != kNoBit && !rest.empty()) {
      return Refuse(text, "." + name + " is already a bit");
    }
  }

  // On a plain timer, counter or control element the bit is taken from the status word, so T4:0/13
  // means the same as T4:0.DN.
  if (!rest.empty() && rest.front() == '/') {
    if (fileType == file_index::kFloat) return Refuse(text, "a float has no bits");
    rest.remove_prefix(1);
    const Number bit = TakeNumber(rest);
    if (!bit.present || !rest.empty()) return Refuse(text, "expected a bit number after '/'");
    if (bit.tooLarge || bit.value >= kBitsPerWord) return Refuse(text, Range("bit", kBitsPerWord - 1));
    channel.bit = bit.value;
  }

  // Catches leftovers such as the x in 1:N7:0x, which none of the steps above consumed.
  if (!rest.empty()) return Refuse(text, "unexpected '" + std::string(rest) + "' at the end");
  return ChannelParse{std::move(channel), {}};
}

WriteParse ParseWrite(std::string_view text) {
  WriteParse result;
  // Only the first '=' splits the text; a second one stays in the value and makes it fail as a
  // number.
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) {
    // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) on the chained '+'.
    result.error.append("'").append(text).append("': expected CHANNEL=VALUE");
    return result;
  }
  ChannelParse parsed = ParseChannel(text.substr(0, equals));
  if (!parsed.channel) {
    result.error = parsed.error;
    return result;
  }
  const Channel& channel = *parsed.channel;
  const int fileType = channel.address.address.fileType;
  const std::string prefix = "cannot write '" + channel.text + "': ";
  // Covers named bits such as .DN as well as /5, since both set channel.bit.
  if (channel.bit != kNoBit) {
    result.error = prefix + "the driver writes whole words only, so a single bit cannot be "
                            "written without changing its neighbours; write the word instead";
    return result;
  }
  if (fileType == file_index::kOutput || fileType == file_index::kInput) {
    result.error = prefix + FileTypeName(fileType) + " files are not writable";
    return result;
  }
  // The copy supplies the terminating null that strtof needs and a string_view does not promise.
  const std::string valueText(text.substr(equals + 1));
  if (valueText.empty()) {
    result.error = prefix + "no value after '='; a write is one word such as " + channel.text + "=5";
    return result;
  }
  char* end = nullptr;
  errno = 0;
  const float value = std::strtof(valueText.c_str(), &end);
  // Refuses text with no number at its start, text with anything after the number, such as "5x",
  // and "nan". Forms strtof knows, such as 1e3, are accepted.
  if (end == valueText.c_str() || *end != '\0' || std::isnan(value)) {
    result.error = prefix + "value '" + valueText + "' is not a number";
    return result;
  }
  // strtof answers an overflow with infinity and ERANGE; "inf" itself parses the same way.
  if (std::isinf(value)) {
    result.error = prefix + "value '" + valueText + "' is out of the float range (" +
                   "about -3.4e38 to 3.4e38)";
    return result;
  }
  // The driver keeps only the low 16 bits of the rounded value, so 70000 would land as 4464 and
  // still be reported written. A word holds -32768 to 65535 in its signed or unsigned reading.
  if (!IsFloatChannel(channel)) {
    // Rounds halves upward before comparing: 65535.4 becomes 65535 and passes, 65535.5 becomes
    // 65536 and is refused, and -32768.5 becomes -32768 and passes. The rounded number serves this
    // test only; the caller receives the value as parsed.
    const double rounded = std::floor(static_cast<double>(value) + 0.5);
    if (rounded < kLowestWord || rounded > kHighestWord) {
      result.error = prefix + "value '" + valueText + "' does not fit a 16-bit word (" +
                     std::to_string(kLowestWord) + " to " + std::to_string(kHighestWord) + ")";
      return result;
    }
  }
  // The channel is set only after every check has passed, so a caller can test it alone to know
  // that value is usable.
  result.channel = channel;
  result.value = value;
  return result;
}

}  // namespace pollhost
