#include "transport/eip_session.h"

#include <chrono>
#include <cstring>

#include "bytes/byte_order.h"
#include "transport/encapsulation_header.h"

namespace quintrel {
namespace enc = encapsulation;

namespace {

// Counts the reconnects in progress for as long as one runs.
class DepthGuard {
 public:
  explicit DepthGuard(int& depth) : depth_(depth) { ++depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
  ~DepthGuard() { --depth_; }

 private:
  int& depth_;
};

}  // namespace

EipSession::EipSession(std::uint32_t ipAddress) : ipAddress_(ipAddress) {}

EipSession::~EipSession() = default;

std::uint32_t EipSession::SessionHandle() const { return GetU32(sessionHandle_); }

int EipSession::Connect() {
  socket_ = platform::CreateTcpSocket();
  if (socket_ == platform::kNoSocket) return 1;
  if (!platform::ConnectSocket(socket_, ipAddress_, kEtherNetIpPort, kConnectTimeoutMs)) {
    platform::CloseSocket(socket_);
    socket_ = platform::kNoSocket;
    return 1;
  }
  return 0;
}

int EipSession::RegisterSession() {
  static constexpr std::uint8_t kNoHandle[enc::kSessionHandleSize] = {0, 0, 0, 0};
  std::uint8_t request[enc::kRegisterSessionSize];
  enc::PutEncapsulationHeader(request, enc::kRegisterSession,
                              enc::kRegisterSessionSize - enc::kHeaderSize, kNoHandle);
  PutU16(request + enc::kProtocolVersionOffset, enc::kProtocolVersion);
  PutU16(request + enc::kOptionFlagsOffset, 0);
  if (!SendRaw(request, enc::kRegisterSessionSize)) return 1;

  std::uint8_t reply[enc::kRegisterSessionSize];
  const Clock::time_point receptionEnds =
      Clock::now() + std::chrono::milliseconds(kReceptionLimitMs);
  if (!ReceiveExact(reply, enc::kRegisterSessionSize, kReceiveTimeoutMs, receptionEnds)) return 1;
  if (GetU32(reply + enc::kStatusOffset) != 0) return 1;
  std::memcpy(sessionHandle_, reply + enc::kSessionHandleOffset, enc::kSessionHandleSize);
  return 0;
}

int EipSession::UnregisterSession() {
  // A connection that a failed reply or a failed reconnect closed, or one the platform reports
  // broken, carries no registration any more.
  if (socket_ == platform::kNoSocket || platform::PollNow(socket_).failed) return 1;
  std::uint8_t request[enc::kHeaderSize];
  enc::PutEncapsulationHeader(request, enc::kUnRegisterSession, 0, sessionHandle_);
  if (!WriteMessage(request, enc::kHeaderSize, nullptr, 0)) return 1;

  // The controller answers UnRegisterSession by closing; whatever it still sends is dropped.
  // Each wait is bounded, and so is the drain as a whole: a controller that kept trickling bytes
  // would otherwise hold the host's thread in shut-down for ever. The last wait gets only what
  // is left of the drain, or a controller falling silent near its end would stretch it a second.
  const auto drainEnds =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kUnregisterDrainLimitMs);
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                          drainEnds - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return 1;
    const int waitMs = left < kReceiveTimeoutMs ? static_cast<int>(left) : kReceiveTimeoutMs;
    if (platform::WaitReadable(socket_, waitMs) != platform::WaitResult::kReady) return 1;
    std::uint8_t discarded;
    const long received = platform::ReceiveSome(socket_, &discarded, 1);
    if (received == 0) return 0;
    if (received < 0) return 1;
  }
}

int EipSession::Close() {
  if (socket_ == platform::kNoSocket) return platform::kSocketError;
  const int shutdownResult = platform::ShutdownSocket(socket_);
  const int closeResult = platform::CloseSocket(socket_);
  socket_ = platform::kNoSocket;
  return shutdownResult == 0 && closeResult == 0 ? 0 : platform::kSocketError;
}

bool EipSession::SendRaw(const std::uint8_t* bytes, std::int32_t n) {
  if (n < enc::kHeaderSize) {
    return SendMessage(nullptr, 0, bytes, n, false);
  }
  // The header is copied so that the handle can be set after a reconnect without writing into
  // the caller's bytes.
  std::uint8_t head[enc::kHeaderSize];
  std::memcpy(head, bytes, enc::kHeaderSize);
  const bool carriesHandle = GetU16(head + enc::kCommandOffset) != enc::kRegisterSession;
  return SendMessage(head, enc::kHeaderSize, bytes + enc::kHeaderSize, n - enc::kHeaderSize,
                     carriesHandle);
}

bool EipSession::SendMessage(std::uint8_t* head, std::int32_t headSize, const std::uint8_t* body,
                             std::int32_t bodySize, bool carriesHandle) {
  if (!IsReadyToSend() && !Reconnect()) return false;
  if (carriesHandle) {
    std::memcpy(head + enc::kSessionHandleOffset, sessionHandle_, enc::kSessionHandleSize);
  }
  return WriteMessage(head, headSize, body, bodySize);
}

bool EipSession::WriteMessage(const std::uint8_t* head, std::int32_t headSize,
                              const std::uint8_t* body, std::int32_t bodySize) {
  if (headSize < 0) headSize = 0;
  if (bodySize < 0) bodySize = 0;

  std::int32_t sent = 0;
  const std::int32_t total = headSize + bodySize;
  while (sent < total) {
    platform::ConstBytes parts[2];
    int partCount = 0;
    if (sent < headSize) {
      parts[partCount++] = {head + sent, static_cast<std::size_t>(headSize - sent)};
      if (bodySize > 0) parts[partCount++] = {body, static_cast<std::size_t>(bodySize)};
    } else {
      const std::int32_t bodySent = sent - headSize;
      parts[partCount++] = {body + bodySent, static_cast<std::size_t>(bodySize - bodySent)};
    }
    const long taken = platform::SendSome(socket_, parts, partCount);
    // A blocking send takes at least one byte or fails; 0 would loop for ever.
    if (taken <= 0) return false;
    sent += static_cast<std::int32_t>(taken);
  }
  return true;
}

bool EipSession::Reconnect() {
  // RegisterSession writes through SendRaw, so a fresh connection that already fails the
  // readiness test would reconnect again from in here, without end against a controller that
  // misbehaves on every connection. One reconnect at a time: the inner one fails instead.
  if (reconnectDepth_ > 0) return false;
  DepthGuard guard(reconnectDepth_);
  Close();
  if (Connect() != 0) return false;
  if (RegisterSession() != 0) {
    Close();
    return false;
  }
  return true;
}

bool EipSession::ReceiveExact(std::uint8_t* buffer, std::int32_t n, std::int32_t timeoutMs) {
  return ReceiveExact(buffer, n, timeoutMs, Clock::time_point::max());
}

bool EipSession::ReceiveExact(std::uint8_t* buffer, std::int32_t n, std::int32_t timeoutMs,
                              Clock::time_point receptionEnds) {
  if (n <= 0) return true;
  if (socket_ == platform::kNoSocket) return false;
  std::int32_t received = 0;
  while (received < n) {
    const std::size_t missing = static_cast<std::size_t>(n - received);
    // Bytes already there need no wait, and skipping it saves a system call: a reply's payload
    // arrives with its head, and a host polling many devices collects replies that came in
    // while it was sending to the others.
    long got = platform::ReceiveWaiting(socket_, buffer + received, missing);
    if (got == platform::kNothingWaiting) {
      // The last wait gets only what is left of the reception, so a controller that keeps a
      // reply coming piece by piece cannot stretch it past its bound.
      std::int32_t waitMs = timeoutMs;
      if (receptionEnds != Clock::time_point::max()) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(receptionEnds - Clock::now()).count();
        if (left <= 0) return false;
        if (left < waitMs) waitMs = static_cast<std::int32_t>(left);
      }
      if (platform::WaitReadable(socket_, waitMs) != platform::WaitResult::kReady) {
        return false;
      }
      got = platform::ReceiveSome(socket_, buffer + received, missing);
    }
    if (got <= 0) return false;
    received += static_cast<std::int32_t>(got);
  }
  return true;
}

bool EipSession::IsReadyToSend() {
  if (socket_ == platform::kNoSocket) return false;
  const platform::Readiness readiness = platform::PollNow(socket_);
  return readiness.writable && !readiness.readable && !readiness.failed;
}

}  // namespace quintrel
