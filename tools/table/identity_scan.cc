/*
 * Runs an identity scan over a DiscoverySocket, free of system calls of its own. Both scans open a
 * socket, send the request and let Collect gather answers into an Answers, which Sorted turns into
 * the result. The unicast scan alternates between sending and collecting and accepts only
 * addresses it asked; the broadcast scan sends everything first and accepts any sender. A scan
 * that cannot start returns through Failed with no devices.
 */
#include "table/identity_scan.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

#include "table/discovery_socket.h"

namespace tabletool {
namespace {

using Clock = std::chrono::steady_clock;

// Larger than any identity answer: the name is at most 255 bytes.
constexpr std::size_t kLargestAnswer = 1500;

struct Answers {
  std::map<std::uint32_t, DeviceIdentity> found;
  std::size_t malformed = 0;
};

// Collects answers until the deadline. accept says whether an answer from an address counts;
// the first answer from an address is the one kept.
template <typename Accept>
void Collect(DiscoverySocket& socket, Clock::time_point until, const Accept& accept, Answers& answers) {
  std::uint8_t buffer[kLargestAnswer];
  for (;;) {
    // Rounded up, so that a remainder of 300 microseconds waits 1 ms instead of ending the wait
    // early. Once the deadline has passed, the wait is held at 0, which still takes in datagrams
    // already queued.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    const DiscoverySocket::Received received =
        socket.Receive(static_cast<int>(std::max<std::int64_t>(left, 0)), buffer);
    if (received.kind == DiscoverySocket::Received::kNothing) return;
    if (received.kind == DiscoverySocket::Received::kNoise) continue;
    // Tested before decoding, so strangers and repeated answers never count as malformed.
    if (!accept(received.from) || answers.found.count(received.from) != 0) continue;
    // After kTooLong the buffer holds only the start of the datagram, so it is counted as
    // malformed without being decoded.
    const std::optional<DeviceIdentity> identity =
        received.kind == DiscoverySocket::Received::kDatagram
            ? DecodeListIdentityReply(std::span<const std::uint8_t>(buffer, received.size))
            : std::nullopt;
    // The address stays out of found, so a later good answer from it can still be kept.
    if (!identity) {
      ++answers.malformed;
      continue;
    }
    answers.found[received.from] = *identity;
  }
}

DiscoveryResult Sorted(const Answers& answers) {
  DiscoveryResult result;
  // The map iterates by ascending key, which gives the order by address.
  for (const auto& [address, identity] : answers.found) result.devices.push_back({address, identity});
  result.malformed = answers.malformed;
  return result;
}

DiscoveryResult Failed(std::string error) { return DiscoveryResult{{}, 0, std::move(error)}; }

const std::vector<std::uint8_t>& Request() {
  static const std::vector<std::uint8_t> request = ListIdentityRequest();
  return request;
}

}  // namespace

DiscoveryResult ScanAddresses(const std::vector<std::uint32_t>& addresses, int timeoutMs) {
  std::string error;
  const std::unique_ptr<DiscoverySocket> socket = DiscoverySocket::Open(error);
  if (socket == nullptr) return Failed(error);
  const std::set<std::uint32_t> asked(addresses.begin(), addresses.end());
  auto fromAsked = [&asked](std::uint32_t address) { return asked.count(address) != 0; };
  Answers answers;
  // Each deadline is computed from the previous deadline and not from the current time, so a
  // Collect that ends late does not slow the whole scan. At 4000 microseconds a step, 250
  // addresses take 1 second.
  auto next = Clock::now();
  for (std::uint32_t address : addresses) {
    socket->SendTo(address, kEtherNetIpPort, Request());
    // The pause between requests is spent taking in the answers already there.
    next += std::chrono::microseconds(kDiscoveryPaceMicroseconds);
    Collect(*socket, next, fromAsked, answers);
  }
  Collect(*socket, Clock::now() + std::chrono::milliseconds(timeoutMs), fromAsked, answers);
  return Sorted(answers);
}

DiscoveryResult ScanBroadcast(int timeoutMs) {
  std::string error;
  const std::unique_ptr<DiscoverySocket> socket = DiscoverySocket::Open(error);
  if (socket == nullptr) return Failed(error);
  // Has to precede the sends: the system refuses a broadcast datagram without this option, and
  // SendTo would not report that.
  if (!socket->EnableBroadcast(error)) return Failed(error);
  const std::set<std::uint32_t> broadcasts = InterfaceBroadcastAddresses(error);
  // The error is checked before the empty set, since a failed listing returns an empty set too and
  // would otherwise get the wrong message.
  if (!error.empty()) return Failed(error);
  if (broadcasts.empty()) return Failed("no IPv4 interface with a broadcast address");
  for (std::uint32_t address : broadcasts) socket->SendTo(address, kEtherNetIpPort, Request());
  Answers answers;
  Collect(*socket, Clock::now() + std::chrono::milliseconds(timeoutMs),
          [](std::uint32_t) { return true; }, answers);
  return Sorted(answers);
}

}  // namespace tabletool
