/*
 * Turns one line of text into one command, mostly a call on the driver's entry points, and prints
 * the outcome. Run splits the line into words, finds the first in a table of member functions and
 * calls the match. Each handler parses its arguments completely before it calls the driver or
 * changes the record array, so a rejected line leaves both alone; the parsers return an empty
 * optional on bad text, which handlers turn into a message through Fail. Set, Get, Record and
 * Records work on the same array, so their order matters.
 */
#include "testhost/host_script.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>

namespace testhost {

// Nothing ties this text to the code, so a new command or option has to be added both here and in
// the handler table or the handler.
const char* const kUsage = R"(Usage: quintrel-testhost LIBRARY [COMMAND ...]

Loads the driver library at LIBRARY with dlopen, binds its six entry points by
their decorated names and runs the COMMANDs in order, each given as one argument.
Without COMMANDs it reads one command per line from standard input. Blank lines
and lines starting with '#' are skipped.

A CHANNEL is written D.T.N.E.S: device, fileType, fileNumber, element and
subElement, each a number from 0 to 255. Numbers may be decimal or 0x-hex.
Each command prints one line "NAME result=R KEY=VALUE ..."; commands that show
records add one line per record:
  record K value=F bits=0xXXXXXXXX valueType=T error=E isWrite=W

Commands:
  open [media=N]
      Open_yyy. N presets the host's media number (default 9999), so an
      untouched one shows. Prints mediaNumber, driverName (the text up to the
      first zero byte), nameLength (bytes before that zero, -1 when none in 16),
      third, fourth, fifth.
  close
      Close_yyy.
  check CHANNEL
      Check_yyy; prints the channel back as channel=D.T.N.E.S.
  zcompare FIRST SECOND
      zCompare_yyy.
  set CHANNEL [read | write=F | writebits=0xXXXXXXXX | write16=U]
      Sets record 0 for a read (isWrite 0, the default), a float write
      (isWrite 1, value F, valueType 0), a float write of exactly the bit
      pattern given (such as a signalling NaN), or a 16-bit write (isWrite 1,
      U in bytes 0-1, valueType 0x40), then calls Set_yyy. Prints second and
      third; both are preset to -1.
  get CHANNEL [count=N]
      Get_yyy with count N (default 1). Prints count as left by the driver and
      good (the sixth parameter, or "unset" when not written), then records
      0 to max(N, count)-1.
  record K [value=F] [value16=U] [valueType=T] [error=E] [isWrite=W]
      Edits record K of the host's array, then prints it.
  records [N]
      Prints records 0 to N-1 (default all 16).

Exit status: 0 when every command ran, 2 for a usage or command error,
3 when the library cannot be loaded or lacks an entry point.
)";

namespace {

// Get presets good to this and prints "unset" if it is still there after the call, so it must
// differ from what a driver reports.
constexpr int kGoodUnset = -12345;

// Splits on whitespace without quoting, so an argument cannot contain blanks. A blank line gives
// an empty vector.
std::vector<std::string> Split(std::string_view line) {
  std::vector<std::string> words;
  std::istringstream stream{std::string(line)};
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

// Base 0 takes the base from the prefix: 0x1F gives 31, and 010 is octal 8. Empty text needs its
// own check, since strtoll would consume nothing and the end test would accept it as 0. Overflow
// shows only in errno, which is therefore cleared first.
std::optional<long long> ParseInteger(std::string_view text, long long low, long long high) {
  const std::string copy(text);
  if (copy.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(copy.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || value < low || value > high) return std::nullopt;
  return value;
}

// Overflow is not rejected: 1e99 becomes infinity, and strtof also accepts "inf" and "nan".
std::optional<float> ParseFloat(std::string_view text) {
  const std::string copy(text);
  if (copy.empty()) return std::nullopt;
  char* end = nullptr;
  const float value = std::strtof(copy.c_str(), &end);
  if (*end != '\0') return std::nullopt;
  return value;
}

// Fields 0 to 3 must be followed by a dot and field 4 must not, so 1.2.3 fails at field 2 and
// 1.2.3.4.5.6 at field 4. An empty field, as in 1..3.4.5, is refused by ParseInteger.
std::optional<IA> ParseChannel(std::string_view text) {
  IA channel{};
  std::size_t start = 0;
  for (int field = 0; field < 5; ++field) {
    const std::size_t dot = text.find('.', start);
    const bool last = field == 4;
    if (last != (dot == std::string_view::npos)) return std::nullopt;
    const auto number = ParseInteger(text.substr(start, last ? text.npos : dot - start), 0, 255);
    if (!number) return std::nullopt;
    channel.bytes[field] = static_cast<std::uint8_t>(*number);
    // After the last field dot is npos and this wraps to 0, but the loop ends before start is read
    // again.
    start = dot + 1;
  }
  return channel;
}

// Splits "key=value"; a word without '=' has an empty value and hasValue false.
struct Option {
  // The views point into the word given to SplitOption, which must outlive the Option.
  std::string_view key;
  std::string_view value;
  bool hasValue;
};

// Cuts at the first '=', so a=b=c gives key a and value b=c.
Option SplitOption(std::string_view word) {
  const std::size_t equals = word.find('=');
  if (equals == std::string_view::npos) return {word, {}, false};
  return {word.substr(0, equals), word.substr(equals + 1), true};
}

std::string ChannelText(const IA& channel) {
  std::string text;
  for (int field = 0; field < 5; ++field) {
    if (field > 0) text += '.';
    text += std::to_string(channel.bytes[field]);
  }
  return text;
}

}  // namespace

// The entry points are copied, but the library behind them must stay loaded while commands run.
// The stream is not closed here.
HostScript::HostScript(const hostloader::EntryPoints& driver, std::FILE* out)
    : driver_(driver),
      out_(out),
      handlers_{{"open", &HostScript::Open},         {"close", &HostScript::Close},
                {"check", &HostScript::Check},       {"zcompare", &HostScript::ZCompare},
                {"set", &HostScript::Set},           {"get", &HostScript::Get},
                {"record", &HostScript::Record},     {"records", &HostScript::Records}} {}

bool HostScript::Run(std::string_view line) {
  error_.clear();
  const Words words = Split(line);
  // Words from Split are never empty, so words[0][0] is valid; an indented '#' also starts a
  // comment.
  if (words.empty() || words[0][0] == '#') return true;
  const auto handler = handlers_.find(words[0]);
  if (handler == handlers_.end()) return Fail("unknown command '" + words[0] + "'");
  const bool ok = (this->*handler->second)(words);
  // Flushing after each command lets a reader on a pipe see the answer at once, and keeps it if a
  // later driver call crashes.
  std::fflush(out_);
  return ok;
}

bool HostScript::Fail(std::string message) {
  error_ = std::move(message);
  return false;
}

// The index must lie within the array. Nine significant digits identify a float exactly, and the
// bits also tell NaN patterns apart: 1.0 prints as value=1 bits=0x3f800000.
void HostScript::PrintRecord(int index) {
  const RSDATA& record = records_[index];
  std::uint32_t bits;
  std::memcpy(&bits, &record.value, sizeof bits);
  std::fprintf(out_, "record %d value=%.9g bits=0x%08" PRIx32 " valueType=%u error=%u isWrite=%u\n",
               index, static_cast<double>(record.value), bits, record.valueType, record.error,
               record.isWrite);
}

bool HostScript::Open(const Words& words) {
  int mediaNumber = 9999;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const Option option = SplitOption(words[i]);
    const auto number = ParseInteger(option.value, INT32_MIN, INT32_MAX);
    if (option.key != "media" || !number) return Fail("open: bad option '" + words[i] + "'");
    mediaNumber = static_cast<int>(*number);
  }
  char driverName[16];
  // The filler is nonzero, so a zero found later was written by the driver. Without one the buffer
  // is not a C string, so nameLength is -1 and an empty name is printed.
  std::memset(driverName, '#', sizeof driverName);
  int third = -1, fourth = -1, fifth = -1;
  const int result = driver_.open(mediaNumber, driverName, third, fourth, fifth);
  const void* zero = std::memchr(driverName, '\0', sizeof driverName);
  const int nameLength = zero != nullptr ? static_cast<int>(static_cast<const char*>(zero) - driverName) : -1;
  const std::string name(driverName, nameLength >= 0 ? static_cast<std::size_t>(nameLength) : 0);
  std::fprintf(out_,
               "open result=%d mediaNumber=%d driverName=%s nameLength=%d third=%d fourth=%d "
               "fifth=%d\n",
               result, mediaNumber, name.c_str(), nameLength, third, fourth, fifth);
  return true;
}

bool HostScript::Close(const Words& words) {
  // The command name itself is words[0], so a size of 1 means no arguments.
  if (words.size() != 1) return Fail("close takes no arguments");
  std::fprintf(out_, "close result=%d\n", driver_.close());
  return true;
}

bool HostScript::Check(const Words& words) {
  std::optional<IA> channel;
  // The size test comes first so that words[1] is read only when it exists.
  if (words.size() != 2 || !(channel = ParseChannel(words[1]))) {
    return Fail("usage: check D.T.N.E.S");
  }
  int second = 0, third = 0;
  char unused[8] = {};
  const int result = driver_.check(*channel, second, third, unused);
  std::fprintf(out_, "check result=%d channel=%s\n", result, ChannelText(*channel).c_str());
  return true;
}

bool HostScript::ZCompare(const Words& words) {
  std::optional<IA> first, second;
  if (words.size() != 3 || !(first = ParseChannel(words[1])) ||
      !(second = ParseChannel(words[2]))) {
    return Fail("usage: zcompare D.T.N.E.S D.T.N.E.S");
  }
  int unused = 0;
  std::fprintf(out_, "zcompare result=%d\n", driver_.zCompare(*first, *second, unused));
  return true;
}

// Each form changes just the fields it names: a read keeps the old value and valueType, and error
// is never reset, so earlier commands can show through in record 0.
bool HostScript::Set(const Words& words) {
  std::optional<IA> channel;
  if (words.size() < 2 || words.size() > 3 || !(channel = ParseChannel(words[1]))) {
    return Fail("usage: set D.T.N.E.S [read | write=F | writebits=0xXXXXXXXX | write16=U]");
  }
  RSDATA& first = records_[0];
  // A named string, because option holds views into it.
  const std::string request = words.size() == 3 ? words[2] : "read";
  const Option option = SplitOption(request);
  if (option.key == "read" && !option.hasValue) {
    first.isWrite = 0;
  } else if (const auto value = ParseFloat(option.value); option.key == "write" && value) {
    first.isWrite = 1;
    first.valueType = 0;
    first.value = *value;
  } else if (const auto pattern = ParseInteger(option.value, 0, 0xFFFFFFFF);
             option.key == "writebits" && pattern) {
    // The bits go into the record as memory, never through a float value, so that a pattern
    // such as a signalling NaN reaches the driver as given.
    first.isWrite = 1;
    first.valueType = 0;
    const auto bits = static_cast<std::uint32_t>(*pattern);
    std::memcpy(&first.value, &bits, sizeof bits);
  } else if (const auto word = ParseInteger(option.value, 0, 0xFFFF);
             option.key == "write16" && word) {
    first.isWrite = 1;
    first.valueType = kValueTypeUInt16;
    // Stores the low byte first: write16=0x1234 puts 0x34 in byte 0 and 0x12 in byte 1. Bytes 2
    // and 3 keep their old contents.
    auto* bytes = reinterpret_cast<std::uint8_t*>(&first.value);
    bytes[0] = static_cast<std::uint8_t>(*word);
    bytes[1] = static_cast<std::uint8_t>(*word >> 8);
  } else {
    // words[2] exists here, since the default "read" is taken by the first branch.
    return Fail("set: bad option '" + words[2] + "'");
  }
  int second = -1, third = -1;
  char unused[8] = {};
  const int result = driver_.set(*channel, second, third, records_, unused);
  std::fprintf(out_, "set result=%d second=%d third=%d\n", result, second, third);
  return true;
}

bool HostScript::Get(const Words& words) {
  std::optional<IA> channel;
  if (words.size() < 2 || words.size() > 3 || !(channel = ParseChannel(words[1]))) {
    return Fail("usage: get D.T.N.E.S [count=N]");
  }
  int count = 1;
  if (words.size() == 3) {
    const Option option = SplitOption(words[2]);
    // Zero and negative counts are let through to the driver; the upper limit is the array size.
    const auto number = ParseInteger(option.value, INT32_MIN, kRecordCount);
    if (option.key != "count" || !number) return Fail("get: bad option '" + words[2] + "'");
    count = static_cast<int>(*number);
  }
  const int requested = count;
  int unusedSecond = 0, good = kGoodUnset;
  char unused[8] = {};
  const int result = driver_.get(*channel, unusedSecond, count, records_, unused, good);
  if (good == kGoodUnset) {
    std::fprintf(out_, "get result=%d count=%d good=unset\n", result, count);
  } else {
    std::fprintf(out_, "get result=%d count=%d good=%d\n", result, count, good);
  }
  // The driver may change count, so the larger of the two is shown, capped at the array: count=2
  // left as 5 shows 5 records, left as 40 shows 16, and -1 left alone shows none.
  const int shown = std::min(std::max(requested, count), kRecordCount);
  for (int k = 0; k < shown; ++k) PrintRecord(k);
  return true;
}

bool HostScript::Record(const Words& words) {
  std::optional<long long> index;
  if (words.size() < 2 || !(index = ParseInteger(words[1], 0, kRecordCount - 1))) {
    return Fail("usage: record K [value=F] [value16=U] [valueType=T] [error=E] [isWrite=W]");
  }
  // Edits go to a copy that is stored after the last word has parsed, so "record 3 error=1
  // bogus=2" leaves record 3 as it was. Words apply from left to right, and a later one overrides
  // an earlier one.
  RSDATA edited = records_[*index];
  for (std::size_t i = 2; i < words.size(); ++i) {
    const Option option = SplitOption(words[i]);
    if (option.key == "value") {
      const auto value = ParseFloat(option.value);
      if (!value) return Fail("record: bad value '" + words[i] + "'");
      edited.value = *value;
      continue;
    }
    // The range is checked before the field name, so an unknown field with a bad number is
    // reported as a bad option.
    const auto number = ParseInteger(option.value, 0, option.key == "value16" ? 0xFFFF : 0xFF);
    if (!number) return Fail("record: bad option '" + words[i] + "'");
    const auto byte = static_cast<std::uint8_t>(*number);
    if (option.key == "value16") {
      auto* bytes = reinterpret_cast<std::uint8_t*>(&edited.value);
      bytes[0] = byte;
      bytes[1] = static_cast<std::uint8_t>(*number >> 8);
    } else if (option.key == "valueType") {
      edited.valueType = byte;
    } else if (option.key == "error") {
      edited.error = byte;
    } else if (option.key == "isWrite") {
      edited.isWrite = byte;
    } else {
      return Fail("record: unknown field '" + std::string(option.key) + "'");
    }
  }
  records_[*index] = edited;
  PrintRecord(static_cast<int>(*index));
  return true;
}

// Reads the host's array without calling the driver; N of 0 prints nothing.
bool HostScript::Records(const Words& words) {
  int shown = kRecordCount;
  if (words.size() > 2) return Fail("usage: records [N]");
  if (words.size() == 2) {
    const auto number = ParseInteger(words[1], 0, kRecordCount);
    if (!number) return Fail("records: bad count '" + words[1] + "'");
    shown = static_cast<int>(*number);
  }
  for (int k = 0; k < shown; ++k) PrintRecord(k);
  return true;
}

}  // namespace testhost
