// The session against a scripted controller: the bytes it writes, how it registers, waits,
// reconnects and unregisters.
#include "transport/eip_session.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "transport/session_test_support.h"
#include "support/loopback_address.h"

namespace quintrel::testing {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kFirstHandle = 0x44332211;
constexpr std::uint32_t kSecondHandle = 0x0D0C0B0A;

std::unique_ptr<ScriptedPeer> StartPeer(std::vector<ScriptedPeer::Script> scripts) {
  auto peer = ScriptedPeer::Start(std::move(scripts));
  EXPECT_NE(peer, nullptr) << "no free test address: " << LastBindError();
  return peer;
}

// Waits, bounded, until the session sees its connection as unusable: input pending or closed.
bool BecomesUnready(EipSession& session) {
  const auto deadline = Clock::now() + milliseconds(2000);
  while (Clock::now() < deadline) {
    if (!session.IsReadyToSend()) return true;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return false;
}

int OpenDescriptors() {
  int count = 0;
  if (DIR* directory = ::opendir("/proc/self/fd")) {
    while (::readdir(directory) != nullptr) ++count;
    ::closedir(directory);
  }
  return count;
}

TEST(EipSessionWire, RegisterSendRRDataAndUnregisterGoOutByteForByte) {
  auto peer = StartPeer({[](PeerConnection& c) {
    GrantRegistration(c, kFirstHandle);
    c.Read(kRequestHeadSize + 16);
    c.Read(kRequestHeadSize);
    c.Read(24);
  }});
  ASSERT_NE(peer, nullptr);
  EipSession session(peer->Address());
  ASSERT_EQ(session.Connect(), 0);
  ASSERT_EQ(session.RegisterSession(), 0);
  EXPECT_EQ(session.SessionHandle(), kFirstHandle);

  const Bytes payload = {0x07, 0x4D, 0x00, 0x12, 0x34, 0x56, 0x78, 0x0F,
                         0x00, 0x88, 0x99, 0xA1, 0x02, 0x07, 0x89, 0x0A};
  DataBuffPtr request = BufferOf(payload);
  EXPECT_TRUE(session.SendPccc(request));
  EXPECT_EQ(request->RefCount(), 1);
  EXPECT_EQ(BytesOf(request), payload);
  DataBuffPtr empty = MakeDataBuff();
  EXPECT_TRUE(session.SendPccc(empty));
  EXPECT_EQ(session.UnregisterSession(), 0);
  EXPECT_EQ(session.Close(), 0);

  ASSERT_TRUE(peer->WaitScriptsDone(1));
  const Bytes expected = Concat({kRegisterSessionRequest, SendRRDataRequest(kFirstHandle, payload),
                                 SendRRDataRequest(kFirstHandle, {}),
                                 UnRegisterSessionRequest(kFirstHandle)});
  EXPECT_EQ(peer->Received(0), expected);
  // The sizes named for the two requests, independent of the expected bytes built above.
  const Bytes received = peer->Received(0);
  ASSERT_GE(received.size(), 28u + 62u);
  EXPECT_EQ(received[28 + 2], 0x26);   // length 38
  EXPECT_EQ(received[28 + 38], 0x16);  // data item length 22
}

TEST(EipSessionWire, PayloadLimitIsTheLargestTheLengthFieldsCanCarry) {
  auto peer = StartPeer({[](PeerConnection& c) {
    GrantRegistration(c, kFirstHandle);
    c.Signal();
    c.ReadUntilClosed();
  }});
  ASSERT_NE(peer, nullptr);
  EipSession session(peer->Address());
  ASSERT_EQ(session.Connect(), 0);
  ASSERT_EQ(session.RegisterSession(), 0);

  DataBuffPtr tooLong = MakeDataBuff();
  tooLong->Resize(kMaxPcccPayload + 1);
  EXPECT_FALSE(session.SendPccc(tooLong));
  DataBuffPtr longest = MakeDataBuff();
  longest->Resize(kMaxPcccPayload);
  for (std::int32_t i = 0; i < longest->Size(); ++i) longest->At(i) = static_cast<std::uint8_t>(i);
  EXPECT_TRUE(session.SendPccc(longest));
  session.Close();

  ASSERT_TRUE(peer->WaitScriptsDone(1));
  const Bytes received = peer->Received(0);
  // Nothing of the refused payload went out: only the registration and the longest message.
  ASSERT_EQ(received.size(), 28u + 46u + static_cast<std::size_t>(kMaxPcccPayload));
  const Bytes head(received.begin() + 28, received.begin() + 28 + 46);
  const Bytes expected = SendRRDataRequest(kFirstHandle, BytesOf(longest));
  EXPECT_EQ(head, Bytes(expected.begin(), expected.begin() + 46));
  EXPECT_EQ(head[2], 0xFF);  // length 65,535
  EXPECT_EQ(head[3], 0xFF);
  EXPECT_EQ(Bytes(received.begin() + 28 + 46, received.end()), BytesOf(longest));
}

struct RegistrationCase {
  std::string name;
  // What the controller does with the second RegisterSession request on the connection.
  std::function<void(PeerConnection&)> answer;
  int result;
  std::uint32_t handleAfter;
};

// Test names already carry the case; gtest would otherwise print the struct's raw bytes.
void PrintTo(const RegistrationCase& testCase, std::ostream* out) { *out << testCase.name; }

class EipSessionRegistration : public ::testing::TestWithParam<RegistrationCase> {};

TEST_P(EipSessionRegistration, AssemblesOrRefusesTheReply) {
  const RegistrationCase& testCase = GetParam();
  auto peer = StartPeer({[&](PeerConnection& c) {
    GrantRegistration(c, kFirstHandle);
    c.Read(kRegisterSessionRequest.size());
    testCase.answer(c);
    c.ReadUntilClosed();
  }});
  ASSERT_NE(peer, nullptr);
  EipSession session(peer->Address());
  ASSERT_EQ(session.Connect(), 0);
  ASSERT_EQ(session.RegisterSession(), 0);
  EXPECT_EQ(session.RegisterSession(), testCase.result);
  EXPECT_EQ(session.SessionHandle(), testCase.handleAfter);
  // A failed registration leaves the connection for the caller to close.
  EXPECT_TRUE(session.HasSocket());
  EXPECT_EQ(session.Close(), 0);
}

Bytes WithField(Bytes bytes, std::size_t offset, Bytes value) {
  std::copy(value.begin(), value.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Replies, EipSessionRegistration,
    ::testing::Values(
        RegistrationCase{"InTwoSegments",
                         [](PeerConnection& c) {
                           const Bytes reply = RegisterSessionReply(kSecondHandle);
                           c.Write(Bytes(reply.begin(), reply.begin() + 14));
                           c.Pause(300);
                           c.Write(Bytes(reply.begin() + 14, reply.end()));
                         },
                         0, kSecondHandle},
        RegistrationCase{"OneByteAtATime",
                         [](PeerConnection& c) {
                           for (std::uint8_t byte : RegisterSessionReply(kSecondHandle)) {
                             c.Write({byte});
                             c.Pause(20);
                           }
                         },
                         0, kSecondHandle},
        // Every gap is well inside one wait, but the whole answer takes over 4 s: the
        // registration as a whole is bounded, so it fails.
        RegistrationCase{"TrickledPastTheWholeBound",
                         [](PeerConnection& c) {
                           for (std::uint8_t byte : RegisterSessionReply(kSecondHandle)) {
                             c.Write({byte});
                             c.Pause(150);
                           }
                         },
                         1, kFirstHandle},
        RegistrationCase{"OtherFieldsAreNotCompared",
                         [](PeerConnection& c) {
                           Bytes reply = RegisterSessionReply(kSecondHandle);
                           reply = WithField(reply, 0, {0x99, 0x00});          // command
                           reply = WithField(reply, 2, {0x00, 0x00});          // length
                           reply = WithField(reply, 12, Bytes(8, 0xEE));       // sender context
                           reply = WithField(reply, 24, {0x07, 0x00, 0x01, 0x00});  // version
                           c.Write(reply);
                         },
                         0, kSecondHandle},
        RegistrationCase{"RefusedWithUnsupportedVersion",
                         [](PeerConnection& c) {
                           c.Write(RegisterSessionReply(kSecondHandle, 0x0069));
                         },
                         1, kFirstHandle},
        RegistrationCase{"RefusedWithHighStatusByte",
                         [](PeerConnection& c) {
                           c.Write(RegisterSessionReply(kSecondHandle, 0x01000000));
                         },
                         1, kFirstHandle},
        RegistrationCase{"CutShortAndClosed",
                         [](PeerConnection& c) {
                           const Bytes reply = RegisterSessionReply(kSecondHandle);
                           c.Write(Bytes(reply.begin(), reply.begin() + 20));
                           c.Close();
                         },
                         1, kFirstHandle},
        RegistrationCase{"NeverAnswered", [](PeerConnection&) {}, 1, kFirstHandle}),
    [](const auto& info) { return info.param.name; });

TEST(EipSessionConnect, RefusedConnectionFailsAndLeavesNoSocket) {
  test_support::RefusingAddress nobody(test_support::kTransportRange);
  ASSERT_TRUE(nobody.ok());
  const int before = OpenDescriptors();
  EipSession session(nobody.address());
  EXPECT_EQ(session.Connect(), 1);
  EXPECT_FALSE(session.HasSocket());
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST(EipSessionConnect, UnansweredConnectIsGivenUpWithinItsBound) {
  test_support::SilentAddress silent(test_support::kTransportRange);
  ASSERT_TRUE(silent.ok());
  const int before = OpenDescriptors();
  EipSession session(silent.address());
  const auto start = Clock::now();
  EXPECT_EQ(session.Connect(), 1);
  // Bounds the wait only: without its own bound the kernel would hold the thread two minutes.
  EXPECT_LT(Clock::now() - start, milliseconds(kConnectTimeoutMs + 5000));
  EXPECT_FALSE(session.HasSocket());
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST(EipSessionClose, ClosesItsSocketOnce) {
  auto peer = StartPeer({[](PeerConnection& c) { c.ReadUntilClosed(); }});
  ASSERT_NE(peer, nullptr);
  EipSession session(peer->Address());
  EXPECT_EQ(session.Close(), platform::kSocketError);  // nothing to close yet
  ASSERT_EQ(session.Connect(), 0);
  EXPECT_EQ(session.Close(), 0);
  EXPECT_FALSE(session.HasSocket());
  EXPECT_TRUE(peer->WaitScriptsDone(1));  // the controller saw the connection end
  // The freed descriptor number goes to the next file opened; a second close must not take it.
  const int unrelated = ::dup(0);
  ASSERT_GE(unrelated, 0);
  EXPECT_EQ(session.Close(), platform::kSocketError);
  EXPECT_NE(::fcntl(unrelated, F_GETFD), -1);
  ::close(unrelated);
}

TEST(EipSessionReceive, ControllerClosingDuringTheWaitFailsAndDropsTheConnection) {
  auto peer = StartPeer({[](PeerConnection& c) {
    GrantRegistration(c, kFirstHandle);
    c.Read(kRequestHeadSize);
    const Bytes reply = ExecutePcccReply(kFirstHandle, {1, 2, 3});
    c.Write(Bytes(reply.begin(), reply.begin() + 10));
    c.Pause(100);
    c.Close();
  }});
  ASSERT_NE(peer, nullptr);
  EipSession session(peer->Address());
  ASSERT_EQ(session.Connect(), 0);
  ASSERT_EQ(session.RegisterSession(), 0);
  ASSERT_TRUE(session.SendPccc(MakeDataBuff()));
  DataBuffPtr reply = BufferOf({0xEE, 0xEE});
  EXPECT_FALSE(session.ReceiveReply(reply));
  EXPECT_EQ(BytesOf(reply), Bytes({0xEE, 0xEE}));
  EXPECT_FALSE(session.HasSocket());
  EXPECT_FALSE(session.IsReadyToSend());
}

TEST(EipSessionReceive, NothingToReceiveTouchesNothing) {
  auto peer = StartPeer({[](PeerConnection& c) {
    GrantRegistration(c, kFirstHandle);
    c.Write({0x5A, 0x5B, 0x5C});
    c.Signal();
    c.ReadUntilClosed();
  }});
  ASSERT_NE(peer, nullptr);
  EipSession session(peer->Address());
  std::uint8_t buffer[3] = {0xEE, 0xEE, 0xEE};
  EXPECT_TRUE(session.ReceiveExact(buffer, 0, kReceiveTimeoutMs));  // even without a socket
  EXPECT_FALSE(session.ReceiveExact(buffer, 3, kReceiveTimeoutMs));
  ASSERT_EQ(session.Connect(), 0);
  ASSERT_EQ(session.RegisterSession(), 0);
  ASSERT_TRUE(peer->WaitSignals(1));
  ASSERT_TRUE(BecomesUnready(session));
  for (const std::int32_t n : {0, -1, -65536}) {
    EXPECT_TRUE(session.ReceiveExact(buffer, n, kReceiveTimeoutMs)) << n;
    EXPECT_EQ(buffer[0], 0xEE) << n;
  }
  // The pending bytes are all still there.
  ASSERT_TRUE(session.ReceiveExact(buffer, 3, kReceiveTimeoutMs));
  EXPECT_EQ(Bytes(buffer, buffer + 3), Bytes({0x5A, 0x5B, 0x5C}));
  EXPECT_TRUE(session.IsReadyToSend());
  session.Close();
}

// A receive takes whatever the connection has, so bytes that came behind a message may already
// be held by the session: they are still that connection's unread input, and go with it.
TEST(EipSessionReceive, BytesTakenBeyondAMessageGoWithTheirConnection) {
  auto peer = StartPeer({
      [](PeerConnection& c) {
        c.Read(kRegisterSessionRequest.size());
        c.Write(Concat({RegisterSessionReply(kFirstHandle), {0x5A, 0x5B, 0x5C, 0x5D}}));
        c.ReadUntilClosed();
      },
      [](PeerConnection& c) {
        c.Write({0x01, 0x02, 0x03, 0x04});
        c.ReadUntilClosed();
      },
  });
  ASSERT_NE(peer, nullptr);
  EipSession session(peer->Address());
  ASSERT_EQ(session.Connect(), 0);
  ASSERT_EQ(session.RegisterSession(), 0);
  EXPECT_EQ(session.SessionHandle(), kFirstHandle);
  EXPECT_TRUE(BecomesUnready(session));

  session.Close();
  ASSERT_EQ(session.Connect(), 0);
  std::uint8_t buffer[4] = {};
  ASSERT_TRUE(session.ReceiveExact(buffer, 4, kReceiveTimeoutMs));
  EXPECT_EQ(Bytes(buffer, buffer + 4), Bytes({0x01, 0x02, 0x03, 0x04}));
  session.Close();
  ASSERT_TRUE(peer->WaitScriptsDone(2));
}

TEST(EipSessionReconnect, IdleConnectionClosedByTheControllerIsReplacedAndCarriesTheNewHandle) {
  auto peer = StartPeer({
      [](PeerConnection& c) { GrantRegistration(c, kFirstHandle); },
      [](PeerConnection& c) {
        GrantRegistration(c, kSecondHandle);
        c.Read(kRequestHeadSize + 2);
        c.Write(ExecutePcccReply(kSecondHandle, {0x4F, 0x4B}));
        c.ReadUntilClosed();
      },
  });
  ASSERT_NE(peer, nullptr);
  EipSession session(peer->Address());
  ASSERT_EQ(session.Connect(), 0);
  ASSERT_EQ(session.RegisterSession(), 0);
  ASSERT_TRUE(peer->WaitScriptsDone(1));
  ASSERT_TRUE(BecomesUnready(session));

  EXPECT_TRUE(session.SendPccc(BufferOf({0x12, 0x34})));
  EXPECT_EQ(session.SessionHandle(), kSecondHandle);
  DataBuffPtr reply = MakeDataBuff();
  EXPECT_TRUE(session.ReceiveReply(reply));
  EXPECT_EQ(BytesOf(reply), Bytes({0x4F, 0x4B}));
  session.Close();

  ASSERT_TRUE(peer->WaitScriptsDone(2));
  EXPECT_EQ(peer->Received(1), Concat({kRegisterSessionRequest,
                                        SendRRDataRequest(kSecondHandle, {0x12, 0x34})}));
}

TEST(EipSessionReconnect, PendingStaleBytesForceANewConnectionAndAreNeverRead) {
  auto peer = StartPeer({
      [](PeerConnection& c) {
        GrantRegistration(c, kFirstHandle);
        // A complete, valid-looking reply nobody asked for: taking it would be silent corruption.
        c.Write(ExecutePcccReply(kFirstHandle, {0x57, 0x52, 0x4F, 0x4E, 0x47}));
        c.Signal();
        c.ReadUntilClosed();
      },
      [](PeerConnection& c) {
        GrantRegistration(c, kSecondHandle);
        c.Read(kRequestHeadSize + 1);
        c.Write(ExecutePcccReply(kSecondHandle, {0x52, 0x49, 0x47, 0x48, 0x54}));
        c.ReadUntilClosed();
      },
  });
  ASSERT_NE(peer, nullptr);
  EipSession session(peer->Address());
  ASSERT_EQ(session.Connect(), 0);
  ASSERT_EQ(session.RegisterSession(), 0);
  ASSERT_TRUE(peer->WaitSignals(1));
  ASSERT_TRUE(BecomesUnready(session));

  ASSERT_TRUE(session.SendPccc(BufferOf({0x01})));
  DataBuffPtr reply = MakeDataBuff();
  ASSERT_TRUE(session.ReceiveReply(reply));
  EXPECT_EQ(BytesOf(reply), Bytes({0x52, 0x49, 0x47, 0x48, 0x54}));
  session.Close();
  ASSERT_TRUE(peer->WaitScriptsDone(2));
  EXPECT_EQ(peer->Received(0), kRegisterSessionRequest);
  EXPECT_EQ(peer->Received(1),
            Concat({kRegisterSessionRequest, SendRRDataRequest(kSecondHandle, {0x01})}));
}

TEST(EipSessionReconnect, LateReplyIsDiscardedWithItsConnection) {
  std::atomic<bool> waitEnded{false};
  auto peer = StartPeer({
      [&](PeerConnection& c) {
        GrantRegistration(c, kFirstHandle);
        c.Read(kRequestHeadSize + 1);
        c.WaitUntil(waitEnded);
        c.Write(ExecutePcccReply(kFirstHandle, {0x4C, 0x41, 0x54, 0x45}));
        c.Signal();
        c.ReadUntilClosed();
      },
      [](PeerConnection& c) {
        GrantRegistration(c, kSecondHandle);
        c.Read(kRequestHeadSize + 1);
        c.Write(ExecutePcccReply(kSecondHandle, {0x4E, 0x45, 0x57}));
        c.ReadUntilClosed();
      },
  });
  ASSERT_NE(peer, nullptr);
  EipSession session(peer->Address());
  ASSERT_EQ(session.Connect(), 0);
  ASSERT_EQ(session.RegisterSession(), 0);
  ASSERT_TRUE(session.SendPccc(BufferOf({0x01})));
  DataBuffPtr reply = MakeDataBuff();
  EXPECT_FALSE(session.ReceiveReply(reply));
  waitEnded = true;
  ASSERT_TRUE(peer->WaitSignals(1));
  ASSERT_TRUE(BecomesUnready(session));

  ASSERT_TRUE(session.SendPccc(BufferOf({0x02})));
  ASSERT_TRUE(session.ReceiveReply(reply));
  EXPECT_EQ(BytesOf(reply), Bytes({0x4E, 0x45, 0x57}));
  EXPECT_EQ(session.SessionHandle(), kSecondHandle);
  session.Close();
}

TEST(EipSessionReconnect, ReplyThatMissedItsWaitIsNeverTakenForTheNextOne) {
  // Every request carries the same transaction number, so a reply that comes after the next
  // request has been written would pass for that request's answer if its connection lived on.
  std::atomic<bool> firstWaitEnded{false};
  auto peer = StartPeer({
      [&](PeerConnection& c) {
        GrantRegistration(c, kFirstHandle);
        c.Read(kRequestHeadSize + 1);
        c.WaitUntil(firstWaitEnded);
        c.Write(ExecutePcccReply(kFirstHandle, {0x0A}));
        c.ReadUntilClosed();
      },
      [](PeerConnection& c) {
        GrantRegistration(c, kSecondHandle);
        c.Read(kRequestHeadSize + 1);
        c.Write(ExecutePcccReply(kSecondHandle, {0x0B}));
        c.ReadUntilClosed();
      },
  });
  ASSERT_NE(peer, nullptr);
  EipSession session(peer->Address());
  ASSERT_EQ(session.Connect(), 0);
  ASSERT_EQ(session.RegisterSession(), 0);
  DataBuffPtr reply = MakeDataBuff();
  ASSERT_TRUE(session.SendPccc(BufferOf({0x01})));
  EXPECT_FALSE(session.ReceiveReply(reply));
  EXPECT_FALSE(session.HasSocket());
  firstWaitEnded = true;

  ASSERT_TRUE(session.SendPccc(BufferOf({0x02})));
  ASSERT_TRUE(session.ReceiveReply(reply));
  EXPECT_EQ(BytesOf(reply), Bytes({0x0B}));
  EXPECT_EQ(session.SessionHandle(), kSecondHandle);
  session.Close();
  ASSERT_TRUE(peer->WaitScriptsDone(2));
}

TEST(EipSessionReconnect, FailedReconnectFailsTheMessageAndTheNextMessageTriesAgain) {
  auto peer = StartPeer({
      [](PeerConnection& c) { GrantRegistration(c, kFirstHandle); },
      // Restarting: takes the connection and hangs up without registering.
      [](PeerConnection& c) { c.Read(kRegisterSessionRequest.size()); },
      [](PeerConnection& c) {
        GrantRegistration(c, kSecondHandle);
        c.Read(kRequestHeadSize + 1);
        c.ReadUntilClosed();
      },
  });
  ASSERT_NE(peer, nullptr);
  EipSession session(peer->Address());
  ASSERT_EQ(session.Connect(), 0);
  ASSERT_EQ(session.RegisterSession(), 0);
  ASSERT_TRUE(peer->WaitScriptsDone(1));
  ASSERT_TRUE(BecomesUnready(session));

  EXPECT_FALSE(session.SendPccc(BufferOf({0x01})));
  EXPECT_FALSE(session.HasSocket());
  ASSERT_TRUE(peer->WaitScriptsDone(2));
  EXPECT_TRUE(session.SendPccc(BufferOf({0x02})));
  EXPECT_EQ(session.SessionHandle(), kSecondHandle);
  session.Close();
  ASSERT_TRUE(peer->WaitScriptsDone(3));
  // One new connection per failed message, no second attempt inside it.
  EXPECT_EQ(peer->Stop(), 3);
  EXPECT_EQ(peer->Received(1), kRegisterSessionRequest);
  EXPECT_EQ(peer->Received(2),
            Concat({kRegisterSessionRequest, SendRRDataRequest(kSecondHandle, {0x02})}));
}

TEST(EipSessionReconnect, FreshConnectionsThatAreUnusableDoNotReconnectWithoutEnd) {
  // Every connection is spoiled at once: a refusal arrives unasked and the controller hangs up.
  std::vector<ScriptedPeer::Script> scripts(
      16, [](PeerConnection& c) { c.Write(RegisterSessionReply(0, 0x0064)); });
  auto peer = StartPeer(std::move(scripts));
  ASSERT_NE(peer, nullptr);
  EipSession session(peer->Address());
  ASSERT_EQ(session.Connect(), 0);
  EXPECT_EQ(session.RegisterSession(), 1);
  session.Close();
  // The first connection, and at most the one reconnect nested in its registration.
  EXPECT_LE(peer->Stop(), 2);
}

struct UnregisterCase {
  std::string name;
  std::function<void(PeerConnection&)> afterRequest;
  int result;
  // How long UnregisterSession may hold the caller; well above the drain's bound of 3 s unless
  // the case is about that bound.
  int boundMs = 5000;
};

// Test names already carry the case; gtest would otherwise print the struct's raw bytes.
void PrintTo(const UnregisterCase& testCase, std::ostream* out) { *out << testCase.name; }

class EipSessionUnregister : public ::testing::TestWithParam<UnregisterCase> {};

TEST_P(EipSessionUnregister, DrainsUntilTheControllerCloses) {
  const UnregisterCase& testCase = GetParam();
  auto peer = StartPeer({[&](PeerConnection& c) {
    GrantRegistration(c, kFirstHandle);
    c.Read(24);
    testCase.afterRequest(c);
  }});
  ASSERT_NE(peer, nullptr);
  EipSession session(peer->Address());
  ASSERT_EQ(session.Connect(), 0);
  ASSERT_EQ(session.RegisterSession(), 0);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(session.UnregisterSession(), testCase.result);
  // Without a bound on the whole drain the trickling controller would hold it for 6 s and more.
  EXPECT_LT(std::chrono::steady_clock::now() - started, milliseconds(testCase.boundMs));
  EXPECT_TRUE(session.HasSocket());  // the caller closes
  session.Close();
  ASSERT_TRUE(peer->WaitScriptsDone(1));
  EXPECT_EQ(peer->Received(0),
            Concat({kRegisterSessionRequest, UnRegisterSessionRequest(kFirstHandle)}));
}

INSTANTIATE_TEST_SUITE_P(
    Controllers, EipSessionUnregister,
    ::testing::Values(
        UnregisterCase{"ClosesAtOnce", [](PeerConnection& c) { c.Close(); }, 0},
        UnregisterCase{"StaysOpenAndSilent", [](PeerConnection& c) { c.ReadUntilClosed(); }, 1},
        UnregisterCase{"SendsBytesThenCloses",
                       [](PeerConnection& c) {
                         c.Write({0x01, 0x02, 0x03});
                         c.Pause(200);
                         c.Write({0x04});
                         c.Close();
                       },
                       0},
        UnregisterCase{"ResetsTheConnection", [](PeerConnection& c) { c.Reset(); }, 1},
        // A byte every 300 ms for 6 s: every single wait succeeds, so only a bound on the
        // whole drain ends it before the controller stops.
        UnregisterCase{"TricklesBytesWithoutClosing",
                       [](PeerConnection& c) {
                         for (int i = 0; i < 20; ++i) {
                           c.Write({0x00});
                           c.Pause(300);
                         }
                       },
                       1},
        // Bytes until 2.75 s, then silence: a full wait after the last byte would end the drain
        // near 3.75 s instead of at its bound.
        UnregisterCase{"FallsSilentJustBeforeTheDrainEnds",
                       [](PeerConnection& c) {
                         for (int i = 0; i < 12; ++i) {
                           c.Pause(250);
                           c.Write({0x00});
                         }
                         c.ReadUntilClosed();
                       },
                       1, 3500}),
    [](const auto& info) { return info.param.name; });

// A device that went dark has no registration left to end: shut-down must not connect to it
// again just to unregister, which cost a connect and a registration per dark device.
TEST(EipSessionUnregisterDark, NeverReconnectsJustToUnregister) {
  struct Case {
    const char* name;
    // Leaves the session's connection unusable, given the peer's first connection script ran.
    std::function<void(EipSession&)> darken;
    int result;  // -1: either, the peer's close races the request
  };
  const Case cases[] = {
      {"ConnectionClosedByAFailedReply",
       [](EipSession& session) {
         DataBuffPtr reply = MakeDataBuff();
         EXPECT_FALSE(session.ReceiveReply(reply));  // the peer hung up: the reply fails
         EXPECT_FALSE(session.HasSocket());
       },
       1},
      {"IdleConnectionTheControllerClosed",
       [](EipSession& session) { EXPECT_TRUE(BecomesUnready(session)); }, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto peer = StartPeer({
        [](PeerConnection& conn) { GrantRegistration(conn, kFirstHandle); },
        [](PeerConnection& conn) { GrantRegistration(conn, kSecondHandle); },
    });
    ASSERT_NE(peer, nullptr);
    EipSession session(peer->Address());
    ASSERT_EQ(session.Connect(), 0);
    ASSERT_EQ(session.RegisterSession(), 0);
    ASSERT_TRUE(peer->WaitScriptsDone(1));
    c.darken(session);
    const int result = session.UnregisterSession();
    if (c.result >= 0) {
      EXPECT_EQ(result, c.result);
    }
    session.Close();
    EXPECT_EQ(peer->Stop(), 1) << "a second connection was made to unregister";
    EXPECT_EQ(peer->Received(0), kRegisterSessionRequest);
  }
}

}  // namespace
}  // namespace quintrel::testing
