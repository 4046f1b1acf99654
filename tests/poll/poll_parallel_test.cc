// quintrel-poll against several controllers at once, on 127.0.57.x: a poll sends to every device
// before it waits for any, and a silent controller costs one wait per poll, not one per channel.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "poll/poll_fixture.h"
#include "support/loopback_ranges.h"

namespace {

constexpr std::uint32_t kFirstAddress = test_support::kPollParallelRange.first;
constexpr std::uint32_t kLastAddress = test_support::kPollParallelRange.last;

class PollParallel : public polltest::PollFixture {
 protected:
  PollParallel() : PollFixture(kFirstAddress, kLastAddress) {}
  // The controllers live in the base and would outlive the arrivals their trace writes into; a
  // connection closing at shut-down still traces, so stop them first.
  ~PollParallel() override { controllers_.clear(); }

  // Every controller's trace, in the order the requests arrived, with when they arrived.
  struct Arrival {
    std::chrono::steady_clock::time_point when;
    std::string line;
  };
  slcsim::SimulatorOptions Traced() {
    slcsim::SimulatorOptions options;
    options.trace = true;
    options.traceSink = [this](std::string_view line) {
      std::lock_guard<std::mutex> lock(mutex_);
      arrivals_.push_back({std::chrono::steady_clock::now(), std::string(line)});
    };
    return options;
  }
  std::vector<Arrival> Reads() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Arrival> reads;
    for (const Arrival& arrival : arrivals_) {
      if (Has(arrival.line, " read (0x")) reads.push_back(arrival);
    }
    return reads;
  }

  std::mutex mutex_;
  std::vector<Arrival> arrivals_;
};

TEST_F(PollParallel, EveryDeviceIsAskedBeforeAnyAnswerIsAwaited) {
  constexpr int kDevices = 8;
  constexpr std::uint32_t kReplyDelayMs = 300;
  for (int d = 1; d <= kDevices; ++d) {
    slcsim::Simulator& plc = StartController(Traced());
    ASSERT_TRUE(plc.SetWord(7, 0, static_cast<std::uint16_t>(100 + d)));
    slcsim::Faults slow;
    slow.replyDelayMs = kReplyDelayMs;
    plc.SetFaults(slow);
    table_[static_cast<std::uint8_t>(d)] = {plc.Address(), quintrel::SLC};
  }
  std::vector<std::string> channels = {"-w", "-c", "2", "-i", "0"};
  for (int d = 1; d <= kDevices; ++d) channels.push_back(std::to_string(d) + ":N7:0");
  const test_support::ProgramRun run = Poll(channels);
  EXPECT_EQ(run.status, 0) << run.err;
  for (int d = 1; d <= kDevices; ++d) {
    EXPECT_TRUE(Has(run.out, std::to_string(d) + ":N7:0 = " + std::to_string(100 + d))) << run.out;
  }

  // The second poll runs on connections made in the first, so nothing but the poller's order
  // decides when its requests go out. Had it waited for an answer before asking the next
  // device, the eighth request would have come at least seven delayed replies after the first.
  const std::vector<Arrival> reads = Reads();
  ASSERT_EQ(reads.size(), 2u * kDevices);
  const Arrival& first = reads[kDevices];
  const Arrival& last = reads.back();
  EXPECT_LT(last.when - first.when, std::chrono::milliseconds(kReplyDelayMs))
      << "the last device was asked only after the first one's answer was due";
}

TEST_F(PollParallel, ASilentControllerCostsOneWaitPerPoll) {
  slcsim::Simulator& silent = StartController(Traced());
  slcsim::Faults faults;
  faults.neverAnswer = true;
  silent.SetFaults(faults);
  slcsim::Simulator& good = StartController();
  ASSERT_TRUE(good.SetWord(7, 0, 9));
  table_[1] = {silent.Address(), quintrel::SLC};
  table_[2] = {good.Address(), quintrel::SLC};

  const test_support::ProgramRun run =
      Poll({"1:N7:0", "1:N7:1", "1:F8:0", "1:T4:0", "1:C5:0", "2:N7:0"});
  EXPECT_EQ(run.status, 1);
  // The driver says how long it waited; the skipped channels say why they were not asked.
  EXPECT_TRUE(Has(run.out, "1:N7:0 = ? (no reply within 1 s)\n")) << run.out;
  for (const char* skipped : {"1:N7:1", "1:F8:0", "1:T4:0", "1:C5:0"}) {
    EXPECT_TRUE(Has(run.out, std::string(skipped) + " = ? (device silent, not asked again in this "
                                                    "poll: no reply within 1 s)"))
        << run.out;
  }
  EXPECT_TRUE(Has(run.out, "2:N7:0 = 9\n")) << run.out;
  EXPECT_TRUE(Has(run.err, "device 1 (" + slcsim::AddressText(silent.Address()) +
                               "): 1 of 1 transactions failed; no reply within 1 s"))
      << run.err;
  // Five channels on the silent controller, five elements: it was asked once.
  EXPECT_EQ(Reads().size(), 1u);
}

}  // namespace
