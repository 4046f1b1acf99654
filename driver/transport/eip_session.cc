#include "transport/eip_session.h"

#include <chrono>
#include <cstring>
#include <utility>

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

bool EipSession::Fail(ExchangeFailure kind, std::uint32_t code, std::uint32_t expected) {
  lastFailure_ = FailureReason{kind, code, expected};
  return false;
}

bool EipSession::FailWithSocketError(ExchangeFailure kind) {
  return Fail(kind, static_cast<std::uint32_t>(platform::LastSocketError()));
}

void EipSession::FailedPartWay(std::uint32_t before, std::uint32_t whole) {
  FailureReason& why = lastFailure_;
  if (why.kind == ExchangeFailure::kNoReply) why = {ExchangeFailure::kReplyIncomplete, 0, 0};
  if (why.kind == ExchangeFailure::kReplyIncomplete ||
      why.kind == ExchangeFailure::kConnectionClosed) {
    why.code += before;
    why.expected = whole;
  }
}

int EipSession::Connect() {
  socket_ = platform::CreateTcpSocket();
  if (socket_ == platform::kNoSocket) {
    FailWithSocketError(ExchangeFailure::kNoSocket);
    return 1;
  }
  if (!platform::ConnectSocket(socket_, ipAddress_, kEtherNetIpPort, kConnectTimeoutMs)) {
    // Read before the close, which may set an error of its own.
    const int error = platform::LastSocketError();
    switch (platform::ClassifySocketError(error)) {
      case platform::SocketErrorKind::kRefused:
        Fail(ExchangeFailure::kConnectRefused);
        break;
      case platform::SocketErrorKind::kTimedOut:
        Fail(ExchangeFailure::kConnectTimedOut, 0, kConnectTimeoutMs);
        break;
      case platform::SocketErrorKind::kOther:
        Fail(ExchangeFailure::kConnectFailed, static_cast<std::uint32_t>(error));
        break;
    }
    platform::CloseSocket(socket_);
    socket_ = platform::kNoSocket;
    return 1;
  }
  // With the bound kept by the socket, a reception's wait and its receive are one call. A
  // platform that refuses it only costs the reception a poll before each receive.
  socketReceiveTimeoutMs_ =
      platform::SetReceiveTimeout(socket_, kReceiveTimeoutMs) ? kReceiveTimeoutMs : 0;
  return 0;
}

int EipSession::RegisterSession() {
  if (Register()) return 0;
  lastFailure_.registering = true;
  return 1;
}

bool EipSession::Register() {
  static constexpr std::uint8_t kNoHandle[enc::kSessionHandleSize] = {0, 0, 0, 0};
  std::uint8_t request[enc::kRegisterSessionSize];
  ByteWriter out(request, sizeof request);
  const ByteWriter::Reserved length = enc::WriteEncapsulationHeader(out, enc::kRegisterSession, kNoHandle);
  out.U16(enc::kProtocolVersion);
  out.U16(0);  // option flags
  out.PatchLength(length);
  if (!out.ok() || !SendRaw(request, out.size())) return false;

  std::uint8_t reply[enc::kRegisterSessionSize];
  const Clock::time_point receptionEnds = StartReception();
  if (!ReceiveExact(reply, enc::kRegisterSessionSize, kReceiveTimeoutMs, receptionEnds)) {
    return false;
  }
  if (const std::uint32_t status = GetU32(reply + enc::kStatusOffset); status != 0) {
    return Fail(ExchangeFailure::kRegistrationRefused, status);
  }
  std::memcpy(sessionHandle_, reply + enc::kSessionHandleOffset, enc::kSessionHandleSize);
  return true;
}

int EipSession::UnregisterSession() {
  // A connection that a failed reply or a failed reconnect closed, or one the platform reports
  // broken, carries no registration any more.
  if (socket_ == platform::kNoSocket || platform::PollNow(socket_).failed) {
    return Fail(ExchangeFailure::kNotConnected), 1;
  }
  std::uint8_t request[enc::kHeaderSize];
  ByteWriter out(request, sizeof request);
  const ByteWriter::Reserved length =
      enc::WriteEncapsulationHeader(out, enc::kUnRegisterSession, sessionHandle_);
  out.PatchLength(length);
  if (!out.ok() || !WriteMessage(request, out.size(), nullptr, 0)) return 1;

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
    if (left <= 0) return Fail(ExchangeFailure::kNotClosed, 0, kUnregisterDrainLimitMs), 1;
    const int waitMs = left < kReceiveTimeoutMs ? static_cast<int>(left) : kReceiveTimeoutMs;
    switch (platform::WaitReadable(socket_, waitMs)) {
      case platform::WaitResult::kReady:
        break;
      case platform::WaitResult::kTimedOut:
        return Fail(ExchangeFailure::kNotClosed, 0, kUnregisterDrainLimitMs), 1;
      case platform::WaitResult::kFailed:
        return FailWithSocketError(ExchangeFailure::kReceiveFailed), 1;
    }
    std::uint8_t discarded;
    const long received = platform::ReceiveSome(socket_, &discarded, 1);
    if (received == 0) return 0;
    if (received < 0) return FailWithSocketError(ExchangeFailure::kReceiveFailed), 1;
  }
}

int EipSession::Close() {
  // What was received over this connection and not read goes with it.
  input_.Clear();
  socketReceiveTimeoutMs_ = 0;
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
  const std::int32_t total = headSize + bodySize;
  std::int32_t sent = 0;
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
    if (taken <= 0) return FailWithSocketError(ExchangeFailure::kSendFailed);
    sent += static_cast<std::int32_t>(taken);
  }
  return true;
}

bool EipSession::Reconnect() {
  // RegisterSession writes through SendRaw, so a fresh connection that already fails the
  // readiness test would reconnect again from in here, without end against a controller that
  // misbehaves on every connection. One reconnect at a time: the inner one fails instead.
  if (reconnectDepth_ > 0) return Fail(ExchangeFailure::kReconnectNested);
  DepthGuard guard(reconnectDepth_);
  ++reconnects_;
  reconnectSucceeded_ = false;
  Close();
  if (Connect() != 0) return false;
  if (RegisterSession() != 0) {
    Close();
    return false;
  }
  reconnectSucceeded_ = true;
  return true;
}

bool EipSession::ReceiveExact(std::uint8_t* buffer, std::int32_t n, std::int32_t timeoutMs) {
  return ReceiveExact(buffer, n, timeoutMs, Clock::time_point::max());
}

bool EipSession::ReceiveFromConnection(std::uint8_t* buffer, std::int32_t n,
                                       std::int32_t timeoutMs, Clock::time_point receptionEnds) {
  if (n <= 0) return true;
  std::int32_t received = input_.Take(buffer, n);
  if (received < n && socket_ == platform::kNoSocket) return Fail(ExchangeFailure::kNotConnected);
  while (received < n) {
    const std::int32_t missing = n - received;
    // What the input buffer could not hold in one receive goes straight to its destination,
    // exactly counted, so nothing beyond it is taken; everything else comes in through the
    // buffer, with whatever follows it.
    if (missing >= InputBuffer::kCapacity) {
      const long got = ReceiveOnce(buffer + received, static_cast<std::size_t>(missing),
                                   timeoutMs, receptionEnds, received, n);
      if (got <= 0) return false;
      received += static_cast<std::int32_t>(got);
      continue;
    }
    const long got = ReceiveOnce(input_.Room(), InputBuffer::kCapacity, timeoutMs, receptionEnds,
                                 received, n);
    if (got <= 0) return false;
    input_.Commit(static_cast<std::int32_t>(got));
    received += input_.Take(buffer + received, missing);
  }
  return true;
}

long EipSession::ReceiveOnce(std::uint8_t* out, std::size_t size, std::int32_t timeoutMs,
                             Clock::time_point receptionEnds, std::int32_t received,
                             std::int32_t n) {
  // Nothing at all is no reply; some bytes and then nothing is a reply cut short.
  const auto silence = [&](std::int32_t waitedMs) {
    if (received == 0) {
      Fail(ExchangeFailure::kNoReply, 0, static_cast<std::uint32_t>(waitedMs));
    } else {
      Fail(ExchangeFailure::kReplyIncomplete, static_cast<std::uint32_t>(received),
           static_cast<std::uint32_t>(n));
    }
    return -1L;
  };
  const auto outcome = [&](long got) {
    if (got == 0) {
      Fail(ExchangeFailure::kConnectionClosed, static_cast<std::uint32_t>(received),
           static_cast<std::uint32_t>(n));
    } else if (got < 0) {
      FailWithSocketError(ExchangeFailure::kReceiveFailed);
    }
    return got;
  };
  // Set once a signal cut the receive's own wait short: the rest of that wait is then polled
  // for against this, so that signals can neither stretch a wait nor cut it short.
  Clock::time_point waitEnds = Clock::time_point::max();
  // The reception's first wait starts right after its bound was read off the clock, so it needs
  // no reading of its own.
  bool boundJustRead = std::exchange(receptionBoundJustRead_, false);
  for (;;) {
    // The last wait gets only what is left of the reception, so a controller that keeps a reply
    // coming piece by piece cannot stretch it past its bound.
    std::int32_t waitMs = timeoutMs;
    std::int32_t silentForMs = timeoutMs;
    Clock::time_point now{};
    if (!std::exchange(boundJustRead, false) &&
        (receptionEnds != Clock::time_point::max() || waitEnds != Clock::time_point::max())) {
      now = Clock::now();
      if (waitEnds != Clock::time_point::max()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(waitEnds - now).count();
        if (left <= 0) return silence(timeoutMs);
        if (left < waitMs) waitMs = static_cast<std::int32_t>(left);
      }
      if (receptionEnds != Clock::time_point::max()) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(receptionEnds - now).count();
        if (left <= 0) return silence(kReceptionLimitMs);
        if (left < waitMs) {
          waitMs = static_cast<std::int32_t>(left);
          silentForMs = kReceptionLimitMs;
        }
      }
    }
    // A wait of the length the socket's own receive time-out keeps is one call that returns as
    // soon as bytes are there; any other wait polls first.
    if (socketReceiveTimeoutMs_ > 0 && waitMs == socketReceiveTimeoutMs_) {
      const long got = platform::ReceiveWithTimeout(socket_, out, size);
      if (got == platform::kReceiveInterrupted) {
        if (now == Clock::time_point{}) now = Clock::now();
        waitEnds = now + std::chrono::milliseconds(waitMs);
        continue;
      }
      if (got == platform::kReceiveTimedOut) return silence(silentForMs);
      return outcome(got);
    }
    switch (platform::WaitReadable(socket_, waitMs)) {
      case platform::WaitResult::kReady:
        break;
      case platform::WaitResult::kTimedOut:
        return silence(silentForMs);
      case platform::WaitResult::kFailed:
        FailWithSocketError(ExchangeFailure::kReceiveFailed);
        return -1;
    }
    return outcome(platform::ReceiveSome(socket_, out, size));
  }
}

// The first wait of a reception takes the whole of a wait without asking the clock.
static_assert(kReceptionLimitMs >= kReceiveTimeoutMs);

EipSession::Clock::time_point EipSession::StartReception() {
  receptionBoundJustRead_ = true;
  return Clock::now() + std::chrono::milliseconds(kReceptionLimitMs);
}

bool EipSession::IsReadyToSend() {
  if (socket_ == platform::kNoSocket) return false;
  // Bytes taken from the connection but not read are its unread input all the same: the rest
  // of an abandoned reply, or one that nobody asked for.
  if (input_.Pending() > 0) return false;
  const platform::Readiness readiness = platform::PollNow(socket_);
  return readiness.writable && !readiness.readable && !readiness.failed;
}

}  // namespace quintrel
