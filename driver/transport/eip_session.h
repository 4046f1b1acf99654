// EipSession is one TCP connection to a controller's EtherNet/IP port with one registered
// encapsulation session. Before every message it writes it checks that the connection is still
// usable and, when it is not, silently reconnects and registers anew; that is the driver's only
// recovery. It also frames PCCC payloads as CIP Execute PCCC inside SendRRData and receives the
// replies. Not thread-safe: one link owns it. The destructor does not close the socket: call
// UnregisterSession and Close first.
#pragma once

#include <chrono>
#include <cstdint>

#include "transport/data_buff.h"
#include "transport/exchange_failure.h"
#include "transport/input_buffer.h"
#include "platform/socket.h"

namespace quintrel {

inline constexpr std::uint16_t kEtherNetIpPort = 44818;
// How long a connect may hold the host's thread before it is given up.
inline constexpr int kConnectTimeoutMs = 3000;
// Every wait for reply data is bounded by this.
inline constexpr int kReceiveTimeoutMs = 1000;
// A whole reception (a registration answer, or a reply's head and payload together) is bounded
// by this from its start: bounding only the gap before each piece let a controller that
// trickles its answer hold the host for as long as it liked.
inline constexpr int kReceptionLimitMs = 2000;
// How long UnregisterSession keeps discarding what a controller still sends before it closes.
inline constexpr int kUnregisterDrainLimitMs = 3000;
// The SendRRData length fields are 16 bits wide and count 22 bytes of head besides the payload.
inline constexpr std::int32_t kMaxPcccPayload = 65513;

class EipSession {
 public:
  // ipAddress: first octet in the most significant byte, as in the device table.
  explicit EipSession(std::uint32_t ipAddress);
  EipSession(const EipSession&) = delete;
  EipSession& operator=(const EipSession&) = delete;
  virtual ~EipSession();

  // 0 when the TCP connection is established, 1 when not (no socket is left then). Gives up
  // after kConnectTimeoutMs; a refused connection fails at once.
  // REQUIRES: no socket (a new session, or after Close).
  int Connect();
  // 0 when the controller accepted the registration and its handle is stored, 1 otherwise.
  int RegisterSession();
  // 0 when the controller closed the connection after the request, 1 otherwise. Only a
  // connection that is still open is unregistered: without one there is no registration left to
  // end, and reconnecting to a dark device just to say goodbye would hold shut-down for seconds.
  int UnregisterSession();
  // 0 when shutdown and close both succeed, else platform::kSocketError.
  int Close();

  // Writes one whole message after the readiness test and, when needed, a reconnect. A message
  // that carries a session handle (any command but RegisterSession) goes out with the handle in
  // force when it is written.
  bool SendRaw(const std::uint8_t* bytes, std::int32_t n);
  using Clock = std::chrono::steady_clock;
  // Receives exactly n bytes: first those already taken from the connection and pending, then
  // from the connection, each receive taking what is there (bytes beyond the n stay pending).
  // Each wait for data is bounded by timeoutMs, and the reception as a whole ends at
  // receptionEnds. On failure buffer holds the bytes that came.
  bool ReceiveExact(std::uint8_t* buffer, std::int32_t n, std::int32_t timeoutMs,
                    Clock::time_point receptionEnds) {
    // Inline for the common case: a reply's head and payload came in with its first piece, so
    // every later part of the reply is already pending here.
    if (n > 0 && input_.Pending() >= n) return input_.Take(buffer, n) == n;
    return ReceiveFromConnection(buffer, n, timeoutMs, receptionEnds);
  }
  // The same with only each wait bounded.
  bool ReceiveExact(std::uint8_t* buffer, std::int32_t n, std::int32_t timeoutMs);
  // True exactly when the socket is writable and has nothing readable, no error, no hang-up, and
  // no received byte is pending unread.
  bool IsReadyToSend();

  // Sends the payload behind a SendRRData / Execute PCCC head. False, with nothing written, for
  // a payload longer than kMaxPcccPayload.
  // REQUIRES: payload references a buffer.
  bool SendPccc(DataBuffPtr payload);
  // Receives one reply; on success reply holds exactly its payload. A reply that does not arrive
  // whole within kReceptionLimitMs, or whose head fails its tests, closes the connection, so
  // that nothing of it is ever taken for the answer to a later request; the next message
  // reconnects. A refusal that is only an encapsulation header fails as soon as that is in.
  // REQUIRES: reply references a buffer.
  bool ReceiveReply(DataBuffPtr& reply);

  bool HasSocket() const { return socket_ != platform::kNoSocket; }
  std::uint32_t SessionHandle() const;

  // Why the most recent operation that failed did so. Only meaningful right after a failure:
  // success does not clear it, so that keeping it costs nothing on the good path.
  const FailureReason& LastFailure() const { return lastFailure_; }
  // Reconnects attempted so far, and whether the latest one gave a registered connection.
  std::uint32_t ReconnectCount() const { return reconnects_; }
  bool LastReconnectSucceeded() const { return reconnectSucceeded_; }

 private:
  // Writes head then body as one message, patching the session handle into the head (when
  // carriesHandle) after any reconnect. body may be empty.
  bool SendMessage(std::uint8_t* head, std::int32_t headSize, const std::uint8_t* body,
                   std::int32_t bodySize, bool carriesHandle);
  // Writes head then body over the connection as it is: no readiness test, no reconnect.
  bool WriteMessage(const std::uint8_t* head, std::int32_t headSize, const std::uint8_t* body,
                    std::int32_t bodySize);
  bool Reconnect();
  // RegisterSession's exchange; RegisterSession marks its failures as the registration's.
  bool Register();
  // Closes the connection of a reply that failed part-way; always false.
  bool AbandonReply();
  // Records why an operation failed; always false.
  bool Fail(ExchangeFailure kind, std::uint32_t code = 0, std::uint32_t expected = 0);
  bool FailWithSocketError(ExchangeFailure kind);
  // Restates a reception that failed after `before` bytes of a reply of `whole` bytes (0: not
  // known yet) in terms of the whole reply.
  void FailedPartWay(std::uint32_t before, std::uint32_t whole);
  // ReceiveExact where the pending bytes do not cover the whole request.
  bool ReceiveFromConnection(std::uint8_t* buffer, std::int32_t n, std::int32_t timeoutMs,
                             Clock::time_point receptionEnds);
  // When a reception that starts now must end, as its bound: kReceptionLimitMs from now.
  Clock::time_point StartReception();
  // One receive of at most size bytes into out, waiting (bounded by timeoutMs and by
  // receptionEnds) only until something is there: the count received, or 0 and below after
  // recording why nothing came (end of data, an error, a wait that ended without data), in
  // terms of the received of n bytes of the reception so far.
  long ReceiveOnce(std::uint8_t* out, std::size_t size, std::int32_t timeoutMs,
                   Clock::time_point receptionEnds, std::int32_t received, std::int32_t n);

  // What every transaction touches comes first, the input buffer's counters and the start of
  // its bytes included, so that a transaction reads and writes only the session's first hundred
  // bytes or so: a host that polls hundreds of devices in turn finds few of its lines in the cache.
  platform::SocketHandle socket_ = platform::kNoSocket;
  std::uint8_t sessionHandle_[4] = {0, 0, 0, 0};
  // The receive time-out set on the connection, 0 when none is: a wait of just that length is
  // left to the receive itself.
  std::int32_t socketReceiveTimeoutMs_ = 0;
  // Set by StartReception, taken by the reception's first wait: no wait has run since the
  // reception's bound was read off the clock, so the time left is the whole bound.
  bool receptionBoundJustRead_ = false;
  InputBuffer input_;
  std::uint32_t ipAddress_;
  // A fresh connection that fails the readiness test would reconnect again from inside the
  // registration of a reconnect; this bounds the nesting.
  int reconnectDepth_ = 0;
  FailureReason lastFailure_;
  std::uint32_t reconnects_ = 0;
  bool reconnectSucceeded_ = false;
  // A request is put together, head and payload, on the stack, where it is sure to be in the
  // cache, and goes out in one piece: this is larger than any request the link makes (under
  // 100 bytes), so that only an outsize payload is sent gathered.
  static constexpr std::int32_t kOutputCapacity = 512;
};

}  // namespace quintrel
