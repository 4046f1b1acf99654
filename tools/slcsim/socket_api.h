// The handful of operating-system calls the simulator's event loop makes, behind one interface:
// the loop's rules (fair reading, time-outs, limits) are then the same on every platform, and a
// harness can drive the whole simulator through a scripted stand-in without a network.
// Handles are the platform's socket descriptors; the loop never looks inside them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace slcsim {

using SocketHandle = std::intptr_t;
inline constexpr SocketHandle kNoSocket = -1;

enum class IoStatus {
  kDone,        // IoResult::bytes moved (at least one)
  kWouldBlock,  // nothing to move now
  kClosed,      // the peer ended the connection, or the connection failed
};

struct IoResult {
  IoStatus status = IoStatus::kWouldBlock;
  std::size_t bytes = 0;
};

enum class AcceptStatus {
  kAccepted,
  kNothing,           // nobody waiting, or a client that left before it was taken
  kOutOfDescriptors,  // the process or the system has no descriptor to give
};

struct Accepted {
  AcceptStatus status = AcceptStatus::kNothing;
  SocketHandle handle = kNoSocket;
};

// One handle to wait on and what to wait for; Wait fills in what happened.
struct WaitEntry {
  SocketHandle handle = kNoSocket;
  bool wantRead = false;
  bool wantWrite = false;
  bool readable = false;  // also set on end of data and on errors, so that a read finds out
  bool writable = false;
};

class SocketApi {
 public:
  virtual ~SocketApi() = default;

  // Raises the limit on open descriptors as far as the process may, and returns it (0 when the
  // platform has none worth stating).
  virtual std::size_t RaiseDescriptorLimit() = 0;

  // A listening TCP socket on address:port (host order; port 0 for any), non-blocking. On
  // failure kNoSocket, with the reason in error.
  virtual SocketHandle Listen(std::uint32_t address, std::uint16_t port, std::uint16_t& boundPort,
                              std::string& error) = 0;
  // A connected client of listener, non-blocking, with small writes sent at once.
  virtual Accepted Accept(SocketHandle listener) = 0;
  virtual IoResult Receive(SocketHandle handle, std::span<std::uint8_t> into) = 0;
  virtual IoResult Send(SocketHandle handle, std::span<const std::uint8_t> bytes) = 0;
  virtual void Close(SocketHandle handle) = 0;

  // UDP, for the ListIdentity requests a network browser sends. A stand-in without datagrams
  // keeps the defaults, and the simulator then answers over TCP only.
  virtual bool SupportsDatagrams() const { return false; }
  // A UDP socket bound to address:port (host order), non-blocking; kNoSocket with the reason in
  // error when it cannot be bound.
  virtual SocketHandle OpenDatagram(std::uint32_t address, std::uint16_t port, std::string& error) {
    (void)address;
    (void)port;
    error = "no datagrams";
    return kNoSocket;
  }
  // One datagram (cut to into's size) and where it came from (host order).
  virtual IoResult ReceiveFrom(SocketHandle handle, std::span<std::uint8_t> into,
                               std::uint32_t& fromAddress, std::uint16_t& fromPort) {
    (void)handle, (void)into, (void)fromAddress, (void)fromPort;
    return {};
  }
  // Sends one datagram; a datagram that cannot go now is dropped, as the network may drop it.
  virtual void SendTo(SocketHandle handle, std::span<const std::uint8_t> bytes,
                      std::uint32_t toAddress, std::uint16_t toPort) {
    (void)handle, (void)bytes, (void)toAddress, (void)toPort;
  }

  // What Wait needs to be interrupted from another thread. False with the reason in error.
  virtual bool OpenWaker(std::string& error) = 0;
  virtual void CloseWaker() = 0;
  // Waits until an entry is ready, timeoutMs passes (-1: no limit) or Interrupt is called.
  // False when waiting itself failed.
  virtual bool Wait(std::vector<WaitEntry>& entries, int timeoutMs) = 0;
  // Any thread: makes the current or the next Wait return.
  virtual void Interrupt() = 0;
};

// The running system's sockets.
std::shared_ptr<SocketApi> SystemSockets();

}  // namespace slcsim
