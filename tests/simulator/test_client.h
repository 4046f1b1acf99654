// A bare EtherNet/IP client over a real loopback socket for the simulator's tests: it sends
// exactly the bytes it is given and reports exactly what came back, with every wait bounded.
#pragma once

#include <cstdint>
#include <optional>

#include "support/frames.h"

namespace slcsim::test {

using test_support::Bytes;

class TestClient {
 public:
  TestClient() = default;
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;
  ~TestClient();

  bool Connect(std::uint32_t address, std::uint16_t port);
  bool Send(const Bytes& bytes);
  // Sends copies of message without ever waiting, until the connection takes no more or
  // maxBytes went out; returns the number of whole copies sent.
  std::size_t Flood(const Bytes& message, std::size_t maxBytes);
  // Exactly n bytes, or nullopt when they do not all arrive within timeoutMs in total.
  std::optional<Bytes> Receive(std::size_t n, int timeoutMs);
  // Whatever one receive returns once data is there (empty on time-out or end of data).
  Bytes ReceiveSome(int timeoutMs);
  // One whole encapsulation message (header, then as many bytes as its length says).
  std::optional<Bytes> ReceiveMessage(int timeoutMs);
  // True when the peer closes within timeoutMs; bytes arriving before that are returned in
  // drained when given.
  bool WaitClosed(int timeoutMs, Bytes* drained = nullptr);
  // True when something (data or end of data) is waiting to be read within timeoutMs.
  bool Readable(int timeoutMs);

  // RegisterSession; the handle, or nullopt when refused or not answered.
  std::optional<std::uint32_t> Register(int timeoutMs = 5000);

 private:
  int fd_ = -1;
};

}  // namespace slcsim::test
