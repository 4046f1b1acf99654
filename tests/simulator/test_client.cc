/*
 * Drives one TCP socket byte by byte, so that a test decides what goes out and sees what comes
 * back. Connect comes first, as the other calls use the descriptor it stores. Receive loops over
 * Readable and recv, and ReceiveMessage and Register build on it. Calls that loop turn their
 * time-out into one deadline, so bytes that trickle in cannot stretch the total wait.
 */
#include "simulator/test_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace slcsim::test {
namespace {

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // Clamped because poll takes a negative time-out as waiting forever; with 0 it still reports
  // data already there.
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

TestClient::~TestClient() {
  if (fd_ >= 0) ::close(fd_);
}

bool TestClient::Connect(std::uint32_t address, std::uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  peer.sin_addr.s_addr = htonl(address);
  return ::connect(fd_, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0;
}

bool TestClient::Send(const Bytes& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // Without MSG_NOSIGNAL, sending to a closed connection would raise SIGPIPE and end the test
    // program.
    ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

std::size_t TestClient::Flood(const Bytes& message, std::size_t maxBytes) {
  std::size_t copies = 0;
  std::size_t partial = 0;  // bytes of the current copy already sent
  for (std::size_t total = 0; total < maxBytes;) {
    // Resumes inside a copy cut short: if 10 of 24 bytes went out, the next send starts at byte
    // 10, so the stream stays correctly framed.
    ssize_t n = ::send(fd_, message.data() + partial, message.size() - partial,
                       MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    total += static_cast<std::size_t>(n);
    partial += static_cast<std::size_t>(n);
    if (partial == message.size()) {
      ++copies;
      partial = 0;
    }
  }
  return copies;
}

bool TestClient::Readable(int timeoutMs) {
  pollfd entry{fd_, POLLIN, 0};
  int result;
  do {
    result = ::poll(&entry, 1, timeoutMs);
  } while (result < 0 && errno == EINTR);
  // End of data and socket errors count as well; the following recv tells them apart.
  return result > 0;
}

std::optional<Bytes> TestClient::Receive(std::size_t n, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  Bytes bytes(n);
  std::size_t received = 0;
  // With n 0 this returns empty at once, which ReceiveMessage relies on for replies that are only
  // a head.
  while (received < n) {
    if (!Readable(MsLeft(deadline))) return std::nullopt;
    ssize_t got = ::recv(fd_, bytes.data() + received, n - received, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    received += static_cast<std::size_t>(got);
  }
  return bytes;
}

Bytes TestClient::ReceiveSome(int timeoutMs) {
  Bytes bytes(4096);
  if (!Readable(timeoutMs)) return {};
  ssize_t got = ::recv(fd_, bytes.data(), bytes.size(), 0);
  bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return bytes;
}

std::optional<Bytes> TestClient::ReceiveMessage(int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  auto header = Receive(24, timeoutMs);
  if (!header) return std::nullopt;
  const std::size_t length = quintrel::GetU16(header->data() + 2);
  auto data = Receive(length, MsLeft(deadline));
  if (!data) return std::nullopt;
  header->insert(header->end(), data->begin(), data->end());
  return header;
}

bool TestClient::WaitClosed(int timeoutMs, Bytes* drained) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (!Readable(MsLeft(deadline))) return false;
    std::uint8_t buffer[256];
    ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got == 0) return true;
    // A reset is a close too; it can come when the peer closes with unread data.
    if (got < 0) return errno == ECONNRESET;
    if (drained != nullptr) drained->insert(drained->end(), buffer, buffer + got);
  }
}

std::optional<std::uint32_t> TestClient::Register(int timeoutMs) {
  if (!Send(test_support::RegisterSession())) return std::nullopt;
  auto reply = Receive(28, timeoutMs);
  // A reply shorter than 28 bytes gives nullopt, just like a non-zero status.
  if (!reply || quintrel::GetU32(reply->data() + 8) != 0) return std::nullopt;
  return quintrel::GetU32(reply->data() + 4);
}

}  // namespace slcsim::test
