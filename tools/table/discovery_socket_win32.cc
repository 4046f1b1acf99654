/*
 * Carries discovery datagrams over Winsock and works out each interface's broadcast address. Open
 * starts Winsock before it makes the socket, and the object it returns takes over both, so each
 * successful start is matched by one WSACleanup. Callers pass and receive addresses in host order.
 * A receive separates three outcomes beyond silence: a whole datagram, one too long for the
 * buffer, and noise to be skipped.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <vector>

#include "table/discovery_socket.h"

namespace tabletool {
namespace {

std::string Failure(const char* what) { return std::string(what) + ": error " + std::to_string(::WSAGetLastError()); }

// Holds the socket system for the length of one scan, and one UDP socket in it.
class Win32DiscoverySocket final : public DiscoverySocket {
 public:
  explicit Win32DiscoverySocket(SOCKET socket) : socket_(socket) {}
  // The socket has to be closed while Winsock is still running, so the cleanup that balances the
  // start in Open comes last.
  ~Win32DiscoverySocket() override {
    ::closesocket(socket_);
    ::WSACleanup();
  }
  Win32DiscoverySocket(const Win32DiscoverySocket&) = delete;
  Win32DiscoverySocket& operator=(const Win32DiscoverySocket&) = delete;

  bool EnableBroadcast(std::string& error) override {
    BOOL on = TRUE;
    if (::setsockopt(socket_, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on) == 0) {
      return true;
    }
    error = Failure("broadcast");
    return false;
  }

  void SendTo(std::uint32_t address, std::uint16_t port, std::span<const std::uint8_t> datagram) override {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(address);
    ::sendto(socket_, reinterpret_cast<const char*>(datagram.data()), static_cast<int>(datagram.size()), 0,
             reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }

  Received Receive(int waitMs, std::span<std::uint8_t> buffer) override {
    WSAPOLLFD entry{socket_, POLLRDNORM, 0};
    // Both a wait that ran out (0) and a failed poll (SOCKET_ERROR) give the empty result.
    if (::WSAPoll(&entry, 1, static_cast<INT>(waitMs)) <= 0) return {};
    sockaddr_in from{};
    int size = sizeof from;
    const int n = ::recvfrom(socket_, reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()), 0,
                             reinterpret_cast<sockaddr*>(&from), &size);
    // Read before the result is checked, because a datagram that is too long fails the call and
    // still needs its sender reported.
    const std::uint32_t sender = ntohl(from.sin_addr.s_addr);
    if (n >= 0) return {Received::kDatagram, sender, static_cast<std::size_t>(n)};
    // A datagram longer than the buffer; a port-unreachable report (WSAECONNRESET) is not one.
    if (::WSAGetLastError() == WSAEMSGSIZE) return {Received::kTooLong, sender, buffer.size()};
    return {Received::kNoise};
  }

 private:
  SOCKET socket_;
};

}  // namespace

std::unique_ptr<DiscoverySocket> DiscoverySocket::Open(std::string& error) {
  WSADATA data;
  // WSAStartup returns its error code directly, and WSAGetLastError cannot be relied on when the
  // start failed, so the message is a fixed text.
  if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) {
    error = "socket: the socket system did not start";
    return nullptr;
  }
  const SOCKET socket = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (socket == INVALID_SOCKET) {
    // The message is built before WSACleanup, which could replace the last error.
    error = Failure("socket");
    ::WSACleanup();
    return nullptr;
  }
  return std::make_unique<Win32DiscoverySocket>(socket);
}

std::set<std::uint32_t> InterfaceBroadcastAddresses(std::string& error) {
  std::set<std::uint32_t> broadcasts;
  // Each interface's broadcast address from its address and prefix length.
  ULONG size = 16 * 1024;
  std::vector<std::uint8_t> storage(size);
  auto* adapters = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(storage.data());
  const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  // When the buffer is too small, the call writes the size it needs into size, and the storage
  // grows to that.
  if (::GetAdaptersAddresses(AF_INET, flags, nullptr, adapters, &size) == ERROR_BUFFER_OVERFLOW) {
    storage.resize(size);
    // The resize may have moved the storage, so the old pointer must not be used again.
    adapters = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(storage.data());
  }
  if (::GetAdaptersAddresses(AF_INET, flags, nullptr, adapters, &size) != NO_ERROR) {
    error = "cannot list the network interfaces";
    return broadcasts;
  }
  for (const IP_ADAPTER_ADDRESSES* adapter = adapters; adapter != nullptr; adapter = adapter->Next) {
    if (adapter->OperStatus != IfOperStatusUp || adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK) continue;
    for (const IP_ADAPTER_UNICAST_ADDRESS* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
         unicast = unicast->Next) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(unicast->Address.lpSockaddr);
      const unsigned prefix = unicast->OnLinkPrefixLength;
      if (in->sin_family != AF_INET || prefix == 0 || prefix >= 31) continue;
      const std::uint32_t host = ntohl(in->sin_addr.s_addr);
      broadcasts.insert(host | (0xFFFFFFFFu >> prefix));
    }
  }
  return broadcasts;
}

}  // namespace tabletool
