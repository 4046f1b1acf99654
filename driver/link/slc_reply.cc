#include "link/slc_reply.h"

#include "bytes/byte_order.h"
#include "link/slc_request.h"

namespace quintrel {

using namespace slc_reply;

bool IsGoodWriteReply(const DataBuff& reply) {
  if (reply.Size() < kWriteMinSize) return false;
  return reply.Data()[kStsOffset] == 0;
}

bool DecodeReadReply(const DataBuff& reply, std::uint8_t fileType, RSDATA* records, int& count) {
  if (reply.Size() < kReadMinSize) return false;
  if (reply.Data()[kStsOffset] != 0) return false;
  if (fileType > kLastFileType) return false;

  // An answer that carries fewer data bytes than the element has is not a value at all.
  ByteReader data(reply.Data(), static_cast<std::size_t>(reply.Size()));
  data.Skip(kDataOffset);
  if (data.remaining() < static_cast<std::size_t>(ElementByteSize(fileType))) return false;

  switch (fileType) {
    case file_type::kFloat:
      records[0].value = data.F32();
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
