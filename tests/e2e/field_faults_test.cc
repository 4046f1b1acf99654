// Faults that show in the field and that a controller agreeing with the driver never shows: the
// test host loads libquintrel.so by path and calls the six entry points against simulated
// controllers told to behave the way plants do (refusing, trickling, going dark).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "slcsim/slc_simulator.h"
#include "support/driver_files.h"
#include "support/fields.h"
#include "support/host_session.h"
#include "support/loopback_ranges.h"
#include "table_file/plc_table_file.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

using Answer = test_support::Fields;
using test_support::ParseFields;
constexpr std::uint32_t kFirstAddress = test_support::kFieldFaultsRange.first;
constexpr std::uint32_t kLastAddress = test_support::kFieldFaultsRange.last;
constexpr int kWaitMs = 5000;
// How long a call that must not wait for the network may take: far below the one second the
// driver waits for reply data, so a call that waited for an answer cannot pass.
constexpr milliseconds kNoWait{500};
// The whole reply is bounded by 2 s; the margin is for a loaded machine.
constexpr milliseconds kReceptionBound{2000 + 1000};

std::string Channel(int device, int fileType, int fileNumber, int element, int subElement) {
  return std::to_string(device) + "." + std::to_string(fileType) + "." +
         std::to_string(fileNumber) + "." + std::to_string(element) + "." +
         std::to_string(subElement);
}

struct Timed {
  Answer answer;
  milliseconds took{0};
};

class FieldFaults : public testing::Test {
 protected:
  slcsim::Simulator& StartController(slcsim::SimulatorOptions options = {}) {
    options.recordMessages = true;  // the tests read what the controller received
    auto controller = slcsim::Simulator::StartOnFreeAddress(kFirstAddress, kLastAddress, options);
    if (controller == nullptr) throw std::runtime_error("no free loopback address for a controller");
    controllers_.push_back(std::move(controller));
    return *controllers_.back();
  }

  void Register(std::uint8_t device, std::uint32_t address) {
    table_[device] = quintrel::PlcInfo{address, quintrel::SLC};
  }

  void OpenDriver() {
    host_ = std::make_unique<test_support::NativeHostSession>();
    test_support::WriteDriverFiles(host_->directory(), table_);
    ASSERT_TRUE(host_->Start()) << host_->error();
    ASSERT_EQ(host_->Call("open").at("result"), "0") << host_->error();
  }

  Timed TimedCall(const std::string& command) {
    const auto start = Clock::now();
    Timed timed;
    timed.answer = host_->Call(command);
    timed.took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    return timed;
  }

  Answer Set(const std::string& channel, const std::string& option = "read") {
    return host_->Call("set " + channel + " " + option);
  }

  // Get_yyy for one record: its head line, and the time the call took.
  Timed Get(const std::string& channel) { return TimedCall("get " + channel + " count=1"); }

  // A read that must succeed, returning the value.
  float GoodRead(const std::string& channel) {
    EXPECT_EQ(Set(channel).at("result"), "0") << channel;
    const Timed got = Get(channel);
    EXPECT_EQ(got.answer.at("good"), "1") << channel;
    const Answer record = ParseFields(host_->Command("records 1").lines.at(0));
    return std::stof(record.at("value"));
  }

  quintrel::PlcInfoMap table_;
  std::vector<std::unique_ptr<slcsim::Simulator>> controllers_;
  std::unique_ptr<test_support::NativeHostSession> host_;
};

// SLC processors serve output and input files to typed reads on the codes 0x82 and 0x83; a read
// with 0x8B or 0x8C (output and input "logical by slot") fails on them, as field reports and the
// other open clients of these controllers show. What matters is the byte on the wire.
TEST_F(FieldFaults, OutputAndInputReadsCarryTheirOwnFileTypeCodes) {
  slcsim::Simulator& plc = StartController();
  ASSERT_TRUE(plc.SetWord(0, 3, 0x0081));
  ASSERT_TRUE(plc.SetWord(1, 2, 0x8002));
  Register(1, plc.Address());
  OpenDriver();
  struct Case {
    std::string channel;
    std::uint8_t fileNumber, typeCode, element;
    float value;
  };
  const Case cases[] = {
      {Channel(1, 7, 0, 3, 0), 0, 0x82, 3, 129.0f},
      {Channel(1, 8, 1, 2, 0), 1, 0x83, 2, 32770.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel);
    plc.ClearMessages();
    EXPECT_EQ(GoodRead(c.channel), c.value);
    const auto logs = plc.ReceivedMessages();
    ASSERT_FALSE(logs.empty());
    ASSERT_FALSE(logs.back().messages.empty());
    const std::vector<std::uint8_t>& request = logs.back().messages.back();
    constexpr std::size_t kPayload = 46;  // behind the SendRRData / Execute PCCC head
    ASSERT_EQ(request.size(), kPayload + 16);
    // FNC, byte size, file number, file type, element
    EXPECT_EQ(std::vector<std::uint8_t>(request.begin() + kPayload + 11, request.end()),
              (std::vector<std::uint8_t>{0xA1, 0x02, c.fileNumber, c.typeCode, c.element}));
  }
}

// A host polls a misconfigured channel and, as its call order says, calls Get_yyy after the
// refused Set_yyy. Nothing is outstanding, so it must fail at once and keep the connection.
TEST_F(FieldFaults, GetAfterARefusedSetFailsAtOnceOnTheSameConnection) {
  slcsim::Simulator& plc = StartController();
  ASSERT_TRUE(plc.SetWord(7, 0, 4321));
  Register(1, plc.Address());
  OpenDriver();
  ASSERT_EQ(GoodRead(Channel(1, 5, 7, 0, 0)), 4321.0f);

  struct Case {
    const char* name;
    std::string channel;
    std::string option;
  };
  const Case cases[] = {
      {"float without sub-element 1", Channel(1, 6, 8, 0, 0), "read"},
      {"write to an output file", Channel(1, 7, 0, 0, 0), "write=1"},
      {"write to an input file", Channel(1, 8, 1, 0, 0), "write=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int cycle = 0; cycle < 2; ++cycle) {
      EXPECT_EQ(Set(c.channel, c.option).at("result"), "1");
      const Timed got = Get(c.channel);
      EXPECT_EQ(got.answer.at("good"), "unset");
      EXPECT_LT(got.took, kNoWait);
      EXPECT_EQ(GoodRead(Channel(1, 5, 7, 0, 0)), 4321.0f);
    }
  }
  EXPECT_EQ(plc.GetCounters().connectionsAccepted, 1u);
  EXPECT_EQ(plc.GetCounters().registrations, 1u);
}

// Get_yyy for a device whose registration was refused in Set_yyy only looks for its link. When
// the device has recovered in between, it still makes no connection: no request was sent.
TEST_F(FieldFaults, GetAfterARefusedRegistrationMakesNoConnection) {
  slcsim::Simulator& plc = StartController();
  ASSERT_TRUE(plc.SetWord(7, 0, 99));
  slcsim::Faults refusing;
  refusing.forced.refuseRegisterStatus = 0x69;
  plc.SetFaults(refusing);
  Register(1, plc.Address());
  OpenDriver();

  EXPECT_EQ(Set(Channel(1, 5, 7, 0, 0)).at("result"), "1");
  ASSERT_TRUE(plc.WaitFor([](const auto& c) { return c.connectionsAccepted == 1; }, kWaitMs));
  plc.SetFaults({});
  const Timed got = Get(Channel(1, 5, 7, 0, 0));
  EXPECT_EQ(got.answer.at("good"), "unset");
  EXPECT_LT(got.took, kNoWait);
  EXPECT_EQ(plc.GetCounters().connectionsAccepted, 1u);
  EXPECT_EQ(plc.GetCounters().registrations, 0u);

  // The next Set_yyy is the one that connects again.
  EXPECT_EQ(GoodRead(Channel(1, 5, 7, 0, 0)), 99.0f);
  EXPECT_EQ(plc.GetCounters().connectionsAccepted, 2u);
}

// A controller that sends its reply a byte every 0.3 s: every gap is inside one wait, and the
// whole reply would hold the host 17 s. The reply as a whole is bounded.
TEST_F(FieldFaults, TrickledReplyFailsWithinItsBoundAndTheNextTransactionWorks) {
  slcsim::Simulator& plc = StartController();
  ASSERT_TRUE(plc.SetWord(7, 0, 1234));
  Register(1, plc.Address());
  OpenDriver();
  ASSERT_EQ(GoodRead(Channel(1, 5, 7, 0, 0)), 1234.0f);

  slcsim::Faults trickling;
  trickling.byteGapMs = 300;
  plc.SetFaults(trickling);
  ASSERT_EQ(Set(Channel(1, 5, 7, 0, 0)).at("result"), "0");
  const Timed got = Get(Channel(1, 5, 7, 0, 0));
  EXPECT_EQ(got.answer.at("good"), "unset");
  EXPECT_LT(got.took, kReceptionBound);

  plc.SetFaults({});
  EXPECT_EQ(GoodRead(Channel(1, 5, 7, 0, 0)), 1234.0f);
  EXPECT_EQ(plc.GetCounters().registrations, 2u);
}

// A controller in a persistent error state refuses every request with the bare encapsulation
// header: the reply fails as soon as that header is in, not a second later.
TEST_F(FieldFaults, BareRefusalHeaderFailsAtOnce) {
  slcsim::Simulator& plc = StartController();
  ASSERT_TRUE(plc.SetWord(7, 0, 5));
  Register(1, plc.Address());
  OpenDriver();
  ASSERT_EQ(GoodRead(Channel(1, 5, 7, 0, 0)), 5.0f);

  slcsim::Faults refusing;
  refusing.forced.encapsulationStatus = 0x64;
  plc.SetFaults(refusing);
  for (int cycle = 0; cycle < 3; ++cycle) {
    ASSERT_EQ(Set(Channel(1, 5, 7, 0, 0)).at("result"), "0");
    const Timed got = Get(Channel(1, 5, 7, 0, 0));
    EXPECT_EQ(got.answer.at("good"), "unset");
    EXPECT_LT(got.took, kNoWait);
  }
  plc.SetFaults({});
  EXPECT_EQ(GoodRead(Channel(1, 5, 7, 0, 0)), 5.0f);
}

// Devices whose last reply failed (which closes its connection) have nothing left to
// unregister: Close_yyy neither connects to them again nor waits for them.
TEST_F(FieldFaults, CloseAfterAbandonedConnectionsMakesNoNewConnection) {
  constexpr int kDevices = 4;
  std::vector<slcsim::Simulator*> plcs;
  for (int device = 1; device <= kDevices; ++device) {
    plcs.push_back(&StartController());
    Register(static_cast<std::uint8_t>(device), plcs.back()->Address());
  }
  // One device stays healthy: its session is still unregistered.
  slcsim::Simulator& healthy = StartController();
  Register(9, healthy.Address());
  OpenDriver();
  for (int device = 1; device <= kDevices; ++device) GoodRead(Channel(device, 5, 7, 0, 0));
  GoodRead(Channel(9, 5, 7, 0, 0));

  slcsim::Faults cut;
  cut.closeMidReplyAfter = 30;
  for (int device = 1; device <= kDevices; ++device) {
    slcsim::Simulator& plc = *plcs[static_cast<std::size_t>(device - 1)];
    plc.SetFaults(cut);
    ASSERT_EQ(Set(Channel(device, 5, 7, 0, 0)).at("result"), "0");
    EXPECT_EQ(Get(Channel(device, 5, 7, 0, 0)).answer.at("good"), "unset");
    ASSERT_TRUE(plc.WaitFor([](const auto& c) { return c.connectionsOpen == 0; }, kWaitMs));
  }

  const Timed closed = TimedCall("close");
  EXPECT_EQ(closed.answer.at("result"), "0");
  EXPECT_LT(closed.took, kNoWait);
  for (slcsim::Simulator* plc : plcs) {
    EXPECT_EQ(plc->GetCounters().connectionsAccepted, 1u);
    EXPECT_EQ(plc->GetCounters().unregistrations, 0u);
  }
  EXPECT_TRUE(healthy.WaitFor(
      [](const auto& c) { return c.unregistrations == 1 && c.connectionsOpen == 0; }, kWaitMs));
}

}  // namespace
}  // namespace e2e
