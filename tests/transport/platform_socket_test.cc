// The socket layer's promises to the host process: no SIGPIPE, no descriptors leaking into child
// processes, and waits that work for descriptors that select could not hold.
#include "platform/socket.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "transport/eip_session.h"
#include "transport/session_test_support.h"

namespace quintrel::testing {
namespace {

TEST(PlatformSocket, SocketsAreClosedOnExec) {
  const platform::SocketHandle socket = platform::CreateTcpSocket();
  ASSERT_NE(socket, platform::kNoSocket);
  const int flags = ::fcntl(static_cast<int>(socket), F_GETFD);
  EXPECT_NE(flags & FD_CLOEXEC, 0);
  platform::CloseSocket(socket);
}

TEST(PlatformSocket, SendingToAControllerThatHungUpFailsWithoutKillingTheProcess) {
  auto peer = ScriptedPeer::Start({[](PeerConnection& c) { c.Reset(); }});
  ASSERT_NE(peer, nullptr);
  const platform::SocketHandle socket = platform::CreateTcpSocket();
  ASSERT_NE(socket, platform::kNoSocket);
  ASSERT_TRUE(platform::ConnectSocket(socket, peer->Address(), kEtherNetIpPort, kConnectTimeoutMs));
  ASSERT_TRUE(peer->WaitScriptsDone(1));
  const std::uint8_t bytes[64] = {};
  const platform::ConstBytes part{bytes, sizeof bytes};
  long result = 0;
  // The reset may need a send to be noticed; SIGPIPE would end the test process right here.
  for (int attempt = 0; attempt < 100 && result >= 0; ++attempt) {
    result = platform::SendSome(socket, &part, 1);
  }
  EXPECT_EQ(result, -1);
  platform::CloseSocket(socket);
}

// Signals a thread again and again, through a handler installed without SA_RESTART, so that
// every blocking call it makes meanwhile is interrupted.
class SignalStorm {
 public:
  SignalStorm() : target_(::pthread_self()) {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ::sigaction(SIGUSR1, &action, &previous_);
    thread_ = std::thread([this] {
      while (!stop_.load()) {
        ::pthread_kill(target_, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  SignalStorm(const SignalStorm&) = delete;
  SignalStorm& operator=(const SignalStorm&) = delete;
  ~SignalStorm() {
    stop_ = true;
    thread_.join();
    ::sigaction(SIGUSR1, &previous_, nullptr);
  }

 private:
  pthread_t target_;
  struct sigaction previous_ {};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(PlatformSocket, SignalsDoNotCutWaitsOrTransfersShort) {
  const Bytes payload(4000, 0x5A);
  auto peer = ScriptedPeer::Start({[&](PeerConnection& c) {
    c.Pause(100);  // the registration reply is waited for under the storm
    GrantRegistration(c, 0x00000042);
    c.Read(kRequestHeadSize + payload.size());
    c.Pause(300);
    const Bytes reply = ExecutePcccReply(0x00000042, payload);
    c.Write(Bytes(reply.begin(), reply.begin() + 50));
    c.Pause(200);
    c.Write(Bytes(reply.begin() + 50, reply.end()));
    c.ReadUntilClosed();
  }});
  ASSERT_NE(peer, nullptr);
  EipSession session(peer->Address());
  SignalStorm storm;
  ASSERT_EQ(session.Connect(), 0);
  ASSERT_EQ(session.RegisterSession(), 0);
  ASSERT_TRUE(session.SendPccc(BufferOf(payload)));
  DataBuffPtr reply = MakeDataBuff();
  ASSERT_TRUE(session.ReceiveReply(reply));
  EXPECT_EQ(BytesOf(reply), payload);
  session.Close();
}

// The wait for an answer lives inside the receive; a signal ends that receive early, and
// starting it again each time would stretch the one-second wait to the whole reception's two.
TEST(PlatformSocket, SignalsDoNotStretchTheWaitForASilentController) {
  auto peer = ScriptedPeer::Start({[&](PeerConnection& c) {
    GrantRegistration(c, 0x00000043);
    c.Read(kRequestHeadSize + 1);
    c.ReadUntilClosed();  // and never answers
  }});
  ASSERT_NE(peer, nullptr);
  EipSession session(peer->Address());
  ASSERT_EQ(session.Connect(), 0);
  ASSERT_EQ(session.RegisterSession(), 0);
  ASSERT_TRUE(session.SendPccc(BufferOf({0x01})));
  DataBuffPtr reply = MakeDataBuff();
  const auto before = std::chrono::steady_clock::now();
  {
    SignalStorm storm;
    EXPECT_FALSE(session.ReceiveReply(reply));
  }
  const auto waited = std::chrono::steady_clock::now() - before;
  EXPECT_EQ(session.LastFailure().kind, ExchangeFailure::kNoReply);
  EXPECT_EQ(session.LastFailure().expected, static_cast<std::uint32_t>(kReceiveTimeoutMs));
  EXPECT_GE(waited, std::chrono::milliseconds(kReceiveTimeoutMs - 50));
  EXPECT_LT(waited, std::chrono::milliseconds(kReceptionLimitMs - 300));
}

TEST(PlatformSocket, SessionWorksOnDescriptorsAboveTheSelectLimit) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  const rlim_t wanted = FD_SETSIZE + 64;
  if (limit.rlim_cur < wanted) {
    if (limit.rlim_max < wanted) GTEST_SKIP() << "descriptor limit too low";
    limit.rlim_cur = wanted;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  }
  std::vector<int> fillers;
  for (int fd = ::dup(0); fd >= 0 && fd < FD_SETSIZE + 8; fd = ::dup(0)) fillers.push_back(fd);

  auto peer = ScriptedPeer::Start({[](PeerConnection& c) {
    GrantRegistration(c, 0x00000077);
    c.Read(kRequestHeadSize + 1);
    c.Write(ExecutePcccReply(0x00000077, {0x2A}));
    c.Write({0x99});  // left pending
    c.Signal();
    c.ReadUntilClosed();
  }});
  ASSERT_NE(peer, nullptr);
  EipSession session(peer->Address());
  ASSERT_EQ(session.Connect(), 0);
  ASSERT_EQ(session.RegisterSession(), 0);
  EXPECT_TRUE(session.IsReadyToSend());
  ASSERT_TRUE(session.SendPccc(BufferOf({0x01})));
  DataBuffPtr reply = MakeDataBuff();
  ASSERT_TRUE(session.ReceiveReply(reply));
  EXPECT_EQ(BytesOf(reply), Bytes({0x2A}));
  ASSERT_TRUE(peer->WaitSignals(1));
  std::uint8_t pending = 0;
  EXPECT_TRUE(session.ReceiveExact(&pending, 1, kReceiveTimeoutMs));
  EXPECT_EQ(pending, 0x99);
  session.Close();
  for (const int fd : fillers) ::close(fd);
}

// The receive that carries its own wait must return as soon as bytes are there, give up after
// the socket's time-out with nothing, and report end of data exactly as the plain receive does.
TEST(PlatformSocket, ReceiveWithTimeoutTakesWhatIsThereWaitsBoundedAndSeesTheEnd) {
  std::atomic<bool> writeNow{false};
  std::atomic<bool> closeNow{false};
  auto peer = ScriptedPeer::Start({[&](PeerConnection& c) {
    c.WaitUntil(writeNow);
    c.Write({0x11, 0x22, 0x33});
    c.Signal();
    c.WaitUntil(closeNow);
    c.Close();
  }});
  ASSERT_NE(peer, nullptr);
  const platform::SocketHandle socket = platform::CreateTcpSocket();
  ASSERT_NE(socket, platform::kNoSocket);
  ASSERT_TRUE(platform::ConnectSocket(socket, peer->Address(), kEtherNetIpPort, kConnectTimeoutMs));
  constexpr int kShortTimeoutMs = 50;
  ASSERT_TRUE(platform::SetReceiveTimeout(socket, kShortTimeoutMs));
  std::uint8_t buffer[8] = {};
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(platform::ReceiveWithTimeout(socket, buffer, sizeof buffer), platform::kReceiveTimedOut);
  // Bounded both ways: it did wait, and it did give up.
  const auto waited = std::chrono::steady_clock::now() - before;
  EXPECT_GE(waited, std::chrono::milliseconds(kShortTimeoutMs - 10));
  EXPECT_LT(waited, std::chrono::milliseconds(kReceiveTimeoutMs));

  ASSERT_TRUE(platform::SetReceiveTimeout(socket, kReceiveTimeoutMs));
  writeNow = true;
  ASSERT_TRUE(peer->WaitSignals(1));
  ASSERT_EQ(platform::ReceiveWithTimeout(socket, buffer, sizeof buffer), 3);
  EXPECT_EQ(Bytes(buffer, buffer + 3), Bytes({0x11, 0x22, 0x33}));

  closeNow = true;
  EXPECT_EQ(platform::ReceiveWithTimeout(socket, buffer, sizeof buffer), 0);
  platform::CloseSocket(socket);
}

}  // namespace
}  // namespace quintrel::testing
