// The writes quintrel-poll refuses although the driver would send them, because of what they do
// to the processor, and what a write does to its value on the way. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>

#include "poll/channel_address.h"
#include "poll/command_line.h"

namespace pollhost {

inline constexpr int kHighestTimerValue = 32767;

// Why this write must not be sent, or empty when it may: a timer's or counter's PRE or ACC
// outside 0 to 32767 (a negative timer value faults these processors), or a write to the status
// file without options.force.
std::string UnsafeWrite(const Channel& channel, float value, const WriteOptions& options);

// The word a value lands as when it is not the value itself: 1.5 is written to a word as 2.
// Empty for floats and for values that are whole numbers already.
std::optional<long> RoundedWord(const Channel& channel, float value);

}  // namespace pollhost
