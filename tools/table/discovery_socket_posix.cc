/*
 * Carries discovery datagrams over an IPv4 UDP socket with poll and recvfrom, and lists the
 * broadcast addresses of the interfaces. Open makes the descriptor and hands it to a
 * PosixDiscoverySocket, which owns it until destruction. EnableBroadcast has to succeed before
 * SendTo is given a broadcast address. Callers deal in host-order addresses and ports; the swap to
 * and from network order happens here, next to the system calls.
 */
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "table/discovery_socket.h"

namespace tabletool {
namespace {

std::string Failure(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

class PosixDiscoverySocket final : public DiscoverySocket {
 public:
  explicit PosixDiscoverySocket(int fd) : fd_(fd) {}
  ~PosixDiscoverySocket() override { ::close(fd_); }
  PosixDiscoverySocket(const PosixDiscoverySocket&) = delete;
  PosixDiscoverySocket& operator=(const PosixDiscoverySocket&) = delete;

  bool EnableBroadcast(std::string& error) override {
    int on = 1;
    if (::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0) return true;
    error = Failure("broadcast");
    return false;
  }

  void SendTo(std::uint32_t address, std::uint16_t port, std::span<const std::uint8_t> datagram) override {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(address);
    ::sendto(fd_, datagram.data(), datagram.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }

  Received Receive(int waitMs, std::span<std::uint8_t> buffer) override {
    pollfd entry{fd_, POLLIN, 0};
    int ready;
    // A signal makes poll fail with EINTR. Without the retry, that would come back as an empty
    // Received, the same as a wait that ran out.
    do {
      ready = ::poll(&entry, 1, waitMs);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return {};
    sockaddr_in from{};
    socklen_t size = sizeof from;
    // MSG_TRUNC gives a longer datagram's whole length, so one that does not fit is known as such.
    const ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), MSG_TRUNC | MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &size);
    // MSG_DONTWAIT keeps this from blocking if the datagram poll announced is gone by now. That
    // case and a pending socket error both become kNoise, so the caller can go on waiting.
    if (n < 0) return {Received::kNoise};
    const auto length = static_cast<std::size_t>(n);
    return {length <= buffer.size() ? Received::kDatagram : Received::kTooLong, ntohl(from.sin_addr.s_addr),
            length};
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<DiscoverySocket> DiscoverySocket::Open(std::string& error) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = Failure("socket");
    return nullptr;
  }
  return std::make_unique<PosixDiscoverySocket>(fd);
}

std::set<std::uint32_t> InterfaceBroadcastAddresses(std::string& error) {
  std::set<std::uint32_t> broadcasts;
  ifaddrs* interfaces = nullptr;
  if (::getifaddrs(&interfaces) != 0) {
    // An error comes with an empty set; an empty set without an error means that no interface
    // qualified.
    error = Failure("interfaces");
    return broadcasts;
  }
  for (const ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_BROADCAST) == 0) continue;
    if (entry->ifa_broadaddr == nullptr) continue;
    // The set merges interfaces that share a broadcast address, so that each address is listed
    // once.
    broadcasts.insert(ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_broadaddr)->sin_addr.s_addr));
  }
  ::freeifaddrs(interfaces);
  return broadcasts;
}

}  // namespace tabletool
