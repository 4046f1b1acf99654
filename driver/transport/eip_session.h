// EipSession is one TCP connection to a controller's EtherNet/IP port with one registered
// encapsulation session. Before every message it writes it checks that the connection is still
// usable and, when it is not, silently reconnects and registers anew; that is the driver's only
// recovery. It also frames PCCC payloads as CIP Execute PCCC inside SendRRData and receives the
// replies. Not thread-safe: one link owns it. The destructor does not close the socket: call
// UnregisterSession and Close first.
#pragma once

#include <cstdint>

#include "data_buff.h"
#include "socket.h"

namespace quintrel {

inline constexpr std::uint16_t kEtherNetIpPort = 44818;
// How long a connect may hold the host's thread before it is given up.
inline constexpr int kConnectTimeoutMs = 3000;
// Every wait for reply data is bounded by this.
inline constexpr int kReceiveTimeoutMs = 1000;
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
  // 0 when the controller closed the connection after the request, 1 otherwise.
  int UnregisterSession();
  // 0 when shutdown and close both succeed, else platform::kSocketError.
  int Close();

  // Writes one whole message after the readiness test and, when needed, a reconnect. A message
  // that carries a session handle (any command but RegisterSession) goes out with the handle in
  // force when it is written.
  bool SendRaw(const std::uint8_t* bytes, std::int32_t n);
  // Receives exactly n bytes; each wait for data is bounded by timeoutMs.
  bool ReceiveExact(std::uint8_t* buffer, std::int32_t n, std::int32_t timeoutMs);
  // True exactly when the socket is writable and has nothing readable, no error, no hang-up.
  bool IsReadyToSend();

  // Sends the payload behind a SendRRData / Execute PCCC head. False, with nothing written, for
  // a payload longer than kMaxPcccPayload.
  // REQUIRES: payload references a buffer.
  bool SendPccc(DataBuffPtr payload);
  // Receives one reply; on success reply holds exactly its payload. A reply that does not arrive
  // whole in time, or whose head fails its tests, closes the connection, so that nothing of it
  // is ever taken for the answer to a later request; the next message reconnects.
  // REQUIRES: reply references a buffer.
  bool ReceiveReply(DataBuffPtr& reply);

  bool HasSocket() const { return socket_ != platform::kNoSocket; }
  std::uint32_t SessionHandle() const;

 private:
  // Writes head then body as one message, patching the session handle into the head (when
  // carriesHandle) after any reconnect. body may be empty.
  bool SendMessage(std::uint8_t* head, std::int32_t headSize, const std::uint8_t* body,
                   std::int32_t bodySize, bool carriesHandle);
  bool Reconnect();
  // Closes the connection of a reply that failed part-way; always false.
  bool AbandonReply();

  platform::SocketHandle socket_ = platform::kNoSocket;
  std::uint32_t ipAddress_;
  std::uint8_t sessionHandle_[4] = {0, 0, 0, 0};
  // A fresh connection that fails the readiness test would reconnect again from inside the
  // registration of a reconnect; this bounds the nesting.
  int reconnectDepth_ = 0;
};

}  // namespace quintrel
