#include "request_parser.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "bytes/byte_order.h"
#include "pccc_text.h"

namespace slcsim {
namespace {

using quintrel::ByteReader;
using quintrel::GetU16;
using quintrel::GetU32;
using quintrel::PutU16;
using quintrel::PutU16Be;
using quintrel::PutU32;
using quintrel::PutU32Be;
using Bytes = std::vector<std::uint8_t>;

// SendRRData data: interface handle (4), timeout (2), then the Common Packet Format items.
constexpr std::uint16_t kNullAddressItem = 0x0000;
constexpr std::uint16_t kUnconnectedDataItem = 0x00B2;
constexpr std::uint16_t kIdentityItem = 0x000C;
constexpr std::size_t kSendRRDataPrefixSize = 6;  // interface handle, timeout

// CIP.
constexpr std::uint8_t kServiceExecutePccc = 0x4B;
constexpr std::uint8_t kReplyServiceFlag = 0x80;
constexpr std::uint16_t kPcccClass = 0x67;
constexpr std::uint16_t kPcccInstance = 1;
constexpr std::uint8_t kCipPathDestinationUnknown = 0x05;
constexpr std::uint8_t kCipServiceNotSupported = 0x08;
constexpr std::uint8_t kCipNotEnoughData = 0x13;
constexpr std::uint8_t kCipInvalidParameter = 0x20;

// PCCC.
constexpr std::uint8_t kRequestorIdMinSize = 7;  // length byte, vendor (2), serial (4)
constexpr std::uint8_t kCmdTyped = 0x0F;
constexpr std::uint8_t kCmdReplyFlag = 0x40;
constexpr std::uint8_t kStsSuccess = 0x00;
constexpr std::uint8_t kStsIllegalCommand = 0x10;
constexpr std::uint8_t kStsExtended = 0xF0;
constexpr std::uint8_t kFncReadTwoFields = 0xA1;
constexpr std::uint8_t kFncReadThreeFields = 0xA2;
constexpr std::uint8_t kFncWriteTwoFields = 0xA9;
constexpr std::uint8_t kFncWriteThreeFields = 0xAA;
constexpr std::uint8_t kFncMaskedWriteThreeFields = 0xAB;
// An address field is one byte, or this marker followed by a 16-bit value.
constexpr std::uint8_t kLongAddressMarker = 0xFF;

// ListIdentity: what this controller says it is.
constexpr std::uint16_t kEncapsulationProtocolVersion = 1;
constexpr std::uint16_t kSocketFamilyInet = 2;
constexpr std::uint16_t kIdentityVendor = 1;
constexpr std::uint16_t kIdentityDeviceType = 0x000E;  // programmable logic controller
constexpr std::uint16_t kIdentityProductCode = 0x005A;
constexpr std::uint8_t kIdentityRevisionMajor = 5;
constexpr std::uint8_t kIdentityRevisionMinor = 5;
constexpr std::uint16_t kIdentityStatus = 0x0030;
constexpr std::uint8_t kIdentityStateOperational = 0x03;

std::string Hex(std::uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

Bytes ReplyHeader(std::span<const std::uint8_t> request, std::uint16_t command,
                  std::uint32_t handle, std::uint32_t status, std::size_t dataSize) {
  Bytes reply(kEncapsulationHeaderSize + dataSize, 0);
  PutU16(&reply[kHeaderCommand], command);
  PutU16(&reply[kHeaderLength], static_cast<std::uint16_t>(dataSize));
  PutU32(&reply[kHeaderSessionHandle], handle);
  PutU32(&reply[kHeaderStatus], status);
  for (std::size_t i = 0; i < kSenderContextSize; ++i) {
    reply[kHeaderSenderContext + i] = request[kHeaderSenderContext + i];
  }
  return reply;
}

std::string StatusTrace(std::uint32_t status) {
  return "status " + Hex(status, 4) + " " + EncapsulationStatusText(status);
}

Outcome StatusOnly(std::span<const std::uint8_t> request, std::uint32_t handle,
                   std::uint32_t status, std::string trace) {
  Outcome outcome;
  outcome.decision = Decision::kReply;
  outcome.reply = ReplyHeader(request, GetU16(&request[kHeaderCommand]), handle, status, 0);
  outcome.trace = std::move(trace) + " -> " + StatusTrace(status);
  return outcome;
}

Outcome HandleRegisterSession(std::span<const std::uint8_t> message, ConnectionSession& session,
                              const RequestContext& context) {
  constexpr std::size_t kRegisterDataSize = 4;
  const std::uint16_t length = GetU16(&message[kHeaderLength]);
  if (length != kRegisterDataSize) {
    return StatusOnly(message, 0, kStatusInvalidLength, "RegisterSession length " +
                                                            std::to_string(length));
  }
  const std::uint16_t version = GetU16(&message[kEncapsulationHeaderSize]);
  std::string trace = "RegisterSession version " + std::to_string(version);
  std::uint32_t status = kStatusSuccess;
  if (context.forced.refuseRegisterStatus != 0) {
    status = context.forced.refuseRegisterStatus;
  } else if (version != kEncapsulationProtocolVersion) {
    status = kStatusUnsupportedProtocol;
  }
  const std::uint32_t handle = status == kStatusSuccess ? context.freshHandle : 0;
  Outcome outcome;
  outcome.decision = Decision::kReply;
  outcome.reply = ReplyHeader(message, kCommandRegisterSession, handle, status, kRegisterDataSize);
  PutU16(&outcome.reply[kEncapsulationHeaderSize], kEncapsulationProtocolVersion);
  PutU16(&outcome.reply[kEncapsulationHeaderSize + 2], 0);
  if (status == kStatusSuccess) {
    session.handle = handle;
    outcome.registered = true;
    trace += " -> handle " + Hex(handle, 8) + " ";
  } else {
    trace += " -> ";
  }
  outcome.trace = trace + StatusTrace(status);
  return outcome;
}

Outcome HandleListIdentity(std::span<const std::uint8_t> message, const RequestContext& context) {
  constexpr std::size_t kSocketAddressSize = 16;
  static const Identity kDefaultIdentity;
  const Identity& identity = context.identity != nullptr ? *context.identity : kDefaultIdentity;
  const std::size_t nameSize = std::min(identity.productName.size(), kMaxProductNameSize);
  // version, socket address, vendor, device type, product code, revision, status, serial,
  // name (length byte and text), state
  const std::size_t identitySize = 2 + kSocketAddressSize + 2 + 2 + 2 + 2 + 2 + 4 + 1 + nameSize + 1;
  const std::size_t dataSize = 2 + 4 + identitySize;  // item count, item type and length
  Outcome outcome;
  outcome.decision = Decision::kReply;
  outcome.reply = ReplyHeader(message, kCommandListIdentity, 0, kStatusSuccess, dataSize);
  std::uint8_t* p = &outcome.reply[kEncapsulationHeaderSize];
  PutU16(p, 1);
  PutU16(p + 2, kIdentityItem);
  PutU16(p + 4, static_cast<std::uint16_t>(identitySize));
  p += 6;
  PutU16(p, kEncapsulationProtocolVersion);
  PutU16Be(p + 2, kSocketFamilyInet);
  PutU16Be(p + 4, context.localPort);
  PutU32Be(p + 6, context.localAddress);  // followed by 8 zero bytes
  p += 2 + kSocketAddressSize;
  PutU16(p, kIdentityVendor);
  PutU16(p + 2, kIdentityDeviceType);
  PutU16(p + 4, kIdentityProductCode);
  p[6] = kIdentityRevisionMajor;
  p[7] = kIdentityRevisionMinor;
  PutU16(p + 8, kIdentityStatus);
  PutU32(p + 10, identity.serialNumber);
  p += 14;
  *p++ = static_cast<std::uint8_t>(nameSize);
  for (std::size_t i = 0; i < nameSize; ++i) *p++ = static_cast<std::uint8_t>(identity.productName[i]);
  *p = kIdentityStateOperational;
  outcome.trace = "ListIdentity -> \"" + identity.productName.substr(0, nameSize) + "\" " +
                  StatusTrace(kStatusSuccess);
  return outcome;
}

// Reads an address field in either form.
std::uint16_t AddressField(ByteReader& reader) {
  const std::uint8_t first = reader.U8();
  return first == kLongAddressMarker ? reader.U16() : first;
}

// A parsed PCCC answer: STS, optional EXT STS, and data for reads.
struct PcccAnswer {
  std::uint8_t sts = kStsSuccess;
  std::uint8_t extSts = 0;
  Bytes data;
  std::string trace;
};

std::string StsTrace(std::uint8_t sts, std::uint8_t extSts) {
  std::string text = "STS " + Hex(sts, 2);
  if (sts == kStsExtended) {
    return text + " EXT STS " + Hex(extSts, 2) + " " + PcccExtStsText(extSts);
  }
  return text + " " + PcccStsText(sts);
}

// How the words of a trace are written: integer files hold signed values and are shown as the
// controllers' own programming software shows them (N7:0 = -321), masks as bit patterns.
enum class WordStyle { kUnsigned, kSigned, kHex };

WordStyle StyleOf(FileType type) {
  return type == FileType::kInteger ? WordStyle::kSigned : WordStyle::kUnsigned;
}

// Renders words (or floats) moved by a command, shortened when there are many.
std::string ValuesTrace(FileType type, std::span<const std::uint8_t> bytes,
                        WordStyle style) {
  constexpr std::size_t kShown = 8;
  std::string text;
  const bool isFloat = type == FileType::kFloat;
  const std::size_t unit = isFloat ? 4 : 2;
  const std::size_t count = bytes.size() / unit;
  for (std::size_t i = 0; i < count && i < kShown; ++i) {
    if (i != 0) text += ' ';
    char value[32];
    if (isFloat) {
      std::snprintf(value, sizeof value, "%g", static_cast<double>(quintrel::GetF32(&bytes[i * 4])));
    } else {
      const std::uint16_t word = GetU16(&bytes[i * 2]);
      switch (style) {
        case WordStyle::kSigned:
          std::snprintf(value, sizeof value, "%d", static_cast<int>(static_cast<std::int16_t>(word)));
          break;
        case WordStyle::kHex:
          std::snprintf(value, sizeof value, "0x%04X", word);
          break;
        case WordStyle::kUnsigned:
          std::snprintf(value, sizeof value, "%u", word);
          break;
      }
    }
    text += value;
  }
  if (count > kShown) text += " ... (" + std::to_string(count) + " values)";
  return text;
}

PcccAnswer Fail(std::string trace, std::uint8_t sts, std::uint8_t extSts = 0) {
  PcccAnswer answer;
  answer.sts = sts;
  answer.extSts = extSts;
  answer.trace = std::move(trace);
  return answer;
}

PcccAnswer ExecuteTyped(ByteReader& reader, DataTable& data) {
  const std::uint8_t fnc = reader.U8();
  if (!reader.ok()) return Fail("PCCC CMD 0x0F without FNC", kStsIllegalCommand);
  const bool isRead = fnc == kFncReadTwoFields || fnc == kFncReadThreeFields;
  const bool isWrite = fnc == kFncWriteTwoFields || fnc == kFncWriteThreeFields;
  const bool isMasked = fnc == kFncMaskedWriteThreeFields;
  if (!isRead && !isWrite && !isMasked) {
    return Fail("PCCC FNC " + Hex(fnc, 2), kStsIllegalCommand);
  }
  const bool threeFields =
      fnc == kFncReadThreeFields || fnc == kFncWriteThreeFields || isMasked;
  const char* verb = isRead ? "read" : isMasked ? "masked write" : "write";
  const std::uint8_t byteSize = reader.U8();
  const std::uint16_t file = AddressField(reader);
  const std::uint8_t typeCode = reader.U8();
  const std::uint16_t element = AddressField(reader);
  const std::uint16_t subElement = threeFields ? AddressField(reader) : 0;
  std::span<const std::uint8_t> mask;
  std::span<const std::uint8_t> values;
  if (isMasked) mask = reader.Bytes(byteSize);
  if (!isRead) values = reader.Bytes(byteSize);
  if (!reader.ok()) {
    return Fail(std::string(verb) + " (FNC " + Hex(fnc, 2) + ") cut short", kStsIllegalCommand);
  }
  std::string trace = std::string(verb) + " (" + Hex(fnc, 2) + ") " + FormatAddress(typeCode, file, element, subElement) +
                      " " + std::to_string(byteSize) + " bytes";
  // Clients that compute the code as file type + 0x84 send these for outputs and inputs; real
  // processors refuse them, and so must we, or such a client would pass here and fail in the
  // plant.
  if (typeCode == kOutputBySlot || typeCode == kInputBySlot) {
    const char* kind = typeCode == kOutputBySlot ? "output" : "input";
    return Fail(trace + " (file type " + Hex(typeCode, 2) + " is " + kind +
                    " logical by slot, not served by a typed logical command; " + kind +
                    " files are " + Hex(typeCode == kOutputBySlot ? 0x82 : 0x83, 2) + ")",
                kStsIllegalCommand);
  }
  ExtSts ext{};
  auto range = data.Locate(file, typeCode, element, subElement, byteSize, ext);
  if (!range) return Fail(trace, kStsExtended, static_cast<std::uint8_t>(ext));
  const FileType type = static_cast<FileType>(typeCode);
  if (!isRead && !IsWritable(type)) {
    return Fail(trace, kStsExtended, static_cast<std::uint8_t>(ExtSts::kAccessDenied));
  }
  PcccAnswer answer;
  if (isRead) {
    answer.data.resize(byteSize);
    data.Read(*range, answer.data);
    answer.trace = trace + " = " + ValuesTrace(type, answer.data, StyleOf(type));
  } else if (isMasked) {
    data.MaskedWrite(*range, mask, values);
    answer.trace = trace + " mask " + ValuesTrace(FileType::kInteger, mask, WordStyle::kHex) +
                   " = " + ValuesTrace(type, values, StyleOf(type));
  } else {
    data.Write(*range, values);
    answer.trace = trace + " = " + ValuesTrace(type, values, StyleOf(type));
  }
  return answer;
}

// A CIP reply to the Execute PCCC request: reply service, reserved, general status, no
// additional status, then the PCCC answer when the status is 0.
Outcome SendRRDataReply(std::span<const std::uint8_t> message, std::uint32_t handle,
                        std::uint8_t service, std::uint8_t generalStatus,
                        std::span<const std::uint8_t> pcccReply) {
  constexpr std::size_t kCipReplyHeadSize = 4;
  constexpr std::size_t kCpfSize = 2 + 4 + 4;  // item count, two item headers
  const std::size_t dataItemSize = kCipReplyHeadSize + pcccReply.size();
  const std::size_t dataSize = kSendRRDataPrefixSize + kCpfSize + dataItemSize;
  Outcome outcome;
  outcome.decision = Decision::kReply;
  outcome.sendRRData = true;
  outcome.reply = ReplyHeader(message, kCommandSendRRData, handle, kStatusSuccess, dataSize);
  std::uint8_t* p = &outcome.reply[kEncapsulationHeaderSize];
  p += kSendRRDataPrefixSize;  // interface handle and timeout stay 0
  PutU16(p, 2);
  PutU16(p + 2, kNullAddressItem);
  PutU16(p + 4, 0);
  PutU16(p + 6, kUnconnectedDataItem);
  PutU16(p + 8, static_cast<std::uint16_t>(dataItemSize));
  p += kCpfSize;
  p[0] = static_cast<std::uint8_t>(service | kReplyServiceFlag);
  p[1] = 0;
  p[2] = generalStatus;
  p[3] = 0;
  p += kCipReplyHeadSize;
  for (std::uint8_t byte : pcccReply) *p++ = byte;
  return outcome;
}

// True when the path names the PCCC object instance 1, in 8- or 16-bit logical segments.
bool IsPcccObjectPath(std::span<const std::uint8_t> path) {
  ByteReader reader(path);
  std::optional<std::uint16_t> classId;
  std::optional<std::uint16_t> instanceId;
  while (reader.ok() && reader.remaining() > 0) {
    const std::uint8_t segment = reader.U8();
    std::uint16_t value = 0;
    switch (segment) {
      case 0x20:
      case 0x24:
        value = reader.U8();
        break;
      case 0x21:
      case 0x25:
        reader.Skip(1);  // pad byte
        value = reader.U16();
        break;
      default:
        return false;
    }
    if (!reader.ok()) return false;
    if (segment == 0x20 || segment == 0x21) {
      if (classId || instanceId) return false;
      classId = value;
    } else {
      if (!classId || instanceId) return false;
      instanceId = value;
    }
  }
  return reader.ok() && classId == kPcccClass && instanceId == kPcccInstance;
}

Outcome HandleSendRRData(std::span<const std::uint8_t> message, const ConnectionSession& session,
                         DataTable& data, const RequestContext& context) {
  const std::uint32_t handle = GetU32(&message[kHeaderSessionHandle]);
  std::string trace = "SendRRData";
  if (session.handle == 0 || handle != session.handle) {
    Outcome outcome = StatusOnly(message, handle, kStatusInvalidSessionHandle,
                                 trace + " handle " + Hex(handle, 8));
    outcome.sendRRData = true;
    return outcome;
  }
  ByteReader reader(message.subspan(kEncapsulationHeaderSize));
  reader.Skip(kSendRRDataPrefixSize);
  const std::uint16_t itemCount = reader.U16();
  const std::uint16_t addressType = reader.U16();
  const std::uint16_t addressLength = reader.U16();
  reader.Skip(addressLength);
  const std::uint16_t dataType = reader.U16();
  const std::uint16_t dataLength = reader.U16();
  std::span<const std::uint8_t> item = reader.Bytes(dataLength);
  if (!reader.ok() || itemCount != 2 || addressType != kNullAddressItem || addressLength != 0 ||
      dataType != kUnconnectedDataItem) {
    Outcome outcome = StatusOnly(message, handle, kStatusIncorrectData, trace + " items");
    outcome.sendRRData = true;
    return outcome;
  }
  if (context.forced.encapsulationStatus != 0) {
    Outcome outcome =
        StatusOnly(message, handle, context.forced.encapsulationStatus, trace + " (forced)");
    outcome.sendRRData = true;
    return outcome;
  }

  ByteReader cip(item);
  const std::uint8_t service = cip.U8();
  const std::uint8_t pathWords = cip.U8();
  std::span<const std::uint8_t> path = cip.Bytes(static_cast<std::size_t>(pathWords) * 2);
  auto cipFailure = [&](std::uint8_t status, const std::string& what) {
    Outcome outcome = SendRRDataReply(message, handle, service, status, {});
    outcome.trace = trace + " " + what + " -> CIP general status " + Hex(status, 2) + " " +
                    CipGeneralStatusText(status);
    return outcome;
  };
  if (!cip.ok()) return cipFailure(kCipNotEnoughData, "CIP request cut short");
  if (!IsPcccObjectPath(path)) return cipFailure(kCipPathDestinationUnknown, "CIP path");
  if (service != kServiceExecutePccc) {
    return cipFailure(kCipServiceNotSupported, "CIP service " + Hex(service, 2));
  }
  if (context.forced.cipGeneralStatus != 0) {
    return cipFailure(context.forced.cipGeneralStatus, "Execute PCCC (forced)");
  }

  // The requestor ID is echoed whole, whatever its vendor, serial or extra bytes.
  const std::size_t idStart = cip.position();
  const std::uint8_t idLength = cip.U8();
  if (cip.ok() && idLength < kRequestorIdMinSize) {
    return cipFailure(kCipInvalidParameter, "requestor ID length " + std::to_string(idLength));
  }
  cip.Skip(idLength > 0 ? idLength - 1u : 0u);
  const std::uint8_t cmd = cip.U8();
  cip.U8();  // STS of a request carries nothing
  const std::uint16_t tns = cip.U16();
  if (!cip.ok()) return cipFailure(kCipNotEnoughData, "PCCC request cut short");

  PcccAnswer answer;
  if (context.forced.pcccSts != 0) {
    answer = Fail("PCCC CMD " + Hex(cmd, 2) + " (forced)", context.forced.pcccSts,
                  context.forced.pcccExtSts);
  } else if (cmd != kCmdTyped) {
    answer = Fail("PCCC CMD " + Hex(cmd, 2), kStsIllegalCommand);
  } else {
    answer = ExecuteTyped(cip, data);
  }

  Bytes pccc(item.begin() + static_cast<std::ptrdiff_t>(idStart),
             item.begin() + static_cast<std::ptrdiff_t>(idStart + idLength));
  pccc.push_back(static_cast<std::uint8_t>(cmd | kCmdReplyFlag));
  pccc.push_back(answer.sts);
  pccc.resize(pccc.size() + 2);
  PutU16(&pccc[pccc.size() - 2], tns);
  if (answer.sts == kStsExtended) pccc.push_back(answer.extSts);
  if (answer.sts == kStsSuccess) pccc.insert(pccc.end(), answer.data.begin(), answer.data.end());

  Outcome outcome = SendRRDataReply(message, handle, service, 0, pccc);
  outcome.trace = answer.trace + " -> " + StsTrace(answer.sts, answer.extSts) + " (TNS " +
                  Hex(tns, 4) + ")";
  return outcome;
}

}  // namespace

Frame FrameMessage(std::span<const std::uint8_t> pending, std::size_t maxDataBytes) {
  Frame frame;
  if (pending.size() < kEncapsulationHeaderSize) return frame;
  frame.command = GetU16(&pending[kHeaderCommand]);
  if (GetU32(&pending[kHeaderStatus]) != 0 || GetU32(&pending[kHeaderOptions]) != 0) {
    frame.state = FrameState::kMalformed;
    return frame;
  }
  const std::size_t length = GetU16(&pending[kHeaderLength]);
  frame.size = kEncapsulationHeaderSize + length;
  if (length > maxDataBytes) {
    frame.state = FrameState::kTooLong;
  } else if (pending.size() >= frame.size) {
    frame.state = FrameState::kComplete;
  }
  return frame;
}

Outcome HandleMessage(std::span<const std::uint8_t> message, ConnectionSession& session,
                      DataTable& data, const RequestContext& context) {
  const std::uint16_t command = GetU16(&message[kHeaderCommand]);
  switch (command) {
    case kCommandRegisterSession:
      return HandleRegisterSession(message, session, context);
    case kCommandUnRegisterSession: {
      Outcome outcome;
      outcome.decision = Decision::kUnregister;
      outcome.trace = "UnRegisterSession handle " +
                      Hex(GetU32(&message[kHeaderSessionHandle]), 8) + " -> closing";
      session.handle = 0;
      return outcome;
    }
    case kCommandListIdentity:
      return HandleListIdentity(message, context);
    case kCommandNop: {
      Outcome outcome;
      outcome.trace = "NOP -> ignored";
      return outcome;
    }
    case kCommandSendRRData:
      return HandleSendRRData(message, session, data, context);
    default:
      return StatusOnly(message, GetU32(&message[kHeaderSessionHandle]), kStatusInvalidCommand,
                        "command " + Hex(command, 4));
  }
}

Outcome RejectTooLong(std::span<const std::uint8_t> header) {
  return StatusOnly(header, GetU32(&header[kHeaderSessionHandle]), kStatusInvalidLength,
                    "command " + Hex(GetU16(&header[kHeaderCommand]), 4) + " length " +
                        std::to_string(GetU16(&header[kHeaderLength])));
}

}  // namespace slcsim
