// SendRRData / CIP Execute PCCC framing of the session: the request head put in front of a PCCC
// payload, and the reply head tested before its payload is read.
#include <chrono>
#include <cstring>

#include "bytes/byte_order.h"
#include "transport/eip_session.h"
#include "transport/encapsulation_header.h"

namespace quintrel {
namespace enc = encapsulation;

namespace {

// The SendRRData request head the driver writes (WriteSendRRDataHead), 46 bytes in front of the
// PCCC payload; its encapsulation length counts the 22 after the encapsulation header.
constexpr int kRequestHeadSize = 46;
constexpr int kRequestLengthOverhead = kRequestHeadSize - enc::kHeaderSize;

constexpr std::uint16_t kItemCount = 2;
constexpr std::uint16_t kNullAddressItem = 0x0000;
constexpr std::uint16_t kUnconnectedDataItem = 0x00B2;
constexpr std::uint8_t kExecutePccc = 0x4B;
// Class 0x67 (the PCCC object), instance 1.
constexpr std::uint8_t kPcccObjectPath[] = {0x20, 0x67, 0x24, 0x01};
constexpr std::uint8_t kPcccObjectPathWords = sizeof kPcccObjectPath / 2;

// Reply head, as tested before its payload is read: the encapsulation header, interface handle
// and timeout, the two items, then the CIP reply header.
constexpr int kItemCountOffset = 30;           // 2 bytes
constexpr int kAddressItemTypeOffset = 32;     // 2 bytes
constexpr int kAddressItemLengthOffset = 34;   // 2 bytes
constexpr int kDataItemLengthOffset = 38;      // 2 bytes: CIP reply header + payload
constexpr int kServiceOffset = 40;             // 1 byte
constexpr int kGeneralStatusOffset = 42;          // 1 byte
constexpr int kAdditionalStatusSizeOffset = 43;   // 1 byte
constexpr int kReplyHeadSize = 44;
// The CIP reply header counted in the data item length before the payload.
constexpr int kCipReplyHeaderSize = kReplyHeadSize - kServiceOffset;  // 4

static_assert(kCipReplyHeaderSize == 4);

// Writes the request head in front of a payload of payloadSize bytes that goes out right
// after it; both lengths count the head's bytes as written plus the payload's. False when the
// head does not fit the storage.
bool WriteSendRRDataHead(std::span<std::uint8_t> head, std::size_t payloadSize,
                         const std::uint8_t (&sessionHandle)[enc::kSessionHandleSize]) {
  ByteWriter out(head);
  const ByteWriter::Reserved length = enc::WriteEncapsulationHeader(out, enc::kSendRRData, sessionHandle);
  out.U32(0);  // interface handle
  out.U16(0);  // timeout
  out.U16(kItemCount);
  out.U16(kNullAddressItem);
  out.U16(0);  // the null address item's length
  out.U16(kUnconnectedDataItem);
  const ByteWriter::Reserved dataItemLength = out.ReserveU16();
  out.U8(kExecutePccc);
  out.U8(kPcccObjectPathWords);
  out.Bytes(kPcccObjectPath);
  out.PatchLength(dataItemLength, payloadSize);
  out.PatchLength(length, payloadSize);
  return out.ok() && out.size() == head.size();
}

// The encapsulation header alone already tells a refusal: a controller that refuses a request
// sends the bare header with a nonzero status, and no more bytes will follow it.
bool EncapsulationHeaderPasses(const std::uint8_t* head) {
  return GetU32(head + enc::kStatusOffset) == 0 &&
         GetU16(head + enc::kLengthOffset) >= kReplyHeadSize - enc::kHeaderSize;
}

bool ReplyHeadPasses(const std::uint8_t* head) {
  return GetU16(head + kItemCountOffset) == kItemCount &&
         GetU16(head + kAddressItemTypeOffset) == kNullAddressItem &&
         GetU16(head + kAddressItemLengthOffset) == 0 && head[kGeneralStatusOffset] == 0 &&
         head[kAdditionalStatusSizeOffset] == 0;
}

}  // namespace

static_assert(kMaxPcccPayload == 0xFFFF - kRequestLengthOverhead);

bool EipSession::SendPccc(DataBuffPtr payload) {
  const std::int32_t payloadSize = payload->Size();
  // A longer payload would wrap the 16-bit length fields and put a corrupt message on the wire.
  if (payloadSize > kMaxPcccPayload) {
    return Fail(ExchangeFailure::kPayloadTooLong, static_cast<std::uint32_t>(payloadSize));
  }
  // Nothing is allocated per request, and SendMessage sets the handle after any reconnect. A
  // request the link makes is put together where it goes out from and sent with one plain send,
  // which the kernel takes for less than a gathered one; only an outsize payload goes out
  // gathered behind a head of its own.
  if (payloadSize <= kOutputCapacity - kRequestHeadSize) {
    std::uint8_t message[kOutputCapacity];
    if (!WriteSendRRDataHead({message, kRequestHeadSize}, static_cast<std::size_t>(payloadSize),
                             sessionHandle_)) {
      return Fail(ExchangeFailure::kPayloadTooLong, static_cast<std::uint32_t>(payloadSize));
    }
    if (payloadSize > 0) {
      std::memcpy(message + kRequestHeadSize, payload->Data(),
                  static_cast<std::size_t>(payloadSize));
    }
    return SendMessage(message, kRequestHeadSize + payloadSize, nullptr, 0, true);
  }
  std::uint8_t head[kRequestHeadSize];
  if (!WriteSendRRDataHead(head, static_cast<std::size_t>(payloadSize), sessionHandle_)) {
    return Fail(ExchangeFailure::kPayloadTooLong, static_cast<std::uint32_t>(payloadSize));
  }
  return SendMessage(head, kRequestHeadSize, payload->Data(), payloadSize, true);
}

bool EipSession::ReceiveReply(DataBuffPtr& reply) {
  const Clock::time_point receptionEnds = StartReception();
  std::uint8_t head[kReplyHeadSize];
  if (!ReceiveExact(head, enc::kHeaderSize, kReceiveTimeoutMs, receptionEnds)) {
    // The reply's length was in the part that never came.
    if (lastFailure_.kind != ExchangeFailure::kNoReply) FailedPartWay(0, 0);
    return AbandonReply();
  }
  if (!EncapsulationHeaderPasses(head)) {
    const std::uint32_t status = GetU32(head + enc::kStatusOffset);
    if (status != 0) {
      Fail(ExchangeFailure::kEncapsulationStatus, status);
    } else {
      Fail(ExchangeFailure::kReplyNotPccc);
    }
    return AbandonReply();
  }
  const auto whole = static_cast<std::uint32_t>(enc::kHeaderSize) +
                     GetU16(head + enc::kLengthOffset);
  if (!ReceiveExact(head + enc::kHeaderSize, kReplyHeadSize - enc::kHeaderSize, kReceiveTimeoutMs,
                    receptionEnds)) {
    FailedPartWay(enc::kHeaderSize, whole);
    return AbandonReply();
  }
  if (!ReplyHeadPasses(head)) {
    if (head[kGeneralStatusOffset] != 0) {
      Fail(ExchangeFailure::kCipGeneralStatus, head[kGeneralStatusOffset]);
    } else {
      Fail(ExchangeFailure::kReplyNotPccc);
    }
    return AbandonReply();
  }
  const std::int32_t payloadSize =
      static_cast<std::int32_t>(GetU16(head + kDataItemLengthOffset)) - kCipReplyHeaderSize;
  reply->Resize(payloadSize);
  if (!ReceiveExact(reply->Data(), payloadSize, kReceiveTimeoutMs, receptionEnds)) {
    FailedPartWay(kReplyHeadSize, whole);
    return AbandonReply();
  }
  return true;
}

bool EipSession::AbandonReply() {
  // Whatever is left of this reply, or arrives for it later, must never be read as the answer
  // to the next request: every request carries the same transaction number, so nothing in a
  // reply tells them apart. The readiness test catches bytes that are already pending, but not
  // a reply that comes after the next request has been written. Dropping the connection now
  // takes the rest of this reply with it; the next message reconnects and registers anew.
  Close();
  return false;
}

}  // namespace quintrel
