// FloorClient is the least a client can do to complete one Execute PCCC transaction over a
// connected loopback socket: one blocking send of the request message and blocking receives
// until the reply announced by its encapsulation header is complete. It tests no readiness,
// sets no time-out and decodes nothing while it runs, so its rate is the best any driver could
// reach against the same controller on the same machine. Benchmark code only; one thread per
// client.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quintrel::bench {

class FloorClient {
 public:
  FloorClient() = default;
  FloorClient(const FloorClient&) = delete;
  FloorClient& operator=(const FloorClient&) = delete;
  FloorClient(FloorClient&& other) noexcept;
  FloorClient& operator=(FloorClient&& other) noexcept;
  ~FloorClient();

  // Opens TCP to ipAddress (host order) on port and registers an encapsulation session.
  bool Connect(std::uint32_t ipAddress, std::uint16_t port);
  // Frames payload (requestor ID and PCCC command, as a driver's request buffer holds it) as a
  // SendRRData / Execute PCCC message carrying this client's session handle.
  void SetPayload(const std::uint8_t* payload, std::size_t size);

  // One send of the whole message; false on a send error or a short send.
  bool Send();
  // Receives one whole reply into Reply(); false on error or end of data.
  bool Receive();
  // Send then Receive, kept out of line so that an instruction counter can single it out.
  bool Transact();
  // The same exchange with the system calls the driver makes around it: a readiness poll before
  // the send, a wait bounded to one second, then one receive that takes what has come (the
  // whole reply, as a rule). Its distance from Transact is what those calls cost, whoever
  // makes them; the driver's distance from it is what the driver's own code costs.
  bool TransactPolled();
  // The two halves of TransactPolled, for clients that keep many requests outstanding. With
  // tryFirst, as the driver does for an answer that has had time to come, a receive that never
  // waits comes first and the wait only when it finds nothing.
  bool SendPolled();
  bool ReceivePolled(bool tryFirst = false);
  // TransactPolled with the wait left to a receive time-out on the socket (SO_RCVTIMEO): one
  // call fewer that keeps every wait bounded and every byte the same.
  // REQUIRES: EnableReceiveTimeout() succeeded.
  bool TransactTimed();
  bool EnableReceiveTimeout();

  const std::vector<std::uint8_t>& Message() const { return message_; }
  const std::uint8_t* Reply() const { return reply_; }
  std::size_t ReplySize() const { return replySize_; }
  // The PCCC reply (requestor ID onward) of the last reply, or an empty range before one.
  const std::uint8_t* ReplyPayload() const;
  std::size_t ReplyPayloadSize() const;

 private:
  void CloseSocket();

  int fd_ = -1;
  std::uint8_t sessionHandle_[4] = {0, 0, 0, 0};
  std::vector<std::uint8_t> message_;
  // Replies to the requests of a link are tens of bytes; anything longer is not ours.
  static constexpr std::size_t kReplyCapacity = 512;
  std::uint8_t reply_[kReplyCapacity] = {};
  std::size_t replySize_ = 0;
};

}  // namespace quintrel::bench
