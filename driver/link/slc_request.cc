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

std::int32_t AddressFieldSize(std::uint8_t value) {
  return value == kLongFieldMarker ? 1 + kLongFieldExtra : 1;
}

// Sequential writer over storage whose length was computed beforehand.
class RequestWriter {
 public:
  explicit RequestWriter(std::uint8_t* out) : out_(out) {}
  void U8(std::uint8_t value) { PutU8(out_++, value); }
  void U16(std::uint16_t value) {
    PutU16(out_, value);
    out_ += 2;
  }
  void U32(std::uint32_t value) {
    PutU32(out_, value);
    out_ += 4;
  }
  void AddressField(std::uint8_t value) {
    if (value == kLongFieldMarker) {
      U8(kLongFieldMarker);
      U16(value);
    } else {
      U8(value);
    }
  }

 private:
  std::uint8_t* out_;
};

// Sizes the buffer and writes everything up to and including the element number; the requestor
// ID is left for the link to write.
RequestWriter StartRequest(DataBuff& request, std::int32_t length, std::uint8_t fnc,
                           std::uint8_t byteSize, std::uint8_t fileNumber, std::uint8_t fileType,
                           std::uint8_t element) {
  if (request.Size() != length) request.Resize(length);
  RequestWriter writer(request.Data() + kCmdOffset);
  writer.U8(kCmd);
  writer.U8(0);  // STS
  writer.U16(kTns);
  writer.U8(fnc);
  writer.U8(byteSize);
  writer.AddressField(fileNumber);
  writer.U8(FileTypeCode(fileType));
  writer.AddressField(element);
  return writer;
}

std::int32_t AddressLength(std::uint8_t fileNumber, std::uint8_t element) {
  return kAddressOffset + AddressFieldSize(fileNumber) + 1 + AddressFieldSize(element);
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
  StartRequest(request, AddressLength(fileNumber, element), kFncTypedRead,
               static_cast<std::uint8_t>(ElementByteSize(fileType)), fileNumber, fileType,
               element);
}

bool BuildWriteRequest(DataBuff& request, std::uint8_t fileNumber, std::uint8_t fileType,
                       std::uint8_t element, std::uint8_t subElement, FloatBits value) {
  const std::int32_t addressLength = AddressLength(fileNumber, element);
  switch (FormOf(fileType)) {
    case WriteForm::kWord: {
      RequestWriter writer = StartRequest(request, addressLength + 2, kFncTypedWrite, 2,
                                          fileNumber, fileType, element);
      writer.U16(WrittenWord(value.ToFloat()));
      return true;
    }
    case WriteForm::kFloat: {
      RequestWriter writer = StartRequest(request, addressLength + 4, kFncTypedWrite, 4,
                                          fileNumber, fileType, element);
      writer.U32(value.bits);
      return true;
    }
    case WriteForm::kElementWord: {
      RequestWriter writer = StartRequest(request, addressLength + 3, kFncTypedWriteSubElement,
                                          2, fileNumber, fileType, element);
      writer.U8(SubElementNumber(fileType, subElement));
      writer.U16(WrittenWord(value.ToFloat()));
      return true;
    }
    case WriteForm::kNone:
      break;
  }
  return false;
}

}  // namespace quintrel
