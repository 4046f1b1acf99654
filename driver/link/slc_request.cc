#include "link/slc_request.h"

#include <cmath>

#include "bytes/byte_order.h"

namespace quintrel {
namespace {

using namespace slc_request;

// Smallest and first-too-large doubles of the signed 64-bit range; both are exact powers of two.
constexpr double kInt64Min = -9223372036854775808.0;
constexpr double kInt64End = 9223372036854775808.0;

enum class WriteForm { kNone, kWord, kFloat, kElementWord };

WriteForm FormOf(std::uint8_t fileType) {
  switch (fileType) {
    case file_type::kStatus:
    case file_type::kBit:
    case file_type::kInteger:
      return WriteForm::kWord;
    case file_type::kFloat:
      return WriteForm::kFloat;
    case file_type::kTimer:
    case file_type::kCounter:
    case file_type::kControl:
      return WriteForm::kElementWord;
    default:
      return WriteForm::kNone;
  }
}

// The longest request there is: requestor ID and command header, both address fields in their
// long form, a sub-element number and a float. A request is written into this much storage and
// then cut to what was written.
constexpr std::int32_t kLongestRequest =
    kAddressOffset + (1 + kLongFieldExtra) + 1 + (1 + kLongFieldExtra) + 1 + 4;

void WriteAddressField(ByteWriter& writer, std::uint8_t value) {
  writer.U8(value);
  if (value == kLongFieldMarker) writer.U16(value);
}

// Writes everything up to and including the element number into storage for the longest
// request; the requestor ID is left for the link to write, and FinishRequest cuts the buffer to
// what was written.
ByteWriter StartRequest(DataBuff& request, std::uint8_t fnc, std::uint8_t byteSize,
                        std::uint8_t fileNumber, std::uint8_t fileType, std::uint8_t element) {
  request.Resize(kLongestRequest);
  ByteWriter writer(request.Data() + kCmdOffset,
                    static_cast<std::size_t>(kLongestRequest - kCmdOffset));
  writer.U8(kCmd);
  writer.U8(0);  // STS
  writer.U16(kTns);
  writer.U8(fnc);
  writer.U8(byteSize);
  WriteAddressField(writer, fileNumber);
  writer.U8(FileTypeCode(fileType));
  WriteAddressField(writer, element);
  return writer;
}

bool FinishRequest(DataBuff& request, const ByteWriter& writer) {
  if (!writer.ok()) return false;
  request.Resize(kCmdOffset + static_cast<std::int32_t>(writer.size()));
  return true;
}

}  // namespace

std::uint8_t FileTypeCode(std::uint8_t fileType) {
  constexpr std::uint8_t kFlatFileCodeBase = 0x84;
  constexpr std::uint8_t kOutputFileCode = 0x82;
  constexpr std::uint8_t kInputFileCode = 0x83;
  switch (fileType) {
    case file_type::kOutput:
      return kOutputFileCode;
    case file_type::kInput:
      return kInputFileCode;
    default:
      return static_cast<std::uint8_t>(fileType + kFlatFileCodeBase);
  }
}

std::int32_t ElementByteSize(std::uint8_t fileType) {
  switch (fileType) {
    case file_type::kTimer:
    case file_type::kCounter:
    case file_type::kControl:
      return 6;
    case file_type::kFloat:
      return 4;
    default:
      return fileType <= kLastFileType ? 2 : 0;
  }
}

std::uint16_t WrittenWord(float value) {
  const double rounded = std::floor(static_cast<double>(value) + 0.5);
  // The comparisons are false for NaN, and they keep the conversion below defined.
  if (!(rounded >= kInt64Min && rounded < kInt64End)) return 0;
  const auto wide = static_cast<std::int64_t>(rounded);
  return static_cast<std::uint16_t>(static_cast<std::uint64_t>(wide) & 0xFFFFu);
}

std::uint8_t SubElementNumber(std::uint8_t fileType, std::uint8_t subElement) {
  if (fileType == file_type::kControl) {
    if (subElement == 4) return 1;  // LEN
    if (subElement == 5) return 2;  // POS
    return 0;
  }
  if (subElement == 2) return 2;  // ACC
  if (subElement == 3) return 1;  // PRE
  return 0;
}

void BuildReadRequest(DataBuff& request, std::uint8_t fileNumber, std::uint8_t fileType,
                      std::uint8_t element) {
  const ByteWriter writer =
      StartRequest(request, kFncTypedRead, static_cast<std::uint8_t>(ElementByteSize(fileType)),
                   fileNumber, fileType, element);
  FinishRequest(request, writer);
}

bool BuildWriteRequest(DataBuff& request, std::uint8_t fileNumber, std::uint8_t fileType,
                       std::uint8_t element, std::uint8_t subElement, FloatBits value) {
  switch (FormOf(fileType)) {
    case WriteForm::kWord: {
      ByteWriter writer = StartRequest(request, kFncTypedWrite, 2, fileNumber, fileType, element);
      writer.U16(WrittenWord(value.ToFloat()));
      return FinishRequest(request, writer);
    }
    case WriteForm::kFloat: {
      ByteWriter writer = StartRequest(request, kFncTypedWrite, 4, fileNumber, fileType, element);
      writer.U32(value.bits);
      return FinishRequest(request, writer);
    }
    case WriteForm::kElementWord: {
      ByteWriter writer =
          StartRequest(request, kFncTypedWriteSubElement, 2, fileNumber, fileType, element);
      writer.U8(SubElementNumber(fileType, subElement));
      writer.U16(WrittenWord(value.ToFloat()));
      return FinishRequest(request, writer);
    }
    case WriteForm::kNone:
      break;
  }
  return false;
}

}  // namespace quintrel
