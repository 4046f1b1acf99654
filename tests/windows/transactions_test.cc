// Reads, writes, reconnects and shut-down of quintrel.dll under Wine against the Linux simulator
// on loopback: the driver's Winsock layer (blocking connect with a deadline, gathered sends,
// select for readiness and for timed receives) carries every byte here.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include "slcsim/slc_simulator.h"
#include "support/driver_files.h"
#include "support/fields.h"
#include "support/loopback_ranges.h"
#include "support/wine_host_session.h"

namespace {

using test_support::Fields;
using test_support::WineHostSession;

constexpr std::uint32_t kFirstAddress = test_support::kWindowsRange.first;
constexpr std::uint32_t kLastAddress = test_support::kWindowsRange.last;
// Never given to a simulator, so nothing listens there.
constexpr std::uint32_t kSilentAddress = test_support::kWindowsSilent;
constexpr std::uint8_t kDevice = 1;
constexpr std::uint8_t kSilentDevice = 2;
constexpr int kWaitMs = 10000;

class TransactionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    slcsim::SimulatorOptions options;
    options.recordMessages = true;  // a test reads what the controller received
    simulator_ = slcsim::Simulator::StartOnFreeAddress(kFirstAddress, kLastAddress, options);
    ASSERT_NE(simulator_, nullptr) << "no free address in 127.0.40.x";
    test_support::WriteDriverFiles(host_.directory(),
                                   {{kDevice, {simulator_->Address(), quintrel::SLC}},
                                    {kSilentDevice, {kSilentAddress, quintrel::SLC}}});
    ASSERT_TRUE(host_.Start());
    ASSERT_EQ(host_.Call("open")["result"], "0") << host_.ErrorOutput();
  }

  void TearDown() override {
    host_.Call("close");
    host_.Finish();
  }

  // Set_yyy then Get_yyy for one channel; the fields of the get line, then one per record.
  std::vector<Fields> Transaction(const std::string& channel, const std::string& request,
                                  int count = 1) {
    Fields set = host_.Call("set " + channel + " " + request);
    EXPECT_EQ(set["result"], "0") << "set " << channel << " " << request;
    std::vector<Fields> lines;
    for (const std::string& line :
         host_.Command("get " + channel + " count=" + std::to_string(count)).lines) {
      lines.push_back(test_support::ParseFields(line));
    }
    return lines;
  }

  std::unique_ptr<slcsim::Simulator> simulator_;
  WineHostSession host_;
};

struct ReadCase {
  const char* name;
  const char* channel;                  // device 1
  std::vector<std::string> values;      // records 0.. as the host prints them
};

void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class ReadTest : public TransactionsTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadTest, DecodesTheControllersValues) {
  ASSERT_TRUE(simulator_->SetWord(7, 3, 54321));
  ASSERT_TRUE(simulator_->SetFloat(8, 2, -12.625f));
  ASSERT_TRUE(simulator_->SetThreeWord(4, 1, {0xE000, 500, 123}));
  ASSERT_TRUE(simulator_->SetWord(1, 0, 0x00FF));
  const ReadCase& c = GetParam();
  std::vector<Fields> lines = Transaction(c.channel, "read");
  ASSERT_FALSE(lines.empty()) << host_.ErrorOutput();
  Fields get = lines[0];
  EXPECT_EQ(get["good"], "1");
  EXPECT_EQ(get["count"], std::to_string(c.values.size()));
  ASSERT_EQ(lines.size(), 1 + c.values.size());
  for (std::size_t k = 0; k < c.values.size(); ++k) {
    Fields record = lines[1 + k];
    EXPECT_EQ(record["value"], c.values[k]) << "record " << k;
    EXPECT_EQ(record["error"], "0") << "record " << k;
    EXPECT_EQ(record["valueType"], "0") << "record " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Channels, ReadTest,
    ::testing::Values(ReadCase{"Integer", "1.5.7.3.0", {"54321"}},
                      ReadCase{"Float", "1.6.8.2.1", {"-12.625"}},
                      ReadCase{"TimerAccumulated", "1.2.4.1.2", {"57344", "500", "123"}},
                      ReadCase{"Input", "1.8.1.0.0", {"255"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransactionsTest, WritesReachTheController) {
  std::vector<Fields> word = Transaction("1.5.7.10.0", "write16=40000");
  ASSERT_FALSE(word.empty()) << host_.ErrorOutput();
  EXPECT_EQ(word[0]["good"], "1");
  EXPECT_EQ(simulator_->GetWord(7, 10), 40000);

  std::vector<Fields> rounded = Transaction("1.5.7.11.0", "write=-2.5");
  ASSERT_FALSE(rounded.empty());
  EXPECT_EQ(rounded[0]["good"], "1");
  EXPECT_EQ(simulator_->GetWord(7, 11), 0xFFFE);  // halves round up: -2.5 gives -2

  std::vector<Fields> real = Transaction("1.6.8.5.1", "write=3.75");
  ASSERT_FALSE(real.empty());
  EXPECT_EQ(real[0]["good"], "1");
  EXPECT_EQ(simulator_->GetFloat(8, 5), 3.75f);

  // The preset of T4:2 is the second word of the element.
  std::vector<Fields> preset = Transaction("1.2.4.2.3", "write16=900");
  ASSERT_FALSE(preset.empty());
  EXPECT_EQ(preset[0]["good"], "1");
  EXPECT_EQ(simulator_->GetSubWord(4, 2, 1), 900);
  EXPECT_EQ(simulator_->GetCounters().registrations, 1u);
}

// A float is copied as its four bytes both ways. The 32-bit library once loaded it into the x87
// unit, which turns a signalling NaN quiet: the controller's 01 02 80 7F reached the host as
// 01 02 C0 7F. A signalling NaN with payload bits shows any such conversion.
TEST_F(TransactionsTest, FloatBitsPassUnchangedBothWays) {
  constexpr std::uint32_t kControllerBits = 0x7F800201;  // 01 02 80 7F on the wire
  float stored;
  std::memcpy(&stored, &kControllerBits, sizeof stored);
  ASSERT_TRUE(simulator_->SetFloat(8, 3, stored));
  std::vector<Fields> read = Transaction("1.6.8.3.1", "read");
  ASSERT_GE(read.size(), 2u) << host_.ErrorOutput();
  EXPECT_EQ(read[0]["good"], "1");
  EXPECT_EQ(read[1]["bits"], "0x7f800201");

  std::vector<Fields> wrote = Transaction("1.6.8.4.1", "writebits=0x7F800401");
  ASSERT_FALSE(wrote.empty()) << host_.ErrorOutput();
  EXPECT_EQ(wrote[0]["good"], "1");
  const auto logs = simulator_->ReceivedMessages();
  ASSERT_FALSE(logs.empty());
  ASSERT_FALSE(logs.back().messages.empty());
  const std::vector<std::uint8_t>& request = logs.back().messages.back();
  ASSERT_GE(request.size(), 4u);
  EXPECT_EQ(std::vector<std::uint8_t>(request.end() - 4, request.end()),
            (std::vector<std::uint8_t>{0x01, 0x04, 0x80, 0x7F}));
  const std::optional<float> written = simulator_->GetFloat(8, 4);
  ASSERT_TRUE(written.has_value());
  std::uint32_t writtenBits;
  std::memcpy(&writtenBits, &*written, sizeof writtenBits);
  EXPECT_EQ(writtenBits, 0x7F800401u);
}

TEST_F(TransactionsTest, ControllerErrorFailsTheRecords) {
  slcsim::Faults faults;
  faults.forced.pcccSts = 0x10;
  simulator_->SetFaults(faults);
  std::vector<Fields> lines = Transaction("1.5.7.0.0", "read");
  ASSERT_FALSE(lines.empty()) << host_.ErrorOutput();
  EXPECT_EQ(lines[0]["good"], "unset");
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1]["error"], "1");
}

TEST_F(TransactionsTest, NoControllerListeningRefusesTheRequest) {
  Fields set = host_.Call("set 2.5.7.0.0 read");
  EXPECT_EQ(set["result"], "1");
  EXPECT_EQ(set["second"], "0");
  EXPECT_EQ(set["third"], "0");
}

// A controller that drops every connection: the next request goes out on a new connection with
// a new registration, without the host noticing.
TEST_F(TransactionsTest, ReconnectsAfterTheControllerDroppedTheConnection) {
  ASSERT_TRUE(simulator_->SetWord(7, 0, 11));
  std::vector<Fields> first = Transaction("1.5.7.0.0", "read");
  ASSERT_GE(first.size(), 2u) << host_.ErrorOutput();
  EXPECT_EQ(first[1]["value"], "11");
  const std::uint32_t firstHandle = simulator_->LastSessionHandle();

  simulator_->DropConnections();
  ASSERT_TRUE(simulator_->SetWord(7, 0, 22));
  std::vector<Fields> second = Transaction("1.5.7.0.0", "read");
  ASSERT_GE(second.size(), 2u) << host_.ErrorOutput();
  EXPECT_EQ(second[0]["good"], "1");
  EXPECT_EQ(second[1]["value"], "22");
  EXPECT_EQ(simulator_->GetCounters().registrations, 2u);
  EXPECT_NE(simulator_->LastSessionHandle(), firstHandle);
}

// A reply that comes after the driver gave up waiting stays unread in the connection; select
// then sees it readable as well as writable, and the next request must not read it as its own.
TEST_F(TransactionsTest, LateReplyIsLeftBehindOnTheOldConnection) {
  ASSERT_TRUE(simulator_->SetWord(7, 1, 1));
  slcsim::Faults faults;
  faults.lateNextReplyMs = 1500;
  simulator_->SetFaults(faults);
  std::vector<Fields> late = Transaction("1.5.7.1.0", "read");
  ASSERT_FALSE(late.empty()) << host_.ErrorOutput();
  EXPECT_EQ(late[0]["good"], "unset");
  // The late reply goes out 1.5 s after the request; give it time to arrive before the next
  // request (the simulator counts a reply when it schedules it, so there is nothing to wait on).
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  ASSERT_TRUE(simulator_->SetWord(7, 1, 2));
  std::vector<Fields> next = Transaction("1.5.7.1.0", "read");
  ASSERT_GE(next.size(), 2u);
  EXPECT_EQ(next[0]["good"], "1");
  EXPECT_EQ(next[1]["value"], "2");
  EXPECT_EQ(simulator_->GetCounters().registrations, 2u);
}

TEST_F(TransactionsTest, CloseUnregistersAndClosesTheConnection) {
  ASSERT_GE(Transaction("1.5.7.0.0", "read").size(), 2u) << host_.ErrorOutput();
  EXPECT_EQ(simulator_->GetCounters().connectionsOpen, 1u);
  EXPECT_EQ(host_.Call("close")["result"], "0");
  EXPECT_TRUE(simulator_->WaitFor(
      [](const slcsim::Counters& c) { return c.unregistrations == 1 && c.connectionsOpen == 0; },
      kWaitMs));
  // After Close_yyy the host may start the driver again and reach the controller anew.
  EXPECT_EQ(host_.Call("open")["result"], "0");
  ASSERT_TRUE(simulator_->SetWord(7, 0, 77));
  std::vector<Fields> again = Transaction("1.5.7.0.0", "read");
  ASSERT_GE(again.size(), 2u);
  EXPECT_EQ(again[1]["value"], "77");
}

}  // namespace
