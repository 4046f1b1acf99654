// Poller does what a host does with a list of channels: it groups the channels of one element
// into one transaction (asking the driver with zCompare_yyy where each value lies) and runs the
// transactions of all devices together: a poll starts one transaction on every device (Set_yyy
// on each) before it collects any (Get_yyy on each), then the next of each, so a poll takes about
// as long as the device with the most transactions rather than the sum over all devices. A device
// that cannot be reached, or stays silent past the driver's wait, is left out for the rest of
// that poll and tried again in the next. It keeps per-device counts of good and failed
// transactions. REQUIRES: channels were checked against the device table first. One thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "poll/channel_address.h"
#include "host_loader/driver_library.h"
#include "poll/reading_output.h"

namespace pollhost {

struct DeviceCounts {
  std::uint64_t good = 0;
  std::uint64_t failed = 0;
  std::uint64_t notSent = 0;  // of failed: no connection, the request never went out
  std::uint64_t silent = 0;   // of failed: no answer within the driver's wait
};

// The driver waits this long for each part of a reply; a failed collection that took nearly as
// long was a controller that said nothing, not one that answered badly.
inline constexpr double kDriverReplyWaitMs = 1000.0;
inline constexpr double kSilentAfterMs = 0.9 * kDriverReplyWaitMs;

class Poller {
 public:
  // REQUIRES: output outlives the poller.
  Poller(const hostloader::EntryPoints& driver, ReadingOutput& output);

  // Asked after every Set_yyy that failed and every Get_yyy for the driver's reason for the
  // device's latest failure (empty when it gave none); see DriverTraceCapture. A failure then
  // shows that reason; without one, what the host can infer by itself.
  using Explain = std::function<std::string(std::uint8_t device)>;
  void SetExplain(Explain explain) { explain_ = std::move(explain); }

  void AddRead(const Channel& channel);
  std::size_t TransactionCount() const { return transactions_.size(); }

  // One write transaction, reported through the output. True when the controller took it.
  bool Write(const Channel& channel, float value, std::optional<long> rounded);

  // Runs every read transaction once and hands every channel's reading to the output, in the
  // order the channels were added. Returns the number of failed transactions of this poll.
  int PollOnce(const PollStamp& stamp);

  // A line per device: its counts so far and the latency of each transaction of the last poll.
  std::vector<std::string> SummaryLines() const;
  // A line per read transaction: what it reads and for which channels, without sending it.
  std::vector<std::string> DescribeReads() const;

  const std::map<std::uint8_t, DeviceCounts>& Counts() const { return counts_; }

 private:
  enum class State { kGood, kBadAnswer, kUnreachable, kSilent, kSkippedUnreachable, kSkippedSilent };
  struct Transaction {
    IA lead{};
    std::string name;  // the element, such as N7:10
    int recordCount = 1;
    std::vector<std::string> channelTexts;
    State last = State::kGood;
    double lastLatencyMs = 0;
    std::string driverReason;  // the driver's word on the last failure, when it gave one
    RSDATA records[3] = {};  // the driver fills three for a timer, counter or control element
  };
  struct Slot {
    Channel channel;
    std::size_t transaction = 0;
    int position = 1;  // 1-based position of its value in the reply
  };
  struct Device {
    std::uint8_t number = 0;
    std::vector<std::size_t> transactions;  // in the order they were added
  };
  using Clock = std::chrono::steady_clock;

  // Set_yyy for one transaction; false when the request could not be sent.
  bool Start(Transaction& transaction, bool write, float value);
  // Get_yyy for a transaction Start sent.
  void Finish(Transaction& transaction, Clock::time_point started);
  void Count(const Transaction& transaction);
  static std::string Reason(State state);
  // Reason, with the driver's own where it gave one.
  static std::string Reason(const Transaction& transaction);
  // The driver's reason for the transaction's device, or empty.
  std::string AskDriver(const Transaction& transaction);

  hostloader::EntryPoints driver_;
  ReadingOutput& output_;
  std::vector<Transaction> transactions_;
  std::vector<Slot> slots_;
  std::vector<Device> devices_;
  std::map<std::uint8_t, DeviceCounts> counts_;
  Explain explain_;
};

// The element part of a channel for messages and summaries, such as "T4:0".
std::string ElementName(const IA& address);

}  // namespace pollhost
