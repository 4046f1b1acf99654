// The session against the simulated controller, each test on a loopback address of its own: real
// registrations, typed reads carried through the framing, and the controller's faults on cue.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "bytes/byte_order.h"
#include "transport/session_test_support.h"
#include "slcsim/slc_simulator.h"

namespace quintrel::testing {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Typed read of N7:10, one word: requestor ID (length 7, vendor 0x004D, serial 0x78563412), then
// CMD 0x0F, STS 0, TNS 0x9988, function 0xA1, 2 bytes, file 7, integer, element 10.
const Bytes kReadN7Element10 = {0x07, 0x4D, 0x00, 0x12, 0x34, 0x56, 0x78, 0x0F,
                                0x00, 0x88, 0x99, 0xA1, 0x02, 0x07, 0x89, 0x0A};
constexpr std::size_t kRequestorIdSize = 7;
constexpr std::size_t kReplyStsOffset = kRequestorIdSize + 1;
// CMD, STS and the two TNS bytes lie between the requestor ID and the data, so data starts at 7 +
// 4 = 11 and a one-word reply is 13 bytes long.
constexpr std::size_t kReplyDataOffset = kRequestorIdSize + 4;

// SetUp starts a simulator and aims a session at it but leaves connecting to the tests, so that
// faults can be in place before the registration or only after it.
class SessionAgainstSimulator : public ::testing::Test {
 protected:
  void SetUp() override {
    slcsim::SimulatorOptions options;
    options.recordMessages = true;  // the tests read what the controller received
    simulator_ = slcsim::Simulator::StartOnFreeAddress(kFirstTestAddress, kLastTestAddress,
                                                       std::move(options));
    ASSERT_NE(simulator_, nullptr) << "no free test address";
    session_ = std::make_unique<EipSession>(simulator_->Address());
  }

  void TearDown() override {
    // gtest runs TearDown even when SetUp stopped at its assertion, before session_ was made,
    // hence the null check.
    if (session_ != nullptr && session_->HasSocket()) session_->Close();
  }

  void ConnectAndRegister() {
    ASSERT_EQ(session_->Connect(), 0);
    ASSERT_EQ(session_->RegisterSession(), 0);
  }

  // Connections count from 0 in the order of the simulator's logs. One that was never made gives
  // an empty list, so a comparison fails instead of indexing past the end.
  std::vector<Bytes> MessagesOf(std::size_t connection) const {
    const auto logs = simulator_->ReceivedMessages();
    if (connection >= logs.size()) return {};
    return logs[connection].messages;
  }

  // Waits, bounded, until the session sees its connection as unusable.
  bool BecomesUnready() {
    const auto deadline = Clock::now() + milliseconds(3000);
    while (Clock::now() < deadline) {
      if (!session_->IsReadyToSend()) return true;
      std::this_thread::sleep_for(milliseconds(5));
    }
    return false;
  }

  // Sends the read of N7:10 and receives its reply; the value read, or -1 when anything failed.
  int ReadN7Element10() {
    if (!session_->SendPccc(BufferOf(kReadN7Element10))) return -1;
    DataBuffPtr reply = MakeDataBuff();
    if (!session_->ReceiveReply(reply)) return -1;
    const Bytes bytes = BytesOf(reply);
    // Only a 13-byte reply with STS 0 counts. The word itself is 0 to 65535, so -1 cannot be
    // mistaken for a value.
    if (bytes.size() != kReplyDataOffset + 2 || bytes[kReplyStsOffset] != 0) return -1;
    return GetU16(&bytes[kReplyDataOffset]);
  }

  // Members are destroyed in reverse order, so the session goes before the simulator it talks to.
  std::unique_ptr<slcsim::Simulator> simulator_;
  std::unique_ptr<EipSession> session_;
};

TEST_F(SessionAgainstSimulator, ReadsAWordWithTheExactBytesOnTheWire) {
  // 0xBEEF has two different bytes and its top bit set, so a swapped order (0xEFBE) or a sign
  // extension would both show.
  ASSERT_TRUE(simulator_->SetWord(7, 10, 0xBEEF));
  ConnectAndRegister();
  const std::uint32_t handle = session_->SessionHandle();
  EXPECT_EQ(handle, simulator_->LastSessionHandle());
  EXPECT_NE(handle, 0u);

  EXPECT_EQ(ReadN7Element10(), 0xBEEF);
  DataBuffPtr empty = MakeDataBuff();
  EXPECT_TRUE(session_->SendPccc(empty));
  DataBuffPtr reply = MakeDataBuff();
  // An empty request has no requestor ID; the controller refuses it in the CIP status, and the
  // refused reply takes its connection with it.
  EXPECT_FALSE(session_->ReceiveReply(reply));
  EXPECT_FALSE(session_->HasSocket());
  // Without a connection there is no registration to end, and none is made just to end it.
  EXPECT_EQ(session_->UnregisterSession(), 1);
  EXPECT_FALSE(session_->HasSocket());

  // The simulator notices the close in its own time, so the counters and the log are read only
  // once it has no open connection.
  ASSERT_TRUE(simulator_->WaitFor([](const slcsim::Counters& c) { return c.connectionsOpen == 0; },
                                  3000));
  EXPECT_EQ(simulator_->GetCounters().connectionsAccepted, 1u);
  EXPECT_EQ(simulator_->GetCounters().unregistrations, 0u);
  // The whole log is compared, so an extra message would fail too. The empty request still has its
  // 46-byte head, with length 22 and data item length 6.
  EXPECT_EQ(MessagesOf(0), (std::vector<Bytes>{kRegisterSessionRequest,
                                              SendRRDataRequest(handle, kReadN7Element10),
                                              SendRRDataRequest(handle, {})}));
}

TEST_F(SessionAgainstSimulator, RepliesInPiecesAreAssembled) {
  struct Case {
    const char* name;
    slcsim::Faults faults;
  };
  slcsim::Faults split;
  // Byte 14 lies inside the 24-byte encapsulation header, so the header itself arrives in two
  // parts.
  split.splitAtByte = 14;
  split.splitPauseMs = 300;
  slcsim::Faults headThenPayload;
  // The head of an Execute PCCC reply is 44 bytes; the break falls just before the PCCC bytes.
  headThenPayload.splitAtByte = 44;
  headThenPayload.splitPauseMs = 300;
  slcsim::Faults byteByByte;
  byteByByte.byteGapMs = 5;
  slcsim::Faults delayed;
  delayed.replyDelayMs = 500;
  ASSERT_TRUE(simulator_->SetWord(7, 10, 1234));
  for (const Case& testCase : {Case{"split at 14", split}, Case{"split at 44", headThenPayload},
                               Case{"byte by byte", byteByByte}, Case{"delayed", delayed}}) {
    simulator_->SetFaults(testCase.faults);
    // The registration reply comes in the same pieces.
    ASSERT_EQ(session_->Connect(), 0) << testCase.name;
    EXPECT_EQ(session_->RegisterSession(), 0) << testCase.name;
    EXPECT_EQ(session_->SessionHandle(), simulator_->LastSessionHandle()) << testCase.name;
    EXPECT_EQ(ReadN7Element10(), 1234) << testCase.name;
    session_->Close();
  }
}

TEST_F(SessionAgainstSimulator, RefusedRegistrationStoresNoHandle) {
  slcsim::Faults faults;
  faults.forced.refuseRegisterStatus = 0x0069;
  simulator_->SetFaults(faults);
  ASSERT_EQ(session_->Connect(), 0);
  // A refusal returns 1 and leaves the handle at 0, yet keeps the socket, unlike a read refused in
  // the CIP status.
  EXPECT_EQ(session_->RegisterSession(), 1);
  EXPECT_EQ(session_->SessionHandle(), 0u);
  EXPECT_TRUE(session_->HasSocket());
}

TEST_F(SessionAgainstSimulator, ControllerClosingWhileTheReceiveWaitsFails) {
  // 0 closes without any reply, 20 inside the 24-byte header, 44 between the reply's head and its
  // PCCC bytes.
  for (const std::size_t after : {std::size_t{0}, std::size_t{20}, std::size_t{44}}) {
    slcsim::Faults faults;
    if (after == 0) {
      faults.closeAfterRequests = 1;
    } else {
      faults.closeMidReplyAfter = after;
    }
    // The previous round's fault is cleared first so that the registration succeeds and the fault
    // meets the read alone.
    simulator_->SetFaults({});
    ConnectAndRegister();
    simulator_->SetFaults(faults);
    ASSERT_TRUE(session_->SendPccc(BufferOf(kReadN7Element10)));
    DataBuffPtr reply = MakeDataBuff();
    EXPECT_FALSE(session_->ReceiveReply(reply)) << after;
    EXPECT_FALSE(session_->HasSocket()) << after;
    EXPECT_FALSE(session_->IsReadyToSend()) << after;
  }
}

TEST_F(SessionAgainstSimulator, DroppedIdleConnectionIsReplacedAndTheRequestCarriesTheNewHandle) {
  ASSERT_TRUE(simulator_->SetWord(7, 10, 77));
  ConnectAndRegister();
  const std::uint32_t first = session_->SessionHandle();
  simulator_->DropConnections();
  ASSERT_TRUE(BecomesUnready());

  // Nothing here reconnects explicitly: SendPccc replaces the dead connection and registers again
  // before it sends.
  EXPECT_EQ(ReadN7Element10(), 77);
  const std::uint32_t second = session_->SessionHandle();
  EXPECT_NE(second, first);
  EXPECT_EQ(second, simulator_->LastSessionHandle());
  EXPECT_EQ(MessagesOf(1), (std::vector<Bytes>{kRegisterSessionRequest,
                                              SendRRDataRequest(second, kReadN7Element10)}));
}

TEST_F(SessionAgainstSimulator, LateReplyIsDiscardedByTheReconnect) {
  ASSERT_TRUE(simulator_->SetWord(7, 10, 4321));
  ConnectAndRegister();
  slcsim::Faults faults;
  // The receive gives up 1500 ms before the reply comes, which leaves the reply well inside the
  // 3000 ms that BecomesUnready waits.
  faults.lateNextReplyMs = kReceiveTimeoutMs + 1500;
  simulator_->SetFaults(faults);
  EXPECT_EQ(ReadN7Element10(), -1);
  // The late reply lands in the old connection...
  ASSERT_TRUE(BecomesUnready());
  // A new value tells the answers apart: the old reply would read as 4321.
  ASSERT_TRUE(simulator_->SetWord(7, 10, 4322));
  // ...and goes with it: the next read gets its own answer on a new connection.
  EXPECT_EQ(ReadN7Element10(), 4322);
  EXPECT_EQ(simulator_->GetCounters().connectionsAccepted, 2u);
}

TEST_F(SessionAgainstSimulator, BytesBeyondAReplyAreNeverReadAsTheNextOne) {
  ASSERT_TRUE(simulator_->SetWord(7, 10, 5));
  ConnectAndRegister();
  // A good reply followed by a second, unasked-for one claiming the value 0xDEAD.
  const std::uint32_t handle = session_->SessionHandle();
  Bytes stale = ExecutePcccReply(handle, {0x07, 0x4D, 0x00, 0x12, 0x34, 0x56, 0x78, 0x4F, 0x00,
                                          0x88, 0x99, 0x05, 0x00});
  // It has the same requestor ID and TNS as the good reply, so nothing in its bytes marks it as
  // unasked-for. Data is low byte first: AD DE is 0xDEAD.
  const Bytes bogus = ExecutePcccReply(handle, {0x07, 0x4D, 0x00, 0x12, 0x34, 0x56, 0x78, 0x4F,
                                                0x00, 0x88, 0x99, 0xAD, 0xDE});
  stale.insert(stale.end(), bogus.begin(), bogus.end());
  slcsim::Faults faults;
  faults.replaceNextReply = stale;
  simulator_->SetFaults(faults);
  EXPECT_EQ(ReadN7Element10(), 5);
  // The first read took just its own reply; the surplus bytes make the connection unready, so the
  // next send replaces it.
  ASSERT_TRUE(BecomesUnready());
  EXPECT_EQ(ReadN7Element10(), 5);
  EXPECT_EQ(simulator_->GetCounters().connectionsAccepted, 2u);
}

TEST_F(SessionAgainstSimulator, FailingStatusesFailTheReceiveButPcccStatusIsTheLinksToJudge) {
  struct Case {
    const char* name;
    slcsim::Faults faults;
    bool received;
  };
  slcsim::Faults encapsulation;
  encapsulation.forced.encapsulationStatus = 0x0064;
  slcsim::Faults cip;
  cip.forced.cipGeneralStatus = 0x08;
  slcsim::Faults pccc;
  // ReceiveReply still returns true here and hands over the STS and EXT STS bytes for the caller
  // to judge.
  pccc.forced.pcccSts = 0xF0;
  pccc.forced.pcccExtSts = 0x06;
  slcsim::Faults never;
  never.neverAnswer = true;
  for (const Case& testCase : {Case{"encapsulation status", encapsulation, false},
                               Case{"CIP general status", cip, false},
                               Case{"PCCC STS", pccc, true},
                               Case{"never answered", never, false}}) {
    simulator_->SetFaults({});
    ConnectAndRegister();
    simulator_->SetFaults(testCase.faults);
    ASSERT_TRUE(session_->SendPccc(BufferOf(kReadN7Element10))) << testCase.name;
    DataBuffPtr reply = MakeDataBuff();
    EXPECT_EQ(session_->ReceiveReply(reply), testCase.received) << testCase.name;
    if (testCase.received) {
      const Bytes bytes = BytesOf(reply);
      // Requestor ID, CMD, STS, TNS, then EXT STS in place of data.
      ASSERT_EQ(bytes.size(), kReplyDataOffset + 1) << testCase.name;
      EXPECT_EQ(bytes[kReplyStsOffset], 0xF0) << testCase.name;
      EXPECT_EQ(bytes[kReplyDataOffset], 0x06) << testCase.name;
    }
    // The result is not checked: a failed receive can already have dropped the socket, and Close
    // then returns an error.
    session_->Close();
  }
}

TEST_F(SessionAgainstSimulator, ShortAndEmptyPayloads) {
  ConnectAndRegister();
  const std::uint32_t handle = session_->SessionHandle();
  struct Case {
    const char* name;
    Bytes reply;
    bool received;
    std::int32_t size;
  };
  Bytes cutShort = ExecutePcccReply(handle, Bytes(10, 0x33));
  // The lengths still announce ten payload bytes but only three follow the 44-byte head. The
  // receive fails, with the buffer already sized to 10.
  cutShort.resize(44 + 3);
  Bytes announcesThree = ExecutePcccReply(handle, {});
  // Offset 38 is the low byte of the data item length: 24 header bytes, 8 through the item count,
  // 4 for the null item, 2 for the item type. The CIP reply head takes 4, so a length of 3 would
  // leave -1 payload bytes; the expected size is 0.
  announcesThree[38] = 3;
  for (const Case& testCase : {Case{"stops short", cutShort, false, 10},
                               Case{"data item length 4", ExecutePcccReply(handle, {}), true, 0},
                               Case{"data item length 3", announcesThree, true, 0}}) {
    if (!session_->HasSocket()) ConnectAndRegister();
    slcsim::Faults faults;
    faults.replaceNextReply = testCase.reply;
    simulator_->SetFaults(faults);
    ASSERT_TRUE(session_->SendPccc(BufferOf(kReadN7Element10))) << testCase.name;
    DataBuffPtr reply = MakeDataBuff();
    EXPECT_EQ(session_->ReceiveReply(reply), testCase.received) << testCase.name;
    EXPECT_EQ(reply->Size(), testCase.size) << testCase.name;
    if (!testCase.received) session_->Close();
  }
}

TEST_F(SessionAgainstSimulator, UnregisterAgainstEachKindOfController) {
  struct Case {
    const char* name;
    slcsim::AfterUnregister after;
    int result;
  };
  for (const Case& testCase :
       {Case{"closes", slcsim::AfterUnregister::kClose, 0},
        Case{"stays silent", slcsim::AfterUnregister::kStaySilent, 1},
        Case{"sends bytes then closes", slcsim::AfterUnregister::kSendBytesThenClose, 0}}) {
    slcsim::Faults faults;
    faults.afterUnregister = testCase.after;
    faults.afterUnregisterBytes = {0x01, 0x02, 0x03, 0x04, 0x05};
    simulator_->SetFaults(faults);
    ConnectAndRegister();
    // Success depends on the controller closing: bytes before the close are ignored, while silence
    // gives 1.
    EXPECT_EQ(session_->UnregisterSession(), testCase.result) << testCase.name;
    // UnregisterSession leaves the socket for Close, which succeeds once and then reports an
    // error.
    EXPECT_EQ(session_->Close(), 0) << testCase.name;
    EXPECT_EQ(session_->Close(), platform::kSocketError) << testCase.name;
  }
  EXPECT_EQ(simulator_->GetCounters().unregistrations, 3u);
}

}  // namespace
}  // namespace quintrel::testing
