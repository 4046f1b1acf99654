// What the simulator knows about one client connection: bytes received and not yet answered,
// replies waiting for their moment (faults delay, split and cut them), and the encapsulation
// session. The event loop owns each Connection and its socket and hands it to a
// ConnectionHandler on its own thread; nothing here touches the operating system.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

#include "slcsim/request_parser.h"

namespace slcsim {

using Clock = std::chrono::steady_clock;

// Bytes to write no earlier than due; with closeAfter the connection is closed once they are
// written (an empty chunk with closeAfter just closes).
struct OutChunk {
  std::vector<std::uint8_t> bytes;
  Clock::time_point due;
  bool closeAfter = false;
};

struct Connection {
  std::uint64_t id = 0;
  std::uint32_t localAddress = 0;  // host order: which simulated controller was reached
  std::uint16_t localPort = 0;
  std::vector<std::uint8_t> input;
  std::deque<OutChunk> output;
  std::size_t frontWritten = 0;  // bytes of output.front() already written
  Clock::time_point lastDue{};   // replies keep their order however they are delayed
  ConnectionSession session;
  std::size_t discard = 0;       // bytes still to skip of a message too long to accept
  bool ignoreInput = false;      // closing, or silent after UnRegisterSession
  std::uint32_t sendRRDataCount = 0;
};

enum class CloseReason {
  kPeer,            // the client left, or its connection failed
  kAsked,           // a reply queued with closeAfter went out
  kIdle,            // silent for longer than the inactivity time-out
  kMessageTimeout,  // a message started and was not finished in time
  kEvicted,         // silent the longest when a new client came and no room was left
  kStopped,         // the simulator stopped or dropped its connections
};

// Called on the event loop's thread.
class ConnectionHandler {
 public:
  virtual ~ConnectionHandler() = default;
  virtual void OnAccepted(Connection& connection) = 0;
  // New bytes are in connection.input: consume every whole message, queue replies. What is left
  // must be less than one whole message, so that input stays within the loop's bound.
  virtual void OnInput(Connection& connection, Clock::time_point now) = 0;
  virtual void OnClosed(Connection& connection, CloseReason reason) = 0;
  // One datagram received on a UDP socket bound to localAddress:localPort; the answer, if any,
  // goes back to its sender. No connection, no session: only requests that need none.
  virtual std::vector<std::uint8_t> OnDatagram(std::span<const std::uint8_t> message,
                                               std::uint32_t localAddress, std::uint16_t localPort,
                                               std::uint32_t fromAddress) {
    (void)message, (void)localAddress, (void)localPort, (void)fromAddress;
    return {};
  }
  // Something about the loop as a whole that whoever runs the simulator should hear about once.
  virtual void OnNotice(const std::string& text) = 0;
};

}  // namespace slcsim
