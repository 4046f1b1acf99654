/*
 * Scans for devices with Winsock, in one blocking call per scan. A UdpSocket holds both Winsock
 * and the socket until the scan returns. SendRequest sends the identity request to one address,
 * and Collect polls until a deadline, filling a map by sender address and a count of malformed
 * answers that the scan passes to each call. Sorted then turns the two into the result. The
 * broadcast scan first works out its targets from the addresses and prefix lengths of the
 * adapters.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <vector>

#include "identity_scan.h"

namespace tabletool {
namespace {

using Clock = std::chrono::steady_clock;

// An identity answer fits easily, since its name length is a single byte and so at most 255. A
// longer datagram makes recvfrom fail with WSAEMSGSIZE.
constexpr std::size_t kLargestAnswer = 1500;

// The socket system for the length of one scan, and one UDP socket in it.
class UdpSocket {
 public:
  // Either step can fail without an exception; ok() is then false, because socket_ keeps or
  // receives INVALID_SOCKET.
  UdpSocket() {
    WSADATA data;
    started_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    if (started_) socket_ = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  }
  // Undoes only what succeeded, and closes the socket before Winsock is shut down.
  ~UdpSocket() {
    if (socket_ != INVALID_SOCKET) ::closesocket(socket_);
    if (started_) ::WSACleanup();
  }
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;
  bool ok() const { return socket_ != INVALID_SOCKET; }
  SOCKET get() const { return socket_; }

 private:
  bool started_ = false;
  SOCKET socket_ = INVALID_SOCKET;
};

std::string LastError(const char* what) { return std::string(what) + ": error " + std::to_string(::WSAGetLastError()); }

// The result of sendto is dropped, so a failed send looks the same as a device that does not
// answer.
void SendRequest(SOCKET socket, std::uint32_t address) {
  static const std::vector<std::uint8_t> request = ListIdentityRequest();
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kEtherNetIpPort);
  to.sin_addr.s_addr = htonl(address);
  ::sendto(socket, reinterpret_cast<const char*>(request.data()), static_cast<int>(request.size()), 0,
           reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// Collects answers until the deadline, keeping the first good one from each accepted address. It
// adds to found and malformed and does not reset them, so that repeated calls in one scan build on
// each other.
template <typename Accept>
void Collect(SOCKET socket, Clock::time_point until, const Accept& accept,
             std::map<std::uint32_t, DeviceIdentity>& found, std::size_t& malformed) {
  std::uint8_t buffer[kLargestAnswer];
  for (;;) {
    // Rounded up to whole milliseconds, so a short remainder is waited out instead of becoming 0.
    // After the deadline the value is negative and is raised to 0 below, since WSAPoll would take
    // a negative one as waiting without limit.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    WSAPOLLFD entry{socket, POLLRDNORM, 0};
    const int ready = ::WSAPoll(&entry, 1, static_cast<INT>(std::max<std::int64_t>(left, 0)));
    // Ends on a wait that ran out and on a poll error alike; what was found so far stays.
    if (ready <= 0) return;
    sockaddr_in from{};
    int size = sizeof from;
    const int n = ::recvfrom(socket, reinterpret_cast<char*>(buffer), sizeof buffer, 0,
                             reinterpret_cast<sockaddr*>(&from), &size);
    // Taken before the error check, because a datagram that is too long is counted by its sender
    // too.
    const std::uint32_t address = ntohl(from.sin_addr.s_addr);
    if (n < 0) {
      // A datagram longer than any answer; a port-unreachable report (WSAECONNRESET) is not one.
      if (::WSAGetLastError() == WSAEMSGSIZE && accept(address) && found.count(address) == 0) ++malformed;
      continue;
    }
    // Strangers and repeats are dropped before decoding, so they do not count as malformed.
    if (!accept(address) || found.count(address) != 0) continue;
    const std::optional<DeviceIdentity> identity =
        DecodeListIdentityReply(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)));
    if (!identity) {
      ++malformed;
      continue;
    }
    found[address] = *identity;
  }
}

DiscoveryResult Sorted(const std::map<std::uint32_t, DeviceIdentity>& found, std::size_t malformed) {
  DiscoveryResult result;
  // Map order is ascending by address, so no sort is needed.
  for (const auto& [address, identity] : found) result.devices.push_back({address, identity});
  result.malformed = malformed;
  return result;
}

}  // namespace

DiscoveryResult ScanAddresses(const std::vector<std::uint32_t>& addresses, int timeoutMs) {
  UdpSocket socket;
  if (!socket.ok()) return DiscoveryResult{{}, 0, LastError("socket")};
  const std::set<std::uint32_t> asked(addresses.begin(), addresses.end());
  auto fromAsked = [&asked](std::uint32_t address) { return asked.count(address) != 0; };
  std::map<std::uint32_t, DeviceIdentity> found;
  std::size_t malformed = 0;
  // Advancing this deadline by a fixed step, and not restarting from the current time, keeps the
  // pace even when one Collect overruns: after 50 addresses it stands 200 ms past the start.
  auto next = Clock::now();
  for (std::uint32_t address : addresses) {
    SendRequest(socket.get(), address);
    next += std::chrono::microseconds(kDiscoveryPaceMicroseconds);
    Collect(socket.get(), next, fromAsked, found, malformed);
  }
  // Devices asked last get the full time-out here; the pause after their request was only 4 ms.
  Collect(socket.get(), Clock::now() + std::chrono::milliseconds(timeoutMs), fromAsked, found, malformed);
  return Sorted(found, malformed);
}

DiscoveryResult ScanBroadcast(int timeoutMs) {
  UdpSocket socket;
  if (!socket.ok()) return DiscoveryResult{{}, 0, LastError("socket")};
  BOOL on = TRUE;
  // Must be set before the sends below, as Winsock refuses broadcast addresses without it.
  if (::setsockopt(socket.get(), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on) != 0) {
    return DiscoveryResult{{}, 0, LastError("broadcast")};
  }
  // Each interface's broadcast address from its address and prefix length.
  ULONG size = 16 * 1024;
  std::vector<std::uint8_t> storage(size);
  auto* adapters = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(storage.data());
  const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  // If 16 KB is not enough, size comes back as the number of bytes needed.
  if (::GetAdaptersAddresses(AF_INET, flags, nullptr, adapters, &size) == ERROR_BUFFER_OVERFLOW) {
    storage.resize(size);
    // Taken anew because the resize may have moved the bytes.
    adapters = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(storage.data());
  }
  // Runs in both cases: it fills the enlarged buffer, or fills the first one again. A failure here
  // ends the scan.
  if (::GetAdaptersAddresses(AF_INET, flags, nullptr, adapters, &size) != NO_ERROR) {
    return DiscoveryResult{{}, 0, "cannot list the network interfaces"};
  }
  std::set<std::uint32_t> broadcasts;
  for (const IP_ADAPTER_ADDRESSES* adapter = adapters; adapter != nullptr; adapter = adapter->Next) {
    if (adapter->OperStatus != IfOperStatusUp || adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK) continue;
    for (const IP_ADAPTER_UNICAST_ADDRESS* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
         unicast = unicast->Next) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(unicast->Address.lpSockaddr);
      const unsigned prefix = unicast->OnLinkPrefixLength;
      // Prefixes 31 and 32 leave no broadcast address, and 0 would turn any host into
      // 255.255.255.255.
      if (in->sin_family != AF_INET || prefix == 0 || prefix >= 31) continue;
      const std::uint32_t host = ntohl(in->sin_addr.s_addr);
      broadcasts.insert(host | (0xFFFFFFFFu >> prefix));
    }
  }
  if (broadcasts.empty()) return DiscoveryResult{{}, 0, "no IPv4 interface with a broadcast address"};
  for (std::uint32_t address : broadcasts) SendRequest(socket.get(), address);
  // Devices answer from their own addresses and not from the broadcast address asked, so the
  // collecting below accepts any sender.
  std::map<std::uint32_t, DeviceIdentity> found;
  std::size_t malformed = 0;
  Collect(socket.get(), Clock::now() + std::chrono::milliseconds(timeoutMs),
          [](std::uint32_t) { return true; }, found, malformed);
  return Sorted(found, malformed);
}

}  // namespace tabletool
