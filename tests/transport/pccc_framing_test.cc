// Reply reception against a scripted controller: which heads are taken, what the reply buffer
// holds afterwards, and what is left in the connection.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "transport/session_test_support.h"

namespace quintrel::testing {
namespace {

constexpr std::uint32_t kHandle = 0x01020304;
const Bytes kPayload = {0x07, 0x4D, 0x00, 0x12, 0x34, 0x56, 0x78, 0x4F, 0x00, 0x88, 0x99, 0x2A};
// What the reply buffer holds before each receive, to see whether it was touched.
const Bytes kUntouched = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};

struct Outcome {
  bool received = false;
  Bytes buffer;
  std::int32_t bufferSize = 0;
  bool nullStorage = false;
  bool readyAfterwards = false;
  bool socketAfterwards = false;
};

// One connection: register, one empty request, then the controller sends reply and, when
// closeAfter, hangs up; otherwise it stays silent until the client closes.
Outcome ExchangeWith(const Bytes& reply, bool closeAfter) {
  auto peer = ScriptedPeer::Start({[&](PeerConnection& c) {
    GrantRegistration(c, kHandle);
    c.Read(kRequestHeadSize);
    c.Write(reply);
    if (closeAfter) {
      c.Close();
    } else {
      c.ReadUntilClosed();
    }
  }});
  EXPECT_NE(peer, nullptr) << "no free test address: " << LastBindError();
  if (peer == nullptr) return {};
  EipSession session(peer->Address());
  EXPECT_EQ(session.Connect(), 0);
  EXPECT_EQ(session.RegisterSession(), 0);
  EXPECT_TRUE(session.SendPccc(MakeDataBuff()));
  DataBuffPtr buffer = BufferOf(kUntouched);
  Outcome outcome;
  outcome.received = session.ReceiveReply(buffer);
  outcome.buffer = BytesOf(buffer);
  outcome.bufferSize = buffer->Size();
  outcome.nullStorage = buffer->Data() == nullptr;
  outcome.readyAfterwards = session.IsReadyToSend();
  outcome.socketAfterwards = session.HasSocket();
  session.Close();
  return outcome;
}

Bytes Patched(Bytes bytes, std::size_t offset, std::initializer_list<std::uint8_t> value) {
  std::copy(value.begin(), value.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
  return bytes;
}

struct HeadCase {
  std::string name;
  Bytes reply;
  bool accepted;
};

// Test names already carry the case; gtest would otherwise print the struct's raw bytes.
void PrintTo(const HeadCase& testCase, std::ostream* out) { *out << testCase.name; }

class ReplyHead : public ::testing::TestWithParam<HeadCase> {};

TEST_P(ReplyHead, IsTestedBeforeItsPayloadIsRead) {
  const HeadCase& testCase = GetParam();
  const Outcome outcome = ExchangeWith(testCase.reply, false);
  EXPECT_EQ(outcome.received, testCase.accepted);
  if (testCase.accepted) {
    EXPECT_EQ(outcome.buffer, kPayload);
    EXPECT_TRUE(outcome.readyAfterwards);
    EXPECT_TRUE(outcome.socketAfterwards);
  } else {
    EXPECT_EQ(outcome.buffer, kUntouched);
    // The connection goes with the unread payload, so the next message moves to a new one.
    EXPECT_FALSE(outcome.readyAfterwards);
    EXPECT_FALSE(outcome.socketAfterwards);
  }
}

const Bytes kGoodReply = ExecutePcccReply(kHandle, kPayload);

INSTANTIATE_TEST_SUITE_P(
    Fields, ReplyHead,
    ::testing::Values(
        HeadCase{"Good", kGoodReply, true},
        HeadCase{"OtherCommand", Patched(kGoodReply, 0, {0x70, 0x00}), true},
        HeadCase{"OtherSessionHandle", Patched(kGoodReply, 4, {0x99, 0x99, 0x99, 0x99}), true},
        HeadCase{"OtherSenderContext", Patched(kGoodReply, 12, {0, 0, 0, 0, 0, 0, 0, 0}), true},
        HeadCase{"OtherDataItemType", Patched(kGoodReply, 36, {0xB1, 0x00}), true},
        HeadCase{"OtherReplyService", Patched(kGoodReply, 40, {0x00}), true},
        HeadCase{"EncapsulationLengthDisagreeing", Patched(kGoodReply, 2, {0x40, 0x00}), true},
        HeadCase{"EncapsulationLengthShorterThanTheHead", Patched(kGoodReply, 2, {0x13, 0x00}),
                 false},
        HeadCase{"UnknownSessionStatus", Patched(kGoodReply, 8, {0x64, 0x00, 0x00, 0x00}), false},
        HeadCase{"StatusInItsHighByte", Patched(kGoodReply, 8, {0x00, 0x00, 0x00, 0x01}), false},
        HeadCase{"ZeroLength", Patched(kGoodReply, 2, {0x00, 0x00}), false},
        HeadCase{"OneItem", Patched(kGoodReply, 30, {0x01, 0x00}), false},
        HeadCase{"ThreeItems", Patched(kGoodReply, 30, {0x03, 0x00}), false},
        HeadCase{"ConnectedAddressItem", Patched(kGoodReply, 32, {0xA1, 0x00}), false},
        HeadCase{"AddressItemWithData", Patched(kGoodReply, 34, {0x04, 0x00}), false},
        HeadCase{"ServiceNotSupported", Patched(kGoodReply, 42, {0x08}), false},
        HeadCase{"AdditionalStatus", Patched(kGoodReply, 43, {0x01}), false}),
    [](const auto& info) { return info.param.name; });

TEST(ReplyPayload, DataItemLengthsOfFourAndBelowGiveAnEmptyPayload) {
  for (const std::uint8_t dataItemLength : {4, 3, 1, 0}) {
    const Bytes reply = Patched(ExecutePcccReply(kHandle, {}), 38, {dataItemLength, 0x00});
    const Outcome outcome = ExchangeWith(reply, false);
    EXPECT_TRUE(outcome.received) << int{dataItemLength};
    EXPECT_EQ(outcome.bufferSize, 0) << int{dataItemLength};
    EXPECT_TRUE(outcome.nullStorage) << int{dataItemLength};
    EXPECT_TRUE(outcome.readyAfterwards) << int{dataItemLength};
  }
}

TEST(ReplyPayload, PayloadStoppingShortFailsWithTheBufferSizedAsAnnounced) {
  Bytes reply = ExecutePcccReply(kHandle, kPayload);
  reply.resize(reply.size() - 5);
  const Outcome outcome = ExchangeWith(reply, false);
  EXPECT_FALSE(outcome.received);
  ASSERT_EQ(outcome.bufferSize, static_cast<std::int32_t>(kPayload.size()));
  EXPECT_EQ(Bytes(outcome.buffer.begin(), outcome.buffer.end() - 5),
            Bytes(kPayload.begin(), kPayload.end() - 5));
}

TEST(ReplyPayload, LargestAnnouncedPayloadIsReadWhole) {
  // The largest whose encapsulation length, which counts 20 bytes of head besides it, fits 16 bits.
  Bytes payload(65515);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 7);
  const Outcome outcome = ExchangeWith(ExecutePcccReply(kHandle, payload), false);
  EXPECT_TRUE(outcome.received);
  EXPECT_EQ(outcome.buffer, payload);
}

TEST(ReplyPayload, EveryTruncationFailsCleanly) {
  const Bytes reply = ExecutePcccReply(kHandle, kPayload);
  for (std::size_t cut = 0; cut < reply.size(); ++cut) {
    const Outcome outcome = ExchangeWith(Bytes(reply.begin(), reply.begin() + cut), true);
    EXPECT_FALSE(outcome.received) << cut;
    if (cut < 44) {
      EXPECT_EQ(outcome.buffer, kUntouched) << cut;
    } else {
      ASSERT_EQ(outcome.bufferSize, static_cast<std::int32_t>(kPayload.size())) << cut;
      EXPECT_EQ(Bytes(outcome.buffer.begin(), outcome.buffer.begin() + (cut - 44)),
                Bytes(kPayload.begin(), kPayload.begin() + (cut - 44)))
          << cut;
    }
  }
}

// One connection: register, one empty request, then the controller runs answer and stays open
// until the client closes. Reports whether the reply was taken and how long the receive took.
struct TimedOutcome {
  bool received = false;
  bool socketAfterwards = false;
  std::chrono::milliseconds took{0};
};

TimedOutcome ReceiveWhile(const std::function<void(PeerConnection&)>& answer) {
  auto peer = ScriptedPeer::Start({[&](PeerConnection& c) {
    GrantRegistration(c, kHandle);
    c.Read(kRequestHeadSize);
    answer(c);
    c.ReadUntilClosed();
  }});
  EXPECT_NE(peer, nullptr) << "no free test address: " << LastBindError();
  if (peer == nullptr) return {};
  EipSession session(peer->Address());
  EXPECT_EQ(session.Connect(), 0);
  EXPECT_EQ(session.RegisterSession(), 0);
  EXPECT_TRUE(session.SendPccc(MakeDataBuff()));
  DataBuffPtr buffer = MakeDataBuff();
  TimedOutcome outcome;
  const auto start = std::chrono::steady_clock::now();
  outcome.received = session.ReceiveReply(buffer);
  outcome.took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  outcome.socketAfterwards = session.HasSocket();
  session.Close();
  return outcome;
}

void Trickle(PeerConnection& c, const Bytes& reply, int gapMs) {
  for (std::uint8_t byte : reply) {
    c.Write({byte});
    c.Pause(gapMs);
  }
}

TEST(ReplyBound, TrickledReplyFailsOnceTheWholeReceptionRunsOut) {
  // Each gap of 300 ms is well inside one wait; the whole reply would take 17 s. Bounding only
  // the gaps held the host that long.
  const TimedOutcome trickled =
      ReceiveWhile([](PeerConnection& c) { Trickle(c, ExecutePcccReply(kHandle, kPayload), 300); });
  EXPECT_FALSE(trickled.received);
  EXPECT_FALSE(trickled.socketAfterwards);
  EXPECT_LT(trickled.took, std::chrono::milliseconds(kReceptionLimitMs + 1000));
}

TEST(ReplyBound, ReplyInPiecesWithinTheBoundIsStillAssembled) {
  const TimedOutcome pieces = ReceiveWhile([](PeerConnection& c) {
    const Bytes reply = ExecutePcccReply(kHandle, kPayload);
    c.Write(Bytes(reply.begin(), reply.begin() + 10));
    c.Pause(400);
    c.Write(Bytes(reply.begin() + 10, reply.begin() + 30));
    c.Pause(400);
    c.Write(Bytes(reply.begin() + 30, reply.begin() + 50));
    c.Pause(400);
    c.Write(Bytes(reply.begin() + 50, reply.end()));
  });
  EXPECT_TRUE(pieces.received);
  EXPECT_TRUE(pieces.socketAfterwards);
}

// A controller that refuses a request sends the bare encapsulation header and nothing more. The
// controller here stays silent after it, so waiting for the rest of the head would take a full
// wait of a second.
TEST(ReplyBound, RefusalThatIsOnlyTheEncapsulationHeaderFailsAtOnce) {
  struct Case {
    const char* name;
    std::uint32_t status;
    std::uint16_t length;
  };
  const Case cases[] = {
      {"UnknownSession", 0x64, 0},
      {"UnsupportedCommand", 0x01, 0},
      {"StatusWithALengthAnnounced", 0x65, 40},
      {"GoodStatusButTooShortForTheHead", 0, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes header = ExecutePcccReply(kHandle, {});
    header.resize(24);
    header[2] = static_cast<std::uint8_t>(c.length);
    header[3] = static_cast<std::uint8_t>(c.length >> 8);
    for (int k = 0; k < 4; ++k) header[8 + k] = static_cast<std::uint8_t>(c.status >> (8 * k));
    const TimedOutcome refused = ReceiveWhile([&](PeerConnection& peer) { peer.Write(header); });
    EXPECT_FALSE(refused.received);
    EXPECT_FALSE(refused.socketAfterwards);
    EXPECT_LT(refused.took, std::chrono::milliseconds(kReceiveTimeoutMs / 2));
  }
}

}  // namespace
}  // namespace quintrel::testing
