/*
 * Exchanges requests and replies over one TCP socket, with several ways of waiting around the same
 * bytes. Connect obtains a session handle, SetPayload frames the request with it, and each Send
 * then transmits that stored message without rebuilding it. Replies land in the fixed buffer
 * reply_, with replySize_ counting the bytes held, so each receive overwrites the answer before
 * it. A connection carries one outstanding request at a time: surplus bytes behind a reply make
 * the receive fail.
 */
#include "floor_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "bytes/byte_order.h"
#include "transport/encapsulation_header.h"

namespace quintrel::bench {
namespace enc = encapsulation;
namespace {

// The SendRRData request head in front of the PCCC payload, as a driver writes it.
constexpr std::size_t kRequestHeadSize = 46;
constexpr std::uint16_t kUnconnectedDataItem = 0x00B2;
constexpr std::uint8_t kExecutePccc = 0x4B;
constexpr std::uint8_t kPcccObjectPath[] = {0x20, 0x67, 0x24, 0x01};
// The reply's PCCC answer starts behind its 44-byte head.
constexpr std::size_t kReplyHeadSize = 44;
// The bound a driver puts on each wait for reply data.
constexpr int kWaitMs = 1000;

bool SendAll(int fd, const std::uint8_t* bytes, std::size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL makes a closed connection an error return here instead of a SIGPIPE that would
    // end the process.
    const ssize_t sent = ::send(fd, bytes, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

bool ReceiveAll(int fd, std::uint8_t* out, std::size_t size) {
  while (size > 0) {
    const ssize_t got = ::recv(fd, out, size, 0);
    if (got < 0 && errno == EINTR) continue;
    // Zero is the peer's orderly close, a failure here because bytes are still owed.
    if (got <= 0) return false;
    out += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

FloorClient::FloorClient(FloorClient&& other) noexcept { *this = std::move(other); }

FloorClient& FloorClient::operator=(FloorClient&& other) noexcept {
  if (this != &other) {
    CloseSocket();
    // Leaving -1 behind keeps the other client's destructor from closing the descriptor this one
    // now owns.
    fd_ = std::exchange(other.fd_, -1);
    std::memcpy(sessionHandle_, other.sessionHandle_, sizeof sessionHandle_);
    message_ = std::move(other.message_);
    std::memcpy(reply_, other.reply_, sizeof reply_);
    replySize_ = other.replySize_;
  }
  return *this;
}

FloorClient::~FloorClient() { CloseSocket(); }

void FloorClient::CloseSocket() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool FloorClient::Connect(std::uint32_t ipAddress, std::uint16_t port) {
  CloseSocket();
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd_ < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(ipAddress);
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    CloseSocket();
    return false;
  }
  std::uint8_t request[enc::kRegisterSessionSize];
  const std::uint8_t noHandle[enc::kSessionHandleSize] = {0, 0, 0, 0};
  ByteWriter out(request, sizeof request);
  const ByteWriter::Reserved length = enc::WriteEncapsulationHeader(out, enc::kRegisterSession, noHandle);
  out.U16(enc::kProtocolVersion);
  out.U16(0);  // option flags
  out.PatchLength(length);
  std::uint8_t reply[enc::kRegisterSessionSize];
  if (!SendAll(fd_, request, sizeof request) || !ReceiveAll(fd_, reply, sizeof reply) ||
      GetU32(reply + enc::kStatusOffset) != 0) {
    CloseSocket();
    return false;
  }
  // A message framed earlier still holds the previous handle, so SetPayload has to follow every
  // Connect.
  std::memcpy(sessionHandle_, reply + enc::kSessionHandleOffset, sizeof sessionHandle_);
  return true;
}

void FloorClient::SetPayload(const std::uint8_t* payload, std::size_t size) {
  message_.assign(kRequestHeadSize + size, 0);
  ByteWriter out(message_);
  const ByteWriter::Reserved length = enc::WriteEncapsulationHeader(out, enc::kSendRRData, sessionHandle_);
  out.U32(0);  // interface handle
  out.U16(0);  // timeout
  out.U16(2);  // item count
  out.U16(0);  // null address item, length 0
  out.U16(0);
  out.U16(kUnconnectedDataItem);
  const ByteWriter::Reserved dataItemLength = out.ReserveU16();
  out.U8(kExecutePccc);
  // The path size counts 16-bit words: 4 bytes give 2.
  out.U8(sizeof kPcccObjectPath / 2);
  out.Bytes(kPcccObjectPath);
  out.Bytes(std::span<const std::uint8_t>(payload, size));
  // The data item's length covers the 6 bytes of service and path plus the payload; the outer
  // length covers everything behind the 24-byte encapsulation header. A 10-byte payload makes a
  // 56-byte message with lengths 16 and 32.
  out.PatchLength(dataItemLength);
  out.PatchLength(length);
}

bool FloorClient::Send() { return SendAll(fd_, message_.data(), message_.size()); }

bool FloorClient::Receive() {
  // Take whatever the first receive brings (normally the whole reply), then only what the
  // encapsulation length says is still missing.
  replySize_ = 0;
  while (replySize_ < static_cast<std::size_t>(enc::kHeaderSize)) {
    const ssize_t got = ::recv(fd_, reply_ + replySize_, kReplyCapacity - replySize_, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    replySize_ += static_cast<std::size_t>(got);
  }
  const std::size_t total = enc::kHeaderSize + GetU16(reply_ + enc::kLengthOffset);
  // The 16-bit length can announce far more than reply_ holds, so this test must come before the
  // remaining bytes are received. It also keeps the subtraction below from wrapping when more than
  // one reply's bytes have come.
  if (total > kReplyCapacity || replySize_ > total) return false;
  if (!ReceiveAll(fd_, reply_ + replySize_, total - replySize_)) return false;
  replySize_ = total;
  return true;
}

__attribute__((noinline)) bool FloorClient::Transact() { return Send() && Receive(); }

bool FloorClient::TransactPolled() { return SendPolled() && ReceivePolled(); }

bool FloorClient::SendPolled() {
  pollfd ready{fd_, POLLIN | POLLOUT, 0};
  // A zero time-out makes this a test, not a wait. Input before the request is sent is either
  // left-over data, which would be taken for the coming answer, or the peer's close.
  if (::poll(&ready, 1, 0) != 1 || (ready.revents & POLLIN) != 0) return false;
  return Send();
}

bool FloorClient::ReceivePolled(bool tryFirst) {
  replySize_ = 0;
  // Each receive takes whatever has come, up to the room left, as the driver's does.
  auto receiveSome = [this, tryFirst]() -> ssize_t {
    std::uint8_t* out = reply_ + replySize_;
    const std::size_t room = kReplyCapacity - replySize_;
    if (tryFirst) {
      for (;;) {
        const ssize_t got = ::recv(fd_, out, room, MSG_DONTWAIT);
        if (got >= 0) return got;
        // Nothing has come yet, so go on to the bounded wait.
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        if (errno != EINTR) return -1;
      }
    }
    pollfd readable{fd_, POLLIN, 0};
    // The bound holds for each wait, so a reply arriving in pieces may take longer in total.
    if (::poll(&readable, 1, kWaitMs) != 1) return -1;
    for (;;) {
      const ssize_t got = ::recv(fd_, out, room, 0);
      if (got >= 0 || errno != EINTR) return got;
    }
  };
  // Until the header is in, total is just the least a usable reply can have. As 44 is more than
  // the header's 24 bytes, the loop cannot end before the announced length has replaced it: a
  // length of 30 makes total 54.
  std::size_t total = kReplyHeadSize;
  while (replySize_ < total) {
    const ssize_t got = receiveSome();
    if (got <= 0) return false;
    replySize_ += static_cast<std::size_t>(got);
    if (replySize_ >= static_cast<std::size_t>(enc::kHeaderSize)) {
      total = enc::kHeaderSize + GetU16(reply_ + enc::kLengthOffset);
      if (total > kReplyCapacity || total < kReplyHeadSize) return false;
    }
  }
  // A receive may bring more than was announced; the surplus makes this false.
  return replySize_ == total;
}

bool FloorClient::EnableReceiveTimeout() {
  // 1000 ms splits into 1 s and 0 us. When the time runs out, recv fails with an error other than
  // EINTR, which Receive reports as false without retrying.
  timeval timeout{kWaitMs / 1000, (kWaitMs % 1000) * 1000};
  return ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) == 0;
}

bool FloorClient::TransactTimed() { return SendPolled() && Receive(); }

// The pointer is valid even when no payload is there, so check ReplyPayloadSize before reading
// through it.
const std::uint8_t* FloorClient::ReplyPayload() const { return reply_ + kReplyHeadSize; }

std::size_t FloorClient::ReplyPayloadSize() const {
  // The comparison keeps the unsigned subtraction from wrapping on a reply shorter than the head;
  // a 54-byte reply gives 10.
  return replySize_ > kReplyHeadSize ? replySize_ - kReplyHeadSize : 0;
}

}  // namespace quintrel::bench
