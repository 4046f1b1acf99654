#include "poll/write_safety.h"

#include <cmath>

namespace pollhost {
namespace {

// Sub-element selectors of the words that hold a timer's or counter's time or count.
constexpr int kAccSelector = 2;
constexpr int kPreSelector = 3;

// Halves up, as the driver rounds a value to a word.
long RoundHalfUp(float value) { return static_cast<long>(std::floor(static_cast<double>(value) + 0.5)); }

}  // namespace

std::string UnsafeWrite(const Channel& channel, float value, const WriteOptions& options) {
  const auto& address = channel.address.address;
  const std::string prefix = "cannot write '" + channel.text + "': ";
  const bool timerOrCounter =
      address.fileType == file_index::kTimer || address.fileType == file_index::kCounter;
  if (timerOrCounter && (address.subElement == kAccSelector || address.subElement == kPreSelector)) {
    const long word = RoundHalfUp(value);
    if (word < 0 || word > kHighestTimerValue) {
      return prefix + "a " + FileTypeName(address.fileType) + "'s " +
             (address.subElement == kAccSelector ? "ACC" : "PRE") + " takes 0 to " +
             std::to_string(kHighestTimerValue) +
             " (a negative timer or counter value faults the processor)";
    }
  }
  if (address.fileType == file_index::kStatus && !options.force) {
    return prefix + "the status file holds the processor's own settings; add --force to write it";
  }
  return {};
}

std::optional<long> RoundedWord(const Channel& channel, float value) {
  if (IsFloatChannel(channel)) return std::nullopt;
  const long word = RoundHalfUp(value);
  if (static_cast<double>(word) == static_cast<double>(value)) return std::nullopt;
  return word;
}

}  // namespace pollhost
