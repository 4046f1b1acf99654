/*
 * Sorts the words of a command line into parsed reads, parsed writes and error messages in two
 * passes. The first finds writes that spaces cut apart and marks their words in split; the second
 * skips the marked words, expands the part before any '=' through ExpandRange and hands each
 * resulting text to ParseChannel or ParseWrite. A refused word adds a message and the passes go
 * on, so one run can report several.
 */
#include "poll/channel_list.h"

#include <cctype>

namespace pollhost {
namespace {

constexpr long kLastElement = 255;

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Reads the digits at text[at...]; npos when there are none. Stops short of overflow: anything
// past kLastElement is out of range however long it goes on.
std::size_t ReadNumber(std::string_view text, std::size_t at, long& value) {
  std::size_t end = at;
  value = 0;
  while (end < text.size() && IsDigit(text[end])) {
    // Digits past the limit are consumed but no longer added: 99999 leaves value at 999 with end
    // after the last 9. The value cannot exceed 2559 (255 followed by a 9), so the sums in
    // ExpandRange stay small.
    if (value <= kLastElement) value = value * 10 + (text[end] - '0');
    ++end;
  }
  return end == at ? std::string_view::npos : end;
}

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// A write the shell cut into words: "1:N7:0 = 5", "1:N7:0= 5" or "1:N7:0 =5".
bool EndsWrite(const std::string& word) { return word.size() > 1 && word.back() == '='; }
bool StartsWrite(const std::string& word) { return word.size() > 1 && word.front() == '='; }

}  // namespace

RangeExpansion ExpandRange(std::string_view text) {
  RangeExpansion result;
  // The element is what follows the second ':'; a bit-file channel (B3/69) has no range form.
  const std::size_t first = text.find(':');
  const std::size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
  long from = 0;
  const std::size_t fromEnd =
      second == std::string_view::npos ? second : ReadNumber(text, second + 1, from);
  // Without a range the text goes back unchanged, malformed or not, and the later parse judges it.
  // The size test has to come before text[fromEnd] is read.
  if (fromEnd == std::string_view::npos || fromEnd >= text.size() ||
      (text[fromEnd] != '-' && text[fromEnd] != ',')) {
    result.texts.emplace_back(text);
    return result;
  }
  const bool byCount = text[fromEnd] == ',';
  long to = 0;
  const std::size_t toEnd = ReadNumber(text, fromEnd + 1, to);
  if (toEnd == std::string_view::npos) {
    result.error = "channel " + Quoted(text) + ": expected a number after '" + text[fromEnd] +
                   "' (a range is FIRST-LAST, such as 1:N7:0-9, or FIRST,COUNT, such as 1:N7:0,10)";
    return result;
  }
  if (byCount) {
    // Caught before the sum below, where 0,0 would give a last element of -1 and a message about a
    // range ending before it starts.
    if (to == 0) {
      result.error = "channel " + Quoted(text) + ": a range of 0 elements";
      return result;
    }
    // From here on both forms hold an inclusive last element: 1:N7:0,10 gives 0 + 10 - 1 = 9.
    to = from + to - 1;
  }
  // Besides refusing the range, this keeps the loop below to at most 256 texts.
  if (from > kLastElement || to > kLastElement) {
    result.error = "channel " + Quoted(text) + ": the range goes past element " +
                   std::to_string(kLastElement);
    return result;
  }
  if (to < from) {
    result.error = "channel " + Quoted(text) + ": the range ends before it starts";
    return result;
  }
  // For 1:T4:0-3.ACC, head is "1:T4:" and tail is ".ACC", which gives 1:T4:0.ACC to 1:T4:3.ACC.
  const std::string_view head = text.substr(0, second + 1);
  const std::string_view tail = text.substr(toEnd);
  for (long element = from; element <= to; ++element) {
    result.texts.push_back(std::string(head) + std::to_string(element) + std::string(tail));
  }
  return result;
}

ChannelList ParseChannelWords(const std::vector<std::string>& words) {
  ChannelList list;
  // First the writes the shell cut into words, so that their halves are not read as channels.
  std::vector<bool> split(words.size(), false);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    std::size_t first = i;
    std::size_t last = i;
    if (word == "=") {
      // A word already claimed by an earlier split write is not claimed twice.
      if (i > 0 && !split[i - 1]) first = i - 1;
      if (i + 1 < words.size()) last = i + 1;
    } else if (EndsWrite(word) && word.find('=') == word.size() - 1 && i + 1 < words.size()) {
      last = i + 1;
    } else if (StartsWrite(word) && i > 0 && !split[i - 1] &&
               words[i - 1].find('=') == std::string::npos) {
      first = i - 1;
    } else {
      continue;
    }
    std::string asGiven;
    std::string joined;
    for (std::size_t k = first; k <= last; ++k) {
      split[k] = true;
      asGiven += (k == first ? "" : " ") + words[k];
      joined += words[k];
    }
    list.errors.push_back("'" + asGiven + "': a write is one word with no spaces, such as " +
                          joined);
    // Continues after the joined words, so the value of a split write is not examined as the start
    // of another.
    i = last;
  }

  for (std::size_t i = 0; i < words.size(); ++i) {
    if (split[i]) continue;
    const std::string& word = words[i];
    const std::size_t equals = word.find('=');
    // Only the part before '=' can hold a range: 1:N7:0-2=5 becomes three writes, each with the
    // same "=5" put back.
    const std::string target = equals == std::string::npos ? word : word.substr(0, equals);
    RangeExpansion expansion = ExpandRange(target);
    if (!expansion.error.empty()) {
      list.errors.push_back(expansion.error);
      continue;
    }
    // Elements that parsed before a failing one stay in reads or writes, so the two lists are
    // complete only when errors is empty.
    for (const std::string& text : expansion.texts) {
      if (equals == std::string::npos) {
        ChannelParse parsed = ParseChannel(text);
        if (!parsed.channel) {
          list.errors.push_back(parsed.error);
          break;  // one message per word, not one per element
        }
        list.reads.push_back(std::move(*parsed.channel));
      } else {
        WriteParse parsed = ParseWrite(text + word.substr(equals));
        if (!parsed.channel) {
          list.errors.push_back(parsed.error);
          break;
        }
        list.writes.push_back({std::move(*parsed.channel), parsed.value});
      }
    }
  }
  return list;
}

}  // namespace pollhost
