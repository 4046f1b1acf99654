// The channel words of a command line turned into the reads and writes of a run: ranges of
// elements expanded (1:N7:0-9, 1:N7:0,10 for ten elements from 0, 1:T4:0-3.ACC), each channel
// and write parsed, and a write split by spaces refused with the way to write it. Pure
// functions; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "poll/channel_address.h"

namespace pollhost {

struct PendingWrite {
  Channel channel;
  float value = 0;
};

struct ChannelList {
  std::vector<Channel> reads;
  std::vector<PendingWrite> writes;  // in the order given
  std::vector<std::string> errors;   // one per refused word
};

ChannelList ParseChannelWords(const std::vector<std::string>& words);

// The channel texts a range stands for, in ascending element order; a text without a range
// stands for itself. error says why a range was refused (then texts is empty).
struct RangeExpansion {
  std::vector<std::string> texts;
  std::string error;
};
RangeExpansion ExpandRange(std::string_view text);

}  // namespace pollhost
