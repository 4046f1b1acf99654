// ScriptedController stands in for the operating system's sockets underneath the real session
// and link code, so that a harness runs the code the driver runs while a fuzz input decides
// every byte a controller sends. It implements the platform socket interface in memory: each
// socket is one connection; each whole message the driver writes is answered with the next
// segment of the script. Nothing blocks: a wait with nothing to read ends at once as a time-out.
// Single-threaded, one script at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzzing {

// Script layout, repeated until the input ends:
//   one control byte (kClose*, kChunk*), a 16-bit little-endian length, then that many bytes
//   (cut at the end of the input), which the controller sends when the driver completes its
//   next message on the current connection.
inline constexpr std::uint8_t kCloseAfterSegment = 0x01;  // end of data after the segment
inline constexpr std::uint8_t kRefuseNextConnect = 0x02;  // the next connect attempt fails
inline constexpr int kChunkShift = 2;                     // bits 2-4: receive piece length index
inline constexpr std::uint8_t kChunkMask = 0x07;
inline constexpr std::size_t kSegmentHeadSize = 3;

class ScriptedController {
 public:
  static ScriptedController& Instance();

  // Starts a new script; every earlier connection must have been closed.
  void Reset(const std::uint8_t* script, std::size_t size);
  bool Exhausted() const { return position_ >= size_; }
  // The driver's next sends take at most this many bytes per call (0: no limit).
  void LimitSendPiece(std::size_t bytes) { sendPiece_ = bytes; }
  // The next send fails.
  void FailNextSend() { failNextSend_ = true; }

  int OpenConnections() const;
  // False once a message carried a session handle other than the one its connection's
  // registration handed out.
  bool HandlesConsistent() const { return handlesConsistent_; }

  // The platform calls.
  std::intptr_t Create();
  bool Connect(std::intptr_t socket);
  long Send(std::intptr_t socket, const std::uint8_t* bytes, std::size_t size);
  long Receive(std::intptr_t socket, std::uint8_t* out, std::size_t size);
  bool Readable(std::intptr_t socket) const;
  bool Writable(std::intptr_t socket) const;
  int Close(std::intptr_t socket);

 private:
  struct Connection {
    bool open = false;
    bool peerClosed = false;
    std::size_t chunk = 0;  // 0: any size
    std::vector<std::uint8_t> inbound;
    std::size_t readAt = 0;
    std::vector<std::uint8_t> outbound;
    bool registered = false;
    std::uint8_t handle[4] = {0, 0, 0, 0};
  };

  Connection* Find(std::intptr_t socket);
  const Connection* Find(std::intptr_t socket) const;
  void Answer(Connection& connection, const std::vector<std::uint8_t>& message);

  const std::uint8_t* script_ = nullptr;
  std::size_t size_ = 0;
  std::size_t position_ = 0;
  std::size_t sendPiece_ = 0;
  bool failNextSend_ = false;
  bool refuseNextConnect_ = false;
  bool handlesConsistent_ = true;
  std::vector<Connection> connections_;
};

}  // namespace fuzzing
