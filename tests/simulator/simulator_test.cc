// The simulator over real loopback sockets: framing across segments, many clients, faults on
// cue, and what it records. Each test gets a controller of its own in 127.0.11.x.
#include "slcsim/slc_simulator.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/frames.h"
#include "support/loopback_ranges.h"
#include "simulator/test_client.h"

namespace slcsim {
namespace {

using test_support::Bytes;
using test_support::Cat;
using test_support::ReadN7;
using test_support::WriteN7;
using test::TestClient;

// Both bounds belong to the range: the search for a free address treats equal bounds as one
// candidate. Addresses are integers in host byte order, so 0x7F000B05 is 127.0.11.5.
constexpr std::uint32_t kFirst = test_support::kSimulatorRange.first;
constexpr std::uint32_t kLast = test_support::kSimulatorRange.last;
// Bounds every wait for something that should come; absence is checked over kQuietMs.
constexpr int kWaitMs = 5000;
// A check that nothing comes lasts its full time on every good run, so it is kept short; a wait of
// kWaitMs ends as soon as the bytes are there.
constexpr int kQuietMs = 300;

// TNS and data of a typed reply: the last bytes of the message after the PCCC header.
struct TypedReply {
  std::uint16_t tns;
  std::uint8_t sts;
  // Empty after a good write, the element's two bytes after a good one-word read, the EXT STS byte
  // when the command failed with one.
  Bytes data;
};

// Reads by fixed offset, so it suits only replies to typed commands such as ReadN7 and WriteN7. An
// encapsulation error is a bare 24-byte head; tests read its status at offset 8 instead.
TypedReply DecodeTyped(const Bytes& reply) {
  // 24 header, 6 interface/timeout, 10 items, 4 CIP reply head, 7 requestor ID, CMD.
  constexpr std::size_t kSts = 24 + 6 + 10 + 4 + 7 + 1;
  // The sum puts STS at byte 52, TNS at 53 and 54 and the data from 55 on, so a good write reply
  // has 55 bytes and a one-word read reply 57.
  EXPECT_GE(reply.size(), kSts + 3);
  // EXPECT_GE does not leave the function, so this guard keeps the indexing below in bounds. The
  // zeroed result has STS 0, which looks like success, but the test is already marked failed.
  if (reply.size() < kSts + 3) return {};
  return {quintrel::GetU16(&reply[kSts + 1]), reply[kSts],
          Bytes(reply.begin() + kSts + 3, reply.end())};
}

// Gives each test a running simulator and hands out clients that reach it through real sockets.
// Clients are locals of the test body, so they close before simulator_ is destroyed. Faults can be
// changed on the running simulator, while options are taken by Start.
class SimulatorTest : public ::testing::Test {
 protected:
  void SetUp() override { Start({}); }

  void Start(SimulatorOptions options) {
    // The new simulator starts before the assignment destroys the old one, so a test that wants
    // the old one gone first has to reset simulator_ itself.
    simulator_ = Simulator::StartOnFreeAddress(kFirst, kLast, std::move(options));
    // A failed ASSERT returns from Start alone; when SetUp made the call, gtest then skips the
    // test body.
    ASSERT_NE(simulator_, nullptr) << "no free address in 127.0.11.x";
  }

  std::unique_ptr<TestClient> Connected() {
    auto client = std::make_unique<TestClient>();
    // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return void.
    EXPECT_TRUE(client->Connect(simulator_->Address(), simulator_->Port()));
    return client;
  }

  // A connected client with a registered session.
  std::unique_ptr<TestClient> Registered(std::uint32_t& handle) {
    auto client = Connected();
    auto registered = client->Register();
    EXPECT_TRUE(registered.has_value());
    // A failed registration leaves 0 here, which the tests do not accept as a real handle.
    handle = registered.value_or(0);
    return client;
  }

  std::unique_ptr<Simulator> simulator_;
};

// Each request carries its own TNS, so the echoed numbers 1, 2, 3 prove the order. The last read
// returns 444 only if the write in the middle was carried out before it.
TEST_F(SimulatorTest, AnswersSeveralRequestsInOneSegmentInOrder) {
  std::uint32_t handle = 0;
  auto client = Registered(handle);
  ASSERT_TRUE(simulator_->SetWord(7, 3, 333));
  ASSERT_TRUE(client->Send(
      Cat({ReadN7(handle, 3, 1), WriteN7(handle, 4, 444, 2), ReadN7(handle, 4, 3)})));
  // The 0 only keeps the index in line with the TNS: reply 2 answers the write and has no data to
  // compare.
  const std::uint16_t expectedValues[] = {333, 0, 444};
  for (std::uint16_t tns = 1; tns <= 3; ++tns) {
    auto reply = client->ReceiveMessage(kWaitMs);
    ASSERT_TRUE(reply) << "reply " << tns;
    const TypedReply typed = DecodeTyped(*reply);
    EXPECT_EQ(typed.tns, tns);
    EXPECT_EQ(typed.sts, 0);
    if (tns != 2) {
      EXPECT_EQ(typed.data, test_support::U16(expectedValues[tns - 1]));
    }
  }
  EXPECT_EQ(simulator_->GetWord(7, 4), 444);
  // Exactly 3, so the registration made earlier is not counted as a served request.
  EXPECT_EQ(simulator_->GetCounters().requestsServed, 3u);
}

TEST_F(SimulatorTest, AssemblesARequestSentInPieces) {
  std::uint32_t handle = 0;
  auto client = Registered(handle);
  const Bytes request = ReadN7(handle, 0, 7);
  // The request is 64 bytes long: twelve pieces of 5 and a last one of 4. After each of the first
  // twelve the simulator must stay silent, also once the 24-byte head is complete.
  for (std::size_t at = 0; at < request.size(); at += 5) {
    ASSERT_TRUE(client->Send(Bytes(request.begin() + static_cast<std::ptrdiff_t>(at),
                                   request.begin() + static_cast<std::ptrdiff_t>(
                                                         std::min(at + 5, request.size())))));
    if (at + 5 < request.size()) {
      EXPECT_FALSE(client->Readable(20)) << "answered before the request was whole";
    }
  }
  auto reply = client->ReceiveMessage(kWaitMs);
  ASSERT_TRUE(reply);
  EXPECT_EQ(DecodeTyped(*reply).tns, 7);
}

TEST_F(SimulatorTest, ServesTwoClientsWhileAThirdStallsMidMessage) {
  auto stalled = Connected();
  const Bytes registration = test_support::RegisterSession();
  // Ten of the 28 bytes end inside the head, so the simulator does not have the whole head yet and
  // must keep them while it serves the others.
  ASSERT_TRUE(stalled->Send(Bytes(registration.begin(), registration.begin() + 10)));
  std::uint32_t handleA = 0;
  std::uint32_t handleB = 0;
  auto a = Registered(handleA);
  auto b = Registered(handleB);
  EXPECT_NE(handleA, 0u);
  EXPECT_NE(handleA, handleB) << "every registration gets a fresh handle";
  ASSERT_TRUE(a->Send(WriteN7(handleA, 9, 99, 1)));
  // Waiting for the write's reply before b reads makes sure the value is in the table; without it
  // the two connections would race.
  ASSERT_TRUE(a->ReceiveMessage(kWaitMs));
  ASSERT_TRUE(b->Send(ReadN7(handleB, 9, 2)));
  auto reply = b->ReceiveMessage(kWaitMs);
  ASSERT_TRUE(reply);
  EXPECT_EQ(DecodeTyped(*reply).data, test_support::U16(99)) << "clients share one data table";
  // Each handle belongs to its own connection.
  ASSERT_TRUE(b->Send(ReadN7(handleA, 9, 3)));
  reply = b->ReceiveMessage(kWaitMs);
  ASSERT_TRUE(reply);
  // The status sits at offset 8, after command (2), length (2) and handle (4). The handle is
  // valid, but it was given to a, so b is refused.
  EXPECT_EQ(quintrel::GetU32(&(*reply)[8]), 0x0064u);
  // The stalled client still counts, and the refusal did not cost b its connection.
  EXPECT_EQ(simulator_->GetCounters().connectionsOpen, 3u);
}

// The flooder's replies pile up because nobody reads them. A simulator that blocked on sending
// them would never get to the other client's registration.
TEST_F(SimulatorTest, AClientThatNeverReadsHoldsUpNoOther) {
  auto flooder = Connected();
  // Flood never waits, so it ends when the socket buffers are full or after 8 MiB, and may stop in
  // the middle of a message. That does no harm here, as the flooder sends nothing afterwards.
  const std::size_t sent = flooder->Flood(test_support::ListIdentity(), 8 * 1024 * 1024);
  EXPECT_GT(sent, 0u);
  std::uint32_t handle = 0;
  auto other = Registered(handle);
  ASSERT_TRUE(other->Send(ReadN7(handle, 0, 1)));
  EXPECT_TRUE(other->ReceiveMessage(kWaitMs));
  // The flooder's replies are all still there for it, in order, as far as it reads them.
  auto first = flooder->ReceiveMessage(kWaitMs);
  ASSERT_TRUE(first);
  EXPECT_EQ(quintrel::GetU16(first->data()), 0x0063);
}

TEST_F(SimulatorTest, ALateReplyHoldsUpNoOtherConnection) {
  std::uint32_t handleA = 0;
  std::uint32_t handleB = 0;
  auto a = Registered(handleA);
  auto b = Registered(handleB);
  Faults faults;
  faults.lateNextReplyMs = 3000;
  simulator_->SetFaults(faults);
  ASSERT_TRUE(a->Send(ReadN7(handleA, 0, 1)));
  // The fault goes to whichever reply comes next. Waiting until a's request counts as served makes
  // sure a has used it up before b sends; otherwise b could be the late one.
  ASSERT_TRUE(simulator_->WaitFor([](const Counters& c) { return c.requestsServed >= 1; },
                                  kWaitMs));
  ASSERT_TRUE(b->Send(ReadN7(handleB, 0, 2)));
  ASSERT_TRUE(b->ReceiveMessage(kWaitMs)) << "the late fault applies to one reply only";
  // A time-out of 0 only looks at what has already arrived. The 3000 ms delay leaves b ample time
  // to be answered first, yet stays under kWaitMs, so the late reply can still be received below.
  EXPECT_FALSE(a->Readable(0)) << "the late reply came before the other connection's";
  auto late = a->ReceiveMessage(kWaitMs);
  ASSERT_TRUE(late) << "a late reply still comes";
  EXPECT_EQ(DecodeTyped(*late).tns, 1);
  // The simulator sets the field back to 0 once it is used, and GetFaults shows that.
  EXPECT_EQ(simulator_->GetFaults().lateNextReplyMs, 0u);
}

TEST_F(SimulatorTest, SplitsARegisterSessionReplyIntoTwoSegments) {
  Faults faults;
  faults.splitAtByte = 10;
  faults.splitPauseMs = 400;
  simulator_->SetFaults(faults);
  auto client = Connected();
  ASSERT_TRUE(client->Send(test_support::RegisterSession()));
  // One receive would take up to 4096 bytes, so getting exactly 10 shows that the rest was held
  // back. The 400 ms pause keeps the two segments from being read as one.
  const Bytes first = client->ReceiveSome(kWaitMs);
  EXPECT_EQ(first.size(), 10u);
  // A RegisterSession reply has 28 bytes, a 24-byte head and 4 of data, which leaves 18. The cut
  // at 10 falls inside the status field, so status can be read only after joining the parts.
  auto rest = client->Receive(28 - first.size(), kWaitMs);
  ASSERT_TRUE(rest);
  const Bytes whole = Cat({first, *rest});
  EXPECT_EQ(quintrel::GetU32(&whole[8]), 0u) << "status";
  EXPECT_NE(quintrel::GetU32(&whole[4]), 0u) << "handle";
}

TEST_F(SimulatorTest, SendsAReplyOneByteAtATime) {
  Faults faults;
  // 28 bytes have 27 gaps, about 810 ms in all, well within kWaitMs. The gap also lets the first
  // receive find a single byte.
  faults.byteGapMs = 30;
  simulator_->SetFaults(faults);
  auto client = Connected();
  ASSERT_TRUE(client->Send(test_support::RegisterSession()));
  EXPECT_EQ(client->ReceiveSome(kWaitMs).size(), 1u);
  auto rest = client->Receive(27, kWaitMs);
  EXPECT_TRUE(rest);
}

TEST_F(SimulatorTest, ClosesOnTheNthRequestWithoutAnsweringIt) {
  std::uint32_t handle = 0;
  auto client = Registered(handle);
  Faults faults;
  // Set after registering, so the read is the first request and is answered, and the write is the
  // second and meets the close.
  faults.closeAfterRequests = 2;
  simulator_->SetFaults(faults);
  ASSERT_TRUE(client->Send(ReadN7(handle, 0, 1)));
  ASSERT_TRUE(client->ReceiveMessage(kWaitMs));
  ASSERT_TRUE(client->Send(WriteN7(handle, 0, 5, 2)));
  Bytes drained;
  // WaitClosed collects whatever arrives before the close; an empty drained shows that not even
  // part of a reply went out.
  EXPECT_TRUE(client->WaitClosed(kWaitMs, &drained));
  EXPECT_TRUE(drained.empty());
  EXPECT_EQ(simulator_->GetWord(7, 0), 0) << "the unanswered request was not carried out";
}

TEST_F(SimulatorTest, ClosesMidReply) {
  std::uint32_t handle = 0;
  auto client = Registered(handle);
  Faults faults;
  // The full reply would have 57 bytes. Stopping at 30 delivers the head and the 6 interface and
  // time-out bytes, so the client knows the announced length but never gets it all.
  faults.closeMidReplyAfter = 30;
  simulator_->SetFaults(faults);
  ASSERT_TRUE(client->Send(ReadN7(handle, 0, 1)));
  Bytes drained;
  EXPECT_TRUE(client->WaitClosed(kWaitMs, &drained));
  EXPECT_EQ(drained.size(), 30u);
}

TEST_F(SimulatorTest, NeverAnswersButKeepsTheConnection) {
  std::uint32_t handle = 0;
  auto client = Registered(handle);
  Faults faults;
  faults.neverAnswer = true;
  simulator_->SetFaults(faults);
  ASSERT_TRUE(client->Send(ReadN7(handle, 0, 1)));
  EXPECT_FALSE(client->Readable(kQuietMs));
  EXPECT_EQ(simulator_->GetCounters().connectionsOpen, 1u);
  // Default faults turn answering back on. The reply that then comes has TNS 2, so the reply to
  // request 1 was dropped and not merely put off.
  simulator_->SetFaults({});
  ASSERT_TRUE(client->Send(ReadN7(handle, 0, 2)));
  auto reply = client->ReceiveMessage(kWaitMs);
  ASSERT_TRUE(reply);
  EXPECT_EQ(DecodeTyped(*reply).tns, 2);
}

TEST_F(SimulatorTest, RefusesRegistrationWithTheGivenStatus) {
  Faults faults;
  faults.forced.refuseRegisterStatus = 0x0069;
  simulator_->SetFaults(faults);
  auto client = Connected();
  // Sent by hand, because Register turns every refusal into nullopt and would hide the status.
  ASSERT_TRUE(client->Send(test_support::RegisterSession()));
  auto reply = client->Receive(28, kWaitMs);
  ASSERT_TRUE(reply);
  EXPECT_EQ(quintrel::GetU32(&(*reply)[8]), 0x0069u);
  // Only granted registrations are counted.
  EXPECT_EQ(simulator_->GetCounters().registrations, 0u);
}

TEST_F(SimulatorTest, ForcedStatusesReachTheWire) {
  std::uint32_t handle = 0;
  auto client = Registered(handle);
  Faults faults;
  faults.forced.pcccSts = 0xF0;
  faults.forced.pcccExtSts = 0x06;
  simulator_->SetFaults(faults);
  ASSERT_TRUE(client->Send(ReadN7(handle, 0, 1)));
  auto reply = client->ReceiveMessage(kWaitMs);
  ASSERT_TRUE(reply);
  const TypedReply typed = DecodeTyped(*reply);
  EXPECT_EQ(typed.sts, 0xF0);
  // The data is this one byte alone: a failed read returns no element value.
  EXPECT_EQ(typed.data, Bytes{0x06}) << "EXT STS follows the TNS";

  // Clears the PCCC statuses first, so that the second half tests the encapsulation status by
  // itself.
  faults = {};
  faults.forced.encapsulationStatus = 0x0064;
  simulator_->SetFaults(faults);
  ASSERT_TRUE(client->Send(ReadN7(handle, 0, 2)));
  reply = client->ReceiveMessage(kWaitMs);
  ASSERT_TRUE(reply);
  // An encapsulation error is answered with the head only; nothing of the PCCC reply follows.
  EXPECT_EQ(reply->size(), 24u);
  EXPECT_EQ(quintrel::GetU32(&(*reply)[8]), 0x0064u);
}

TEST_F(SimulatorTest, AfterUnRegisterSession) {
  struct Case {
    const char* name;
    AfterUnregister after;
    Bytes extra;
    bool closes;
  } cases[] = {
      {"closes", AfterUnregister::kClose, {}, true},
      {"sends bytes, then closes", AfterUnregister::kSendBytesThenClose, {1, 2, 3}, true},
      {"stays open and silent", AfterUnregister::kStaySilent, {}, false},
  };
  // Each case sets its fault before opening a connection of its own, so a connection closed by one
  // case does not affect the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Faults faults;
    faults.afterUnregister = c.after;
    faults.afterUnregisterBytes = c.extra;
    simulator_->SetFaults(faults);
    std::uint32_t handle = 0;
    auto client = Registered(handle);
    ASSERT_TRUE(client->Send(test_support::UnRegisterSession(handle)));
    Bytes drained;
    // For the case that stays open this has to run into its time-out, hence the shorter wait. The
    // result must equal c.closes in both directions.
    EXPECT_EQ(client->WaitClosed(c.closes ? kWaitMs : kQuietMs, &drained), c.closes);
    EXPECT_EQ(drained, c.extra);
    if (!c.closes) {
      // The connection still takes bytes after the session has ended, but a request on it gets no
      // answer.
      ASSERT_TRUE(client->Send(ReadN7(handle, 0, 1)));
      EXPECT_FALSE(client->Readable(kQuietMs)) << "silent means silent";
    }
  }
  EXPECT_EQ(simulator_->GetCounters().unregistrations, 3u);
}

TEST_F(SimulatorTest, ReplacesTheNextReplyWithRawBytes) {
  const Bytes garbage = {0x6F, 0x00, 0xFF, 0xFF, 0xDE, 0xAD};
  Faults faults;
  faults.replaceNextReply = garbage;
  simulator_->SetFaults(faults);
  auto client = Connected();
  ASSERT_TRUE(client->Send(test_support::RegisterSession()));
  // Receive with the exact count, since ReceiveMessage would wait for a 24-byte head that these 6
  // bytes never fill.
  auto reply = client->Receive(garbage.size(), kWaitMs);
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, garbage);
  EXPECT_FALSE(simulator_->GetFaults().replaceNextReply) << "used once";
  auto second = Connected();
  EXPECT_TRUE(second->Register()) << "the next reply is the real one";
}

TEST_F(SimulatorTest, ClosesOnAMalformedHeaderAndSkipsOverlongMessages) {
  std::uint32_t handle = 0;
  auto client = Registered(handle);
  // Longer than accepted: answered 0x0065, and the stream stays in step for the next request.
  Bytes overlong = test_support::SendRRData(handle, Bytes(2000, 0xEE));
  ASSERT_TRUE(client->Send(Cat({overlong, ReadN7(handle, 0, 5)})));
  auto rejected = client->ReceiveMessage(kWaitMs);
  ASSERT_TRUE(rejected);
  EXPECT_EQ(quintrel::GetU32(&(*rejected)[8]), 0x0065u);
  auto reply = client->ReceiveMessage(kWaitMs);
  ASSERT_TRUE(reply);
  EXPECT_EQ(DecodeTyped(*reply).tns, 5);

  // The last two arguments are status 0 and options 1; the non-zero options field is what makes
  // this head malformed. Here the connection is closed, not kept in step as above.
  ASSERT_TRUE(client->Send(test_support::Encapsulation(0x006F, handle, {}, 0, 1)));
  EXPECT_TRUE(client->WaitClosed(kWaitMs));
}

TEST_F(SimulatorTest, ListIdentityNamesTheAddressReached) {
  auto client = Connected();
  ASSERT_TRUE(client->Send(test_support::ListIdentity()));
  auto reply = client->ReceiveMessage(kWaitMs);
  ASSERT_TRUE(reply);
  // The code below reads up to byte 39, so 40 bytes must be there before raw pointers are used.
  ASSERT_GE(reply->size(), 24u + 6 + 2 + 8);
  const std::uint8_t* socketAddress = reply->data() + 24 + 6 + 2;
  // Port and address are in network byte order here, unlike the little-endian fields around them:
  // 127, 0, 11, 5 gives 0x7F000B05.
  const std::uint32_t address = static_cast<std::uint32_t>(socketAddress[4]) << 24 |
                                static_cast<std::uint32_t>(socketAddress[5]) << 16 |
                                static_cast<std::uint32_t>(socketAddress[6]) << 8 |
                                socketAddress[7];
  EXPECT_EQ(address, simulator_->Address());
  EXPECT_EQ(socketAddress[2] << 8 | socketAddress[3], simulator_->Port());
}

TEST_F(SimulatorTest, RecordsNothingUnlessAsked) {
  std::uint32_t handle = 0;
  auto client = Registered(handle);
  // Waiting for the reply proves that the request was handled, so an empty log cannot just mean
  // that it was read too early.
  ASSERT_TRUE(client->Send(ReadN7(handle, 1, 1)));
  ASSERT_TRUE(client->ReceiveMessage(kWaitMs));
  EXPECT_TRUE(simulator_->ReceivedMessages().empty());
}

TEST_F(SimulatorTest, RecordsEveryMessageOfEveryConnection) {
  // Recording is chosen at the start, so the simulator from SetUp is dropped and a new one started
  // with the option.
  simulator_.reset();
  SimulatorOptions options;
  options.recordMessages = true;
  Start(std::move(options));
  std::uint32_t handle = 0;
  auto client = Registered(handle);
  const Bytes read = ReadN7(handle, 1, 1);
  ASSERT_TRUE(client->Send(read));
  ASSERT_TRUE(client->ReceiveMessage(kWaitMs));
  auto other = Connected();
  ASSERT_TRUE(other->Send(test_support::ListIdentity()));
  ASSERT_TRUE(other->ReceiveMessage(kWaitMs));
  const auto logs = simulator_->ReceivedMessages();
  // One log per connection, in the order they were opened: client first with two messages, then
  // other with one. Both replies were awaited, so all three messages are in.
  ASSERT_EQ(logs.size(), 2u);
  ASSERT_EQ(logs[0].messages.size(), 2u);
  EXPECT_EQ(logs[0].messages[0], test_support::RegisterSession());
  EXPECT_EQ(logs[0].messages[1], read);
  ASSERT_EQ(logs[1].messages.size(), 1u);
  EXPECT_EQ(logs[1].messages[0], test_support::ListIdentity());
  EXPECT_LT(logs[0].connectionId, logs[1].connectionId);
  simulator_->ClearMessages();
  EXPECT_TRUE(simulator_->ReceivedMessages().empty());
}

TEST_F(SimulatorTest, DroppedConnectionsComeBackWithANewHandle) {
  std::uint32_t before = 0;
  auto client = Registered(before);
  EXPECT_EQ(simulator_->LastSessionHandle(), before);
  simulator_->DropConnections();
  // The client sees the close before the counters are read, and only then is the open count
  // expected to be 0.
  EXPECT_TRUE(client->WaitClosed(kWaitMs));
  EXPECT_EQ(simulator_->GetCounters().connectionsOpen, 0u);
  std::uint32_t after = 0;
  auto again = Registered(after);
  EXPECT_NE(after, before);
  const Counters counters = simulator_->GetCounters();
  // Accepted connections and registrations are running totals; unlike connectionsOpen, they do not
  // go down when a connection ends.
  EXPECT_EQ(counters.connectionsAccepted, 2u);
  EXPECT_EQ(counters.registrations, 2u);
}

TEST_F(SimulatorTest, FreeAddressesAreTakenInTurn) {
  auto second = Simulator::StartOnFreeAddress(kFirst, kLast, {});
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second->Address(), simulator_->Address());
  // The one address already taken gives nothing.
  EXPECT_EQ(Simulator::StartOnFreeAddress(simulator_->Address(), simulator_->Address(), {}),
            nullptr);
}

// Builds a simulator directly instead of through StartOnFreeAddress, which gives only nullptr on
// failure and no error text.
TEST_F(SimulatorTest, ATakenAddressFailsTheStartAndNamesAddressAndPort) {
  SimulatorOptions options;
  options.listenAddresses = {simulator_->Address()};
  options.port = simulator_->Port();
  Simulator taken(options);
  EXPECT_FALSE(taken.Start());
  const std::uint32_t address = simulator_->Address();
  const std::string where = "cannot listen on 127.0.11." + std::to_string(address & 0xFF) + ":" +
                            std::to_string(simulator_->Port()) + ": ";
  // rfind from position 0 matches only at the start, so this is a prefix test. The reason after
  // the last colon is left open, as its wording may differ between systems.
  EXPECT_EQ(taken.LastError().rfind(where, 0), 0u) << taken.LastError();
  EXPECT_FALSE(taken.Running());
}

TEST(SimulatorDataTest, DataAccessChecksFileTypeAndBounds) {
  SimulatorOptions options;
  // Five elements, 0 to 4, so element 4 is the last good one and 5 the first refused. Files 4 and
  // 7, used below without being added, are there by default.
  options.files.push_back({10, FileType::kInteger, 5});
  options.files.push_back({12, FileType::kFloat, 2});
  auto simulator = Simulator::StartOnFreeAddress(kFirst, kLast, options);
  ASSERT_NE(simulator, nullptr);
  EXPECT_TRUE(simulator->SetWord(10, 4, 7));
  EXPECT_EQ(simulator->GetWord(10, 4), 7);
  EXPECT_FALSE(simulator->SetWord(10, 5, 7)) << "past the end";
  EXPECT_FALSE(simulator->SetWord(8, 0, 7)) << "a float file";
  EXPECT_TRUE(simulator->SetFloat(12, 1, -2.5f));
  EXPECT_EQ(simulator->GetFloat(12, 1), -2.5f);
  EXPECT_FALSE(simulator->GetFloat(12, 2));
  EXPECT_TRUE(simulator->SetThreeWord(4, 31, {0xA000, 50, 25}));
  // Sub-words count from 0 in the order of the initialiser: 1 is the 50, 2 is the accumulated
  // value, and 3 is already outside.
  EXPECT_EQ(simulator->GetSubWord(4, 31, 1), 50);
  EXPECT_TRUE(simulator->SetSubWord(4, 31, 2, 26));
  EXPECT_EQ(simulator->GetThreeWord(4, 31)->accumulated, 26);
  EXPECT_FALSE(simulator->SetSubWord(4, 31, 3, 0));
  EXPECT_FALSE(simulator->GetThreeWord(7, 0)) << "not a three-word file";
}

TEST(SimulatorStartTest, AnUnreadableValuesFileFailsTheStart) {
  SimulatorOptions options;
  options.valuesFile = "/nonexistent/values.txt";
  options.listenAddresses = {kFirst};
  options.port = 0;
  Simulator simulator(options);
  EXPECT_FALSE(simulator.Start());
  // The text must speak of the values file, so that a failure to listen on kFirst cannot pass for
  // the expected one.
  EXPECT_NE(simulator.LastError().find("values file"), std::string::npos);
  EXPECT_FALSE(simulator.Running());
}

TEST(SimulatorStartTest, TracesEachRequestOnOneLine) {
  // The sink refers to lines and linesMutex, so both are declared before the simulator and outlive
  // it. The mutex is needed because the simulator runs while the test waits in its client.
  std::vector<std::string> lines;
  std::mutex linesMutex;
  SimulatorOptions options;
  options.trace = true;
  options.traceSink = [&](std::string_view line) {
    std::lock_guard<std::mutex> lock(linesMutex);
    lines.emplace_back(line);
  };
  auto simulator = Simulator::StartOnFreeAddress(kFirst, kLast, options);
  ASSERT_NE(simulator, nullptr);
  TestClient client;
  ASSERT_TRUE(client.Connect(simulator->Address(), simulator->Port()));
  auto handle = client.Register();
  ASSERT_TRUE(handle);
  // Element 300 lies beyond the end of N7, which gives the trace a failed request to show.
  ASSERT_TRUE(client.Send(ReadN7(*handle, 300, 1)));
  ASSERT_TRUE(client.ReceiveMessage(kWaitMs));
  // 65215 is 65535 - 320, the 16-bit pattern of -321, so the trace shows whether the word is
  // printed as signed.
  ASSERT_TRUE(client.Send(WriteN7(*handle, 0, 65215, 2)));
  ASSERT_TRUE(client.ReceiveMessage(kWaitMs));
  ASSERT_TRUE(client.Send(ReadN7(*handle, 0, 3)));
  ASSERT_TRUE(client.ReceiveMessage(kWaitMs));
  const std::uint32_t reached = simulator->Address();
  // Stopping first means the trace is complete before lines is examined.
  simulator->Stop();
  const std::string address = AddressText(reached);
  std::lock_guard<std::mutex> lock(linesMutex);
  ASSERT_FALSE(lines.empty());
  // The first line says where the controller listens and how many clients it has room for.
  EXPECT_EQ(lines.front().rfind("listening on " + address + ":" +
                                    std::to_string(simulator->Port()) + "; descriptor limit ",
                                0),
            0u)
      << lines.front();
  // Every other line starts with the address the client reached and the connection's number, so
  // the lines of many simulated controllers in one trace can be told apart.
  const std::string prefix = address + " #1 ";
  std::vector<std::string> n7Lines;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].rfind(prefix, 0), 0u) << lines[i];
    if (lines[i].find("N7:") != std::string::npos) n7Lines.push_back(lines[i]);
  }
  // One line for each of the three typed requests; the registration's line carries the prefix but
  // no N7 address.
  ASSERT_EQ(n7Lines.size(), 3u);
  EXPECT_NE(n7Lines[0].find("read"), std::string::npos) << n7Lines[0];
  EXPECT_NE(n7Lines[0].find("N7:300"), std::string::npos) << n7Lines[0];
  EXPECT_NE(n7Lines[0].find("EXT STS 0x07 element beyond end of file"), std::string::npos) << n7Lines[0];
  // Integer files hold signed values and are shown so, written and read alike.
  EXPECT_NE(n7Lines[1].find("write (0xA9) N7:0 2 bytes = -321 "), std::string::npos) << n7Lines[1];
  EXPECT_NE(n7Lines[2].find("read (0xA1) N7:0 2 bytes = -321 "), std::string::npos) << n7Lines[2];
}

}  // namespace
}  // namespace slcsim
