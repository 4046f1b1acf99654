// The one UDP socket a discovery scan uses, over the platform's sockets. The scan's logic (pacing,
// which answers count, decoding) is the same everywhere and lives in identity_scan.cc; only this
// socket and the list of broadcast addresses differ between platforms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string>

namespace tabletool {

class DiscoverySocket {
 public:
  // Nothing, or a socket that failed to open with error saying why.
  static std::unique_ptr<DiscoverySocket> Open(std::string& error);
  virtual ~DiscoverySocket() = default;

  virtual bool EnableBroadcast(std::string& error) = 0;
  // A datagram that cannot go out is an address nobody answers from; the scan needs no report.
  virtual void SendTo(std::uint32_t address, std::uint16_t port, std::span<const std::uint8_t> datagram) = 0;

  struct Received {
    enum Kind {
      kNothing,    // the wait ended with nothing there
      kNoise,      // not an answer: a port-unreachable report for an address nobody listens on
      kDatagram,   // size bytes of buffer hold a datagram from `from`
      kTooLong,    // a datagram from `from` larger than the buffer, so not an identity answer
    };
    Kind kind = kNothing;
    std::uint32_t from = 0;  // host order
    std::size_t size = 0;
  };
  // Waits at most waitMs for one datagram.
  virtual Received Receive(int waitMs, std::span<std::uint8_t> buffer) = 0;
};

// The broadcast address of every IPv4 interface that is up and has one; empty with error set when
// the interfaces cannot be listed.
std::set<std::uint32_t> InterfaceBroadcastAddresses(std::string& error);

}  // namespace tabletool
