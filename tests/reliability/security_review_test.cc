// The simulator is a server that takes untrusted input: it must listen on loopback unless told
// otherwise and must not let clients hold more connections than it allows. (That it closes a
// connection sending a malformed header and skips messages longer than it accepts is shown by
// the simulator's own tests; its request handling is fuzzed.)
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bytes/byte_order.h"
#include "slcsim/slc_simulator.h"
#include "support/frames.h"
#include "support/loopback_ranges.h"

namespace reliability {
namespace {

constexpr std::uint32_t kFirst = test_support::kReliabilityLiveRange.first;
constexpr std::uint32_t kLast = test_support::kReliabilityLiveRange.last;
constexpr int kWaitMs = 3000;

// A raw client connection, closed on destruction.
class RawClient {
 public:
  RawClient(std::uint32_t address, std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    remote.sin_addr.s_addr = htonl(address);
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) == 0;
  }
  ~RawClient() { ::close(fd_); }
  bool connected() const { return connected_; }

  // True when the server closed the connection within the wait, without sending anything.
  bool ClosedByServer() {
    pollfd entry{fd_, POLLIN, 0};
    if (::poll(&entry, 1, kWaitMs) != 1) return false;
    char byte;
    return ::recv(fd_, &byte, 1, 0) == 0;
  }

  // Sends RegisterSession and reads the 28-byte answer; true when it granted a session.
  bool Register() {
    const test_support::Bytes request = test_support::RegisterSession();
    if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
      return false;
    }
    std::uint8_t reply[28];
    std::size_t got = 0;
    while (got < sizeof reply) {
      pollfd entry{fd_, POLLIN, 0};
      if (::poll(&entry, 1, kWaitMs) != 1) return false;
      const ssize_t n = ::recv(fd_, reply + got, sizeof reply - got, 0);
      if (n <= 0) return false;
      got += static_cast<std::size_t>(n);
    }
    return quintrel::GetU32(reply + 8) == 0 && quintrel::GetU32(reply + 4) != 0;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

TEST(SimulatorSecurity, ListensOnLoopbackUnlessTold) {
  slcsim::SimulatorOptions options;
  options.port = 0;  // the address is what matters; any free port will do
  slcsim::Simulator simulator(options);
  ASSERT_TRUE(simulator.Start()) << simulator.LastError();
  EXPECT_EQ(simulator.Address(), slcsim::kLoopback);
}

TEST(SimulatorSecurity, AtItsConnectionLimitClosesTheLongestSilentForANewcomer) {
  constexpr std::size_t kLimit = 3;
  slcsim::SimulatorOptions options;
  options.maxConnections = kLimit;
  auto simulator = slcsim::Simulator::StartOnFreeAddress(kFirst, kLast, options);
  ASSERT_NE(simulator, nullptr);
  std::vector<std::unique_ptr<RawClient>> allowed;
  for (std::size_t i = 0; i < kLimit; ++i) {
    allowed.push_back(std::make_unique<RawClient>(simulator->Address(), simulator->Port()));
    ASSERT_TRUE(allowed.back()->connected());
    ASSERT_TRUE(allowed.back()->Register()) << "connection " << i;
  }
  // At the limit a newcomer is served and the connection silent the longest makes room, so
  // that clients which stopped talking cannot lock the controller out.
  RawClient excess(simulator->Address(), simulator->Port());
  ASSERT_TRUE(excess.connected());
  EXPECT_TRUE(excess.Register());
  EXPECT_TRUE(allowed.front()->ClosedByServer());
  for (std::size_t i = 1; i < kLimit; ++i) EXPECT_TRUE(allowed[i]->Register()) << "connection " << i;
  EXPECT_EQ(simulator->GetCounters().connectionsOpen, kLimit);

  // A slot freed by a client that leaves is taken without closing anyone.
  allowed.pop_back();
  ASSERT_TRUE(simulator->WaitFor(
      [](const slcsim::Counters& c) { return c.connectionsOpen == kLimit - 1; }, kWaitMs));
  RawClient later(simulator->Address(), simulator->Port());
  ASSERT_TRUE(later.connected());
  EXPECT_TRUE(later.Register());
  EXPECT_EQ(simulator->GetCounters().connectionsEvicted, 1u);
}

}  // namespace
}  // namespace reliability
