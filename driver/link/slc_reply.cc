#include "link/slc_reply.h"

#include "bytes/byte_order.h"
#include "bytes/float_bits.h"
#include "link/slc_request.h"
#include "pccc_status/status_text.h"

namespace quintrel {

using namespace slc_reply;

namespace {

// Why an answer was refused, worked out only once it has been: its status when it reaches one,
// otherwise that it is shorter than needed bytes.
bool Refuse(const DataBuff& reply, std::int32_t needed, FailureReason* why) {
  if (why == nullptr) return false;
  const std::int32_t size = reply.Size();
  const std::uint8_t sts = size > kStsOffset ? reply.Data()[kStsOffset] : 0;
  if (sts == kPcccStsExtended && size > kExtStsOffset) {
    *why = {ExchangeFailure::kPcccExtSts, reply.Data()[kExtStsOffset]};
  } else if (sts != 0) {
    *why = {ExchangeFailure::kPcccSts, sts};
  } else {
    *why = {ExchangeFailure::kReplyTooShort, static_cast<std::uint32_t>(size),
            static_cast<std::uint32_t>(needed)};
  }
  return false;
}

}  // namespace

bool IsGoodWriteReply(const DataBuff& reply, FailureReason* why) {
  if (reply.Size() < kWriteMinSize || reply.Data()[kStsOffset] != 0) {
    return Refuse(reply, kWriteMinSize, why);
  }
  return true;
}

bool DecodeReadReply(const DataBuff& reply, std::uint8_t fileType, RSDATA* records, int& count,
                     FailureReason* why) {
  // An answer that carries fewer data bytes than the element has is not a value at all.
  const std::int32_t needed = kDataOffset + ElementByteSize(fileType);
  if (reply.Size() < kReadMinSize || reply.Data()[kStsOffset] != 0) {
    return Refuse(reply, needed < kReadMinSize ? kReadMinSize : needed, why);
  }
  if (fileType > kLastFileType) {
    if (why != nullptr) *why = {ExchangeFailure::kNoReadSent, fileType};
    return false;
  }
  ByteReader data(reply.Data(), static_cast<std::size_t>(reply.Size()));
  data.Skip(kDataOffset);
  if (data.remaining() < static_cast<std::size_t>(ElementByteSize(fileType))) {
    return Refuse(reply, needed, why);
  }

  switch (fileType) {
    case file_type::kFloat:
      // Copied as bits: loading it as a float would quiet a signalling NaN on 32-bit x86.
      FloatBits(data.U32()).StoreInto(records[0].value);
      count = 1;
      return true;
    case file_type::kTimer:
    case file_type::kCounter:
    case file_type::kControl:
      for (int k = 0; k < 3; ++k) records[k].value = static_cast<float>(data.U16());
      count = 3;
      return true;
    default:
      records[0].value = static_cast<float>(data.U16());
      count = 1;
      return true;
  }
}

}  // namespace quintrel
