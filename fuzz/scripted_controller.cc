/*
 * Answers the driver's socket calls from a byte script held in memory. The platform functions that
 * take a socket go to the one ScriptedController, where a handle is an index into connections_.
 * Sent bytes gather in the connection's outbound buffer until Send finds a whole message; Answer
 * then moves the next script segment into the inbound buffer, which Receive hands out in pieces.
 * The script position is shared, so the order in which messages complete decides which connection
 * gets which segment. Reset must come before each run, since it drops the state left by the last
 * one.
 */
#include "scripted_controller.h"

#include <algorithm>

#include "bytes/byte_order.h"
#include "platform/socket.h"

namespace fuzzing {
namespace {

// Indexed by control bits 2 to 4: entry 0 means no limit, the others cap what one Receive returns.
// The three-bit mask gives 0 to 7, so the table must keep eight entries.
constexpr std::size_t kChunkLengths[8] = {0, 1, 2, 3, 5, 8, 13, 64};
constexpr std::size_t kHeaderSize = 24;
constexpr std::size_t kLengthOffset = 2;
constexpr std::size_t kHandleOffset = 4;
constexpr std::size_t kStatusOffset = 8;
constexpr std::size_t kRegisterReplySize = 28;
constexpr std::uint16_t kRegisterSession = 0x0065;

}  // namespace

ScriptedController& ScriptedController::Instance() {
  static ScriptedController controller;
  return controller;
}

// The script is not copied, so its bytes must stay valid until the next Reset. Handles start at 0
// again, so one kept from an earlier script could name a new connection.
void ScriptedController::Reset(const std::uint8_t* script, std::size_t size) {
  script_ = script;
  size_ = size;
  position_ = 0;
  sendPiece_ = 0;
  failNextSend_ = false;
  refuseNextConnect_ = false;
  handlesConsistent_ = true;
  connections_.clear();
}

int ScriptedController::OpenConnections() const {
  return static_cast<int>(std::count_if(connections_.begin(), connections_.end(),
                                        [](const Connection& c) { return c.open; }));
}

// Gives null for a handle that is negative, unknown or closed, which is how the other methods
// detect a bad socket. The pointer goes stale at the next Create, because connections_ may
// reallocate.
ScriptedController::Connection* ScriptedController::Find(std::intptr_t socket) {
  if (socket < 0 || static_cast<std::size_t>(socket) >= connections_.size()) return nullptr;
  Connection& connection = connections_[static_cast<std::size_t>(socket)];
  return connection.open ? &connection : nullptr;
}

const ScriptedController::Connection* ScriptedController::Find(std::intptr_t socket) const {
  return const_cast<ScriptedController*>(this)->Find(socket);
}

// A closed connection keeps its slot, so a handle is not given out twice within one script.
std::intptr_t ScriptedController::Create() {
  connections_.emplace_back();
  connections_.back().open = true;
  return static_cast<std::intptr_t>(connections_.size() - 1);
}

bool ScriptedController::Connect(std::intptr_t socket) {
  // An ended script refuses every connection, which also ends every reconnect loop.
  if (Find(socket) == nullptr || Exhausted() || refuseNextConnect_) {
    // The refusal is spent on whichever attempt comes next, even one that fails for another
    // reason.
    refuseNextConnect_ = false;
    return false;
  }
  return true;
}

long ScriptedController::Send(std::intptr_t socket, const std::uint8_t* bytes, std::size_t size) {
  Connection* connection = Find(socket);
  if (connection == nullptr) return -1;
  if (failNextSend_) {
    failNextSend_ = false;
    return -1;
  }
  // A short count leaves the rest to the caller. With a limit of 10, a 28-byte message takes calls
  // of 10, 10 and 8 bytes, and only the third one triggers an answer.
  const std::size_t taken = sendPiece_ == 0 ? size : std::min(size, sendPiece_);
  connection->outbound.insert(connection->outbound.end(), bytes, bytes + taken);
  // Answer every message the driver has now written whole.
  for (;;) {
    std::vector<std::uint8_t>& out = connection->outbound;
    if (out.size() < kHeaderSize) break;
    // The 16-bit field counts the bytes behind the header: a value of 4 makes a message of 28
    // bytes.
    const std::size_t length = kHeaderSize + quintrel::GetU16(out.data() + kLengthOffset);
    if (out.size() < length) break;
    const std::vector<std::uint8_t> message(out.begin(), out.begin() + length);
    out.erase(out.begin(), out.begin() + length);
    Answer(*connection, message);
  }
  return static_cast<long>(taken);
}

// Checks the session handle, then uses up one script segment. The handle check comes before the
// early return, so messages are still checked after the script has ended or the peer has closed.
void ScriptedController::Answer(Connection& connection, const std::vector<std::uint8_t>& message) {
  const std::uint16_t command = quintrel::GetU16(message.data());
  if (command == kRegisterSession) {
    // A new registration replaces the handle the next messages must carry.
    connection.registered = false;
  } else if (connection.registered &&
             !std::equal(connection.handle, connection.handle + 4,
                         message.begin() + kHandleOffset)) {
    // Stays false until Reset, so one wrong handle marks the whole run.
    handlesConsistent_ = false;
  }
  if (Exhausted() || connection.peerClosed) return;
  const std::uint8_t control = script_[position_];
  std::size_t length = 0;
  // With only one or two bytes left there is no length to read: the segment is empty and the
  // script ends, but the control byte still takes effect.
  if (size_ - position_ >= kSegmentHeadSize) {
    length = quintrel::GetU16(script_ + position_ + 1);
  }
  position_ = std::min(size_, position_ + kSegmentHeadSize);
  // A segment is cut at the end of the script: in a 10-byte script, a head at 0 claiming 100 bytes
  // yields the 7 bytes that follow it.
  length = std::min(length, size_ - position_);
  const std::uint8_t* segment = script_ + position_;
  position_ += length;

  // The driver reads a fresh connection's registration reply as the first 28 bytes it gets.
  if (command == kRegisterSession && connection.inbound.size() == connection.readAt &&
      length >= kRegisterReplySize && quintrel::GetU32(segment + kStatusOffset) == 0) {
    connection.registered = true;
    // Kept as raw bytes and compared that way, so byte order plays no part.
    std::copy(segment + kHandleOffset, segment + kHandleOffset + 4, connection.handle);
  }
  connection.inbound.insert(connection.inbound.end(), segment, segment + length);
  // Replaces the piece length for all unread bytes, including those of earlier segments. Control
  // byte 0x15 gives index 5, so pieces of up to 8 bytes, and its bit 0 closes the peer after this
  // segment.
  connection.chunk = kChunkLengths[(control >> kChunkShift) & kChunkMask];
  if (control & kCloseAfterSegment) connection.peerClosed = true;
  if (control & kRefuseNextConnect) refuseNextConnect_ = true;
}

long ScriptedController::Receive(std::intptr_t socket, std::uint8_t* out, std::size_t size) {
  Connection* connection = Find(socket);
  if (connection == nullptr) return -1;
  const std::size_t available = connection->inbound.size() - connection->readAt;
  // Unread bytes are delivered before the end of the stream shows: 0 means the peer closed, -1
  // that nothing is there yet.
  if (available == 0) return connection->peerClosed ? 0 : -1;
  std::size_t n = std::min(size, available);
  if (connection->chunk != 0) n = std::min(n, connection->chunk);
  std::copy_n(connection->inbound.begin() + static_cast<std::ptrdiff_t>(connection->readAt), n,
              out);
  connection->readAt += n;
  return static_cast<long>(n);
}

// A closed peer counts as readable even with no bytes left, because a receive then returns 0 at
// once.
bool ScriptedController::Readable(std::intptr_t socket) const {
  const Connection* connection = Find(socket);
  return connection != nullptr &&
         (connection->peerClosed || connection->readAt < connection->inbound.size());
}

bool ScriptedController::Writable(std::intptr_t socket) const { return Find(socket) != nullptr; }

int ScriptedController::Close(std::intptr_t socket) {
  Connection* connection = Find(socket);
  if (connection == nullptr) return quintrel::platform::kSocketError;
  connection->open = false;
  return 0;
}

}  // namespace fuzzing

// The platform socket interface, answered by the script instead of the operating system.
namespace quintrel::platform {

bool StartSocketSystem() { return true; }
void StopSocketSystem() {}
int LastSocketError() { return 0; }
SocketErrorKind ClassifySocketError(int) { return SocketErrorKind::kOther; }

SocketHandle CreateTcpSocket() { return fuzzing::ScriptedController::Instance().Create(); }

bool ConnectSocket(SocketHandle socket, std::uint32_t, std::uint16_t, int) {
  return fuzzing::ScriptedController::Instance().Connect(socket);
}

long SendSome(SocketHandle socket, const ConstBytes* parts, int partCount) {
  // Gathered parts go out as one stream, as a real gathered send puts them.
  std::vector<std::uint8_t> bytes;
  // Joining the parts first makes the piece limit and a forced failure apply once per call, so a
  // short send may end in the middle of a part.
  for (int i = 0; i < partCount; ++i) {
    const auto* data = static_cast<const std::uint8_t*>(parts[i].data);
    bytes.insert(bytes.end(), data, data + parts[i].size);
  }
  return fuzzing::ScriptedController::Instance().Send(socket, bytes.data(), bytes.size());
}

long ReceiveSome(SocketHandle socket, void* buffer, std::size_t size) {
  return fuzzing::ScriptedController::Instance().Receive(socket, static_cast<std::uint8_t*>(buffer),
                                                         size);
}

bool SetReceiveTimeout(SocketHandle socket, int) {
  return fuzzing::ScriptedController::Instance().Writable(socket);
}

// The script has no clock: whatever it has not delivered yet never comes, so a wait for it ends
// as a time-out at once.
long ReceiveWithTimeout(SocketHandle socket, void* buffer, std::size_t size) {
  if (!fuzzing::ScriptedController::Instance().Readable(socket)) return kReceiveTimedOut;
  return ReceiveSome(socket, buffer, size);
}

WaitResult WaitReadable(SocketHandle socket, int) {
  auto& controller = fuzzing::ScriptedController::Instance();
  // Checked first, so that a closed socket is reported as failed and not as a time-out.
  if (!controller.Writable(socket)) return WaitResult::kFailed;
  return controller.Readable(socket) ? WaitResult::kReady : WaitResult::kTimedOut;
}

Readiness PollNow(SocketHandle socket) {
  auto& controller = fuzzing::ScriptedController::Instance();
  return Readiness{controller.Readable(socket), controller.Writable(socket), false};
}

// Only tests that the socket is open. The connection stays open and counted until CloseSocket.
int ShutdownSocket(SocketHandle socket) {
  return fuzzing::ScriptedController::Instance().Writable(socket) ? 0 : kSocketError;
}

int CloseSocket(SocketHandle socket) { return fuzzing::ScriptedController::Instance().Close(socket); }

}  // namespace quintrel::platform
