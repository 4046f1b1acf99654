/*
 * Scans for devices with POSIX sockets, in one blocking call per scan. Each scan owns a UdpSocket,
 * sends the identity request with SendRequest and has Collect poll for answers until a deadline.
 * Answers gather in a map keyed by the sender's host-order address, which removes repeats and
 * leaves them in order for Sorted. The unicast scan collects briefly after each request and once
 * more for the full time-out at the end; the broadcast scan collects once, after all requests are
 * out.
 */
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <set>

#include "identity_scan.h"

namespace tabletool {
namespace {

using Clock = std::chrono::steady_clock;

// Larger than any identity answer: the name is at most 255 bytes.
constexpr std::size_t kLargestAnswer = 1500;

class UdpSocket {
 public:
  // The constructor cannot report failure, so a scan has to test fd() for a negative value before
  // using the socket, and read errno before another call changes it.
  UdpSocket() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
  ~UdpSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The request is built on the first call and shared by later ones. Both scans ignore the result:
// an address that could not be sent to simply yields no answer.
bool SendRequest(int fd, std::uint32_t address) {
  static const std::vector<std::uint8_t> request = ListIdentityRequest();
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kEtherNetIpPort);
  to.sin_addr.s_addr = htonl(address);
  return ::sendto(fd, request.data(), request.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to),
                  sizeof to) == static_cast<ssize_t>(request.size());
}

// Collects answers until the deadline. accept says whether an answer from an address counts.
template <typename Accept>
void Collect(int fd, Clock::time_point until, const Accept& accept,
             std::map<std::uint32_t, DeviceIdentity>& found, std::size_t& malformed) {
  std::uint8_t buffer[kLargestAnswer];
  for (;;) {
    // Rounding up avoids ending before the deadline when less than a millisecond is left. The
    // clamp below matters as well, because poll takes a negative time-out as waiting without
    // limit.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    pollfd entry{fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(std::max<std::int64_t>(left, 0)));
    // Going round the loop works out the time left again, so a signal does not lengthen the wait.
    if (ready < 0 && errno == EINTR) continue;
    // 0 means the deadline came with nothing waiting. Any other poll error also ends the
    // collecting, and the answers found so far are kept.
    if (ready <= 0) return;
    sockaddr_in from{};
    socklen_t size = sizeof from;
    // MSG_TRUNC makes n the datagram's real length: one of 2000 bytes gives 2000, above the 1500
    // of the buffer, and is counted as malformed without being decoded. MSG_DONTWAIT keeps the
    // call from blocking past the deadline if the datagram is gone.
    const ssize_t n = ::recvfrom(fd, buffer, sizeof buffer, MSG_TRUNC | MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &size);
    // An error here is a port-unreachable report for an address that has nothing listening.
    if (n < 0) continue;
    const std::uint32_t address = ntohl(from.sin_addr.s_addr);
    // Comes before decoding, so that an unasked sender or a repeat does not raise the malformed
    // count.
    if (!accept(address) || found.count(address) != 0) continue;
    const std::optional<DeviceIdentity> identity =
        static_cast<std::size_t>(n) <= sizeof buffer
            ? DecodeListIdentityReply(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)))
            : std::nullopt;
    if (!identity) {
      ++malformed;
      continue;
    }
    // Only a decoded answer claims the address; after a malformed one, a later answer can still
    // fill it.
    found[address] = *identity;
  }
}

DiscoveryResult Sorted(const std::map<std::uint32_t, DeviceIdentity>& found, std::size_t malformed) {
  DiscoveryResult result;
  for (const auto& [address, identity] : found) result.devices.push_back({address, identity});
  result.malformed = malformed;
  return result;
}

}  // namespace

DiscoveryResult ScanAddresses(const std::vector<std::uint32_t>& addresses, int timeoutMs) {
  UdpSocket socket;
  if (socket.fd() < 0) return DiscoveryResult{{}, 0, std::string("socket: ") + std::strerror(errno)};
  // A set makes the lookup cheap for each answer, even with tens of thousands of addresses.
  const std::set<std::uint32_t> asked(addresses.begin(), addresses.end());
  auto fromAsked = [&asked](std::uint32_t address) { return asked.count(address) != 0; };
  std::map<std::uint32_t, DeviceIdentity> found;
  std::size_t malformed = 0;
  // The deadlines form a fixed schedule from this moment: the third request's pause ends 12 ms
  // after it, however long the earlier ones took.
  auto next = Clock::now();
  for (std::uint32_t address : addresses) {
    SendRequest(socket.fd(), address);
    // The pause between requests is spent taking in the answers already there.
    next += std::chrono::microseconds(kDiscoveryPaceMicroseconds);
    Collect(socket.fd(), next, fromAsked, found, malformed);
  }
  Collect(socket.fd(), Clock::now() + std::chrono::milliseconds(timeoutMs), fromAsked, found, malformed);
  return Sorted(found, malformed);
}

DiscoveryResult ScanBroadcast(int timeoutMs) {
  UdpSocket socket;
  if (socket.fd() < 0) return DiscoveryResult{{}, 0, std::string("socket: ") + std::strerror(errno)};
  int on = 1;
  // Without this option, sendto refuses a broadcast address.
  if (::setsockopt(socket.fd(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
    return DiscoveryResult{{}, 0, std::string("broadcast: ") + std::strerror(errno)};
  }
  ifaddrs* interfaces = nullptr;
  if (::getifaddrs(&interfaces) != 0) {
    return DiscoveryResult{{}, 0, std::string("interfaces: ") + std::strerror(errno)};
  }
  std::set<std::uint32_t> broadcasts;
  for (const ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
    // An interface can be listed without an address, so the pointer is tested before its family is
    // read.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_BROADCAST) == 0) continue;
    if (entry->ifa_broadaddr == nullptr) continue;
    // The address is copied out, so the set stays valid after the list is freed. Interfaces with
    // the same broadcast address lead to one request.
    broadcasts.insert(ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_broadaddr)->sin_addr.s_addr));
  }
  ::freeifaddrs(interfaces);
  if (broadcasts.empty()) return DiscoveryResult{{}, 0, "no IPv4 interface with a broadcast address"};
  for (std::uint32_t address : broadcasts) SendRequest(socket.fd(), address);
  std::map<std::uint32_t, DeviceIdentity> found;
  std::size_t malformed = 0;
  Collect(socket.fd(), Clock::now() + std::chrono::milliseconds(timeoutMs),
          [](std::uint32_t) { return true; }, found, malformed);
  return Sorted(found, malformed);
}

}  // namespace tabletool
