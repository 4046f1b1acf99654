// Checking and decoding the PCCC answers an SLC link receives: the payload behind the Execute
// PCCC reply head, that is the requestor ID followed by the PCCC reply. Only SlcLink and its
// tests call these. Words are delivered unsigned; a float is delivered as its four bytes came.
#pragma once

#include <cstdint>

#include "transport/data_buff.h"
#include "transport/exchange_failure.h"
#include "quintrel/quintrel.h"

namespace quintrel {

namespace slc_reply {
inline constexpr std::int32_t kStsOffset = 8;
inline constexpr std::int32_t kDataOffset = 11;
// With STS 0xF0 the error code follows the TNS, where a read answer's data would begin.
inline constexpr std::int32_t kExtStsOffset = 11;
// A write answer must reach its status byte; a read answer must reach past its data offset.
inline constexpr std::int32_t kWriteMinSize = kStsOffset + 1;
inline constexpr std::int32_t kReadMinSize = kDataOffset + 2;
}  // namespace slc_reply

// True when the write answer reaches its status byte and the status is 0. When it is not and why
// is given, *why says what the answer said (its STS or EXT STS) or that it was too short.
bool IsGoodWriteReply(const DataBuff& reply, FailureReason* why = nullptr);

// Decodes a read answer for an element of fileType into the value of records 0 (and 1, 2 for
// timer, counter and control elements) and sets count to the number filled. False, touching
// neither records nor count, when the answer is too short for that file type, its status is not
// 0, or fileType is unknown; then, when why is given, *why says which. A status is reported even
// when the answer is also too short for data, since that is what an error answer looks like.
// REQUIRES: records holds three records for timer, counter, control.
bool DecodeReadReply(const DataBuff& reply, std::uint8_t fileType, RSDATA* records, int& count,
                     FailureReason* why = nullptr);

}  // namespace quintrel
