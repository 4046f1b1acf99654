// Poller does what a host does with a list of channels: it groups the channels of one element
// into one transaction (asking the driver with zCompare_yyy where each value lies), runs each
// transaction as Set_yyy then Get_yyy, picks every channel's value (and bit) from its position,
// and keeps per-device counts of good and failed transactions. Output goes to the given stream.
// REQUIRES: channels were checked against the device table first. One thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "channel_address.h"
#include "driver_library.h"

namespace pollhost {

struct DeviceCounts {
  std::uint64_t good = 0;
  std::uint64_t failed = 0;
  std::uint64_t notSent = 0;  // of failed: no connection, the request never went out
};

class Poller {
 public:
  Poller(const hostloader::EntryPoints& driver, std::FILE* out);

  void AddRead(const Channel& channel);
  std::size_t TransactionCount() const { return groups_.size(); }

  // One write transaction, reported on a line of its own. True when the controller took it.
  bool Write(const Channel& channel, float value);

  // Runs every read transaction once and prints the values: all of them, or, when onlyChanges,
  // those that changed since the last cycle. With perDeviceSummary it prints after the values a
  // line per device with its counts and the latency of each transaction. Returns the number of
  // failed transactions of this cycle.
  int PollOnce(bool onlyChanges, bool perDeviceSummary, const std::string& prefix);

  const std::map<std::uint8_t, DeviceCounts>& Counts() const { return counts_; }

 private:
  struct Member {
    Channel channel;
    int position = 1;  // 1-based position of its value in the reply
    std::optional<std::string> shown;  // text printed last time
  };
  struct Group {
    IA lead{};
    std::string name;  // the element, such as N7:10
    int recordCount = 1;
    std::vector<Member> members;
    double lastLatencyMs = 0;
    bool lastGood = false;
    bool lastSkipped = false;  // its device was found unreachable earlier in the same poll
  };
  struct Outcome {
    bool sent = false;
    bool good = false;
    double latencyMs = 0;
  };

  Outcome Transact(IA address, bool write, float value, int recordCount);
  static std::string Format(const Channel& channel, float value);

  hostloader::EntryPoints driver_;
  std::FILE* out_;
  std::vector<Group> groups_;
  std::map<std::uint8_t, DeviceCounts> counts_;
  // Enough for a timer, counter or control element: the driver fills three records.
  RSDATA records_[3] = {};
};

// The element part of a channel for messages and summaries, such as "T4:0".
std::string ElementName(const IA& address);

}  // namespace pollhost
