// Building the PCCC commands an SLC link sends: a protected typed logical read of one whole
// element, or a protected typed logical write of one word, one float or one word of a timer,
// counter or control element, each preceded by the requestor ID that Execute PCCC carries. Only
// SlcLink and its tests call these. File and element numbers go out as PCCC address fields:
// one byte below 255, the three-byte form FF nn nn for 255, since a first byte FF announces a
// longer field and a lone FF would be misread by the controller.
#pragma once

#include <cstdint>

#include "bytes/float_bits.h"
#include "transport/data_buff.h"

namespace quintrel {

inline constexpr std::uint8_t kLastFileType = 8;          // input
inline constexpr std::uint8_t kLastWritableFileType = 6;  // floating point

// File type indices, as the host's channel address carries them.
namespace file_type {
inline constexpr std::uint8_t kStatus = 0;
inline constexpr std::uint8_t kBit = 1;
inline constexpr std::uint8_t kTimer = 2;
inline constexpr std::uint8_t kCounter = 3;
inline constexpr std::uint8_t kControl = 4;
inline constexpr std::uint8_t kInteger = 5;
inline constexpr std::uint8_t kFloat = 6;
inline constexpr std::uint8_t kOutput = 7;
inline constexpr std::uint8_t kInput = 8;
}  // namespace file_type

// Layout of a request: requestor ID, PCCC command header, then the typed logical address.
namespace slc_request {
inline constexpr std::int32_t kRequestorIdLength = 7;
inline constexpr std::int32_t kVendorIdOffset = 1;
inline constexpr std::int32_t kSerialNumberOffset = 3;
inline constexpr std::int32_t kCmdOffset = 7;
inline constexpr std::int32_t kStsOffset = 8;
inline constexpr std::int32_t kTnsOffset = 9;
inline constexpr std::int32_t kFncOffset = 11;
inline constexpr std::int32_t kByteSizeOffset = 12;
inline constexpr std::int32_t kAddressOffset = 13;  // file number, file type, element [, sub]

inline constexpr std::uint8_t kCmd = 0x0F;
inline constexpr std::uint16_t kTns = 0x9988;
inline constexpr std::uint8_t kFncTypedRead = 0xA1;
inline constexpr std::uint8_t kFncTypedWrite = 0xA9;
inline constexpr std::uint8_t kFncTypedWriteSubElement = 0xAA;

// A field value of 255 needs the long form: marker byte, then the value as 16 bits.
inline constexpr std::uint8_t kLongFieldMarker = 0xFF;
inline constexpr std::int32_t kLongFieldExtra = 2;
}  // namespace slc_request

// The PCCC file type code a typed logical command carries for a file type index: 0x84 to 0x8A
// for status to floating point (index + 0x84), but 0x82 and 0x83 for output and input. The
// codes index + 0x84 would give there, 0x8B and 0x8C, mean output and input "logical by slot",
// another addressing, which SLC processors refuse in these commands.
// REQUIRES: fileType <= kLastFileType.
std::uint8_t FileTypeCode(std::uint8_t fileType);

// Number of data bytes a read of one element of this file type returns (2, 4 or 6), or 0 for an
// index above the last file type.
std::int32_t ElementByteSize(std::uint8_t fileType);

// The word a write sends for value: rounded half up through double precision, then its low 16
// bits. NaN and results outside the signed 64-bit range give 0.
std::uint16_t WrittenWord(float value);

// Fills request (resized only when its length differs) with the read command for one element,
// requestor ID included. REQUIRES: fileType <= kLastFileType.
void BuildReadRequest(DataBuff& request, std::uint8_t fileNumber, std::uint8_t fileType,
                      std::uint8_t element);

// Fills request with the write command for the file type's form: word write (status, bit,
// integer) of value rounded, float write of value's four bytes as they are, or element word
// write (timer, counter, control) to the word that subElement names. False, leaving request
// untouched, for output, input and unknown file types.
bool BuildWriteRequest(DataBuff& request, std::uint8_t fileNumber, std::uint8_t fileType,
                       std::uint8_t element, std::uint8_t subElement, FloatBits value);

// The word of a timer, counter or control element that a channel's subElement names (0 status,
// 1 preset or length, 2 accumulated value or position). Selectors the address element table
// refuses map to the status word.
std::uint8_t SubElementNumber(std::uint8_t fileType, std::uint8_t subElement);

}  // namespace quintrel
