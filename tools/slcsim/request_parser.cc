/*
 * Answers EtherNet/IP messages from byte spans, changing only the session and the data table it is
 * handed. FrameMessage first cuts one whole message out of the received bytes, then HandleMessage
 * picks a handler by command. A SendRRData request is unwrapped layer by layer, from encapsulation
 * through CPF items and CIP to PCCC, and a refusal is answered in the terms of the layer that
 * found it. ExecuteTyped alone touches the data table, once the fields are read and the address
 * located. The reply is then wrapped in the reverse order, and lengths are patched in after the
 * bytes they count.
 */
#include "slcsim/request_parser.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "bytes/byte_order.h"
#include "slcsim/pccc_text.h"

namespace slcsim {
namespace {

using quintrel::ByteReader;
using quintrel::ByteWriter;
using quintrel::GetU16;
using quintrel::GetU32;
using Bytes = std::vector<std::uint8_t>;

// The largest message EtherNet/IP can carry: the header and a 16-bit length of data.
constexpr std::size_t kLongestMessage = kEncapsulationHeaderSize + 0xFFFF;

// SendRRData data: interface handle (4), timeout (2), then the Common Packet Format items.
constexpr std::uint16_t kNullAddressItem = 0x0000;
constexpr std::uint16_t kUnconnectedDataItem = 0x00B2;
constexpr std::uint16_t kIdentityItem = 0x000C;
constexpr std::size_t kSendRRDataPrefixSize = 6;  // interface handle, timeout

// CIP.
constexpr std::uint8_t kServiceExecutePccc = 0x4B;
// Set on the service code in a reply: 0x4B is answered as 0xCB.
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
// Set on CMD in a reply: 0x0F is answered as 0x4F.
constexpr std::uint8_t kCmdReplyFlag = 0x40;
constexpr std::uint8_t kStsSuccess = 0x00;
constexpr std::uint8_t kStsIllegalCommand = 0x10;
// The STS value that says the reason is in a further EXT STS byte; PcccReply appends that byte for
// this value alone.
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

// digits is a minimum width, filled with zeros; a larger value prints in full. The longest result,
// "0x" and eight digits, fits the buffer.
std::string Hex(std::uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

// Writes a reply's encapsulation header, the request's sender context sent back; its length
// counts what the caller writes after it, and is patched by the caller once that is written.
ByteWriter::Reserved WriteReplyHeader(ByteWriter& out, std::span<const std::uint8_t> request,
                                      std::uint16_t command, std::uint32_t handle,
                                      std::uint32_t status) {
  out.U16(command);
  ByteWriter::Reserved length = out.ReserveU16();
  out.U32(handle);
  out.U32(status);
  out.Bytes(request.subspan(kHeaderSenderContext, kSenderContextSize));
  out.U32(0);  // options
  // Counting starts after the options, because the encapsulation length covers the data and not
  // the 24 header bytes.
  out.CountFromHere(length);
  return length;
}

std::string StatusTrace(std::uint32_t status) {
  return "status " + Hex(status, 4) + " " + EncapsulationStatusText(status);
}

// Builds a reply that is a header and nothing else: the length is patched right after the header
// is written, so it is 0. It reads the command and sender context from request, which must
// therefore hold a whole header.
Outcome StatusOnly(std::span<const std::uint8_t> request, std::uint32_t handle,
                   std::uint32_t status, std::string trace) {
  Outcome outcome;
  outcome.decision = Decision::kReply;
  ByteWriter out(outcome.reply, kLongestMessage);
  out.PatchLength(WriteReplyHeader(out, request, GetU16(&request[kHeaderCommand]), handle, status));
  outcome.trace = std::move(trace) + " -> " + StatusTrace(status);
  return outcome;
}

Outcome HandleRegisterSession(std::span<const std::uint8_t> message, ConnectionSession& session,
                              const RequestContext& context) {
  constexpr std::size_t kRegisterDataSize = 4;
  const std::uint16_t length = GetU16(&message[kHeaderLength]);
  // This comes before the version is read: a message with no data ends at byte 24, exactly where
  // the version would start.
  if (length != kRegisterDataSize) {
    return StatusOnly(message, 0, kStatusInvalidLength, "RegisterSession length " +
                                                            std::to_string(length));
  }
  const std::uint16_t version = GetU16(&message[kEncapsulationHeaderSize]);
  std::string trace = "RegisterSession version " + std::to_string(version);
  std::uint32_t status = kStatusSuccess;
  // A forced refusal wins over the version check, so it also shows for a client that sends a wrong
  // version.
  if (context.forced.refuseRegisterStatus != 0) {
    status = context.forced.refuseRegisterStatus;
  } else if (version != kEncapsulationProtocolVersion) {
    status = kStatusUnsupportedProtocol;
  }
  // A refused registration is answered with handle 0, and the session below keeps the handle it
  // had.
  const std::uint32_t handle = status == kStatusSuccess ? context.freshHandle : 0;
  Outcome outcome;
  outcome.decision = Decision::kReply;
  ByteWriter out(outcome.reply, kLongestMessage);
  const ByteWriter::Reserved replyLength =
      WriteReplyHeader(out, message, kCommandRegisterSession, handle, status);
  // The reply names the version spoken here, not the one requested, on success and on refusal
  // alike.
  out.U16(kEncapsulationProtocolVersion);
  out.U16(0);  // option flags
  out.PatchLength(replyLength);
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

// Needs no registered session, and answers with handle 0. The identity is one item inside the
// message, so two lengths are open at once; both end after the state byte and are patched there.
Outcome HandleListIdentity(std::span<const std::uint8_t> message, const RequestContext& context) {
  constexpr std::size_t kSocketAddressZeros = 8;  // sin_zero
  static const Identity kDefaultIdentity;
  const Identity& identity = context.identity != nullptr ? *context.identity : kDefaultIdentity;
  // The name is preceded by a single length byte, so it is cut to the limit first. The same
  // nameSize serves the length byte, the bytes and the trace, which keeps them in agreement.
  const std::size_t nameSize = std::min(identity.productName.size(), kMaxProductNameSize);
  Outcome outcome;
  outcome.decision = Decision::kReply;
  ByteWriter out(outcome.reply, kLongestMessage);
  const ByteWriter::Reserved length =
      WriteReplyHeader(out, message, kCommandListIdentity, 0, kStatusSuccess);
  out.U16(1);  // item count
  out.U16(kIdentityItem);
  const ByteWriter::Reserved itemLength = out.ReserveU16();
  out.U16(kEncapsulationProtocolVersion);
  // The socket address, in network order as the socket API has it.
  out.U16Be(kSocketFamilyInet);
  out.U16Be(context.localPort);
  out.U32Be(context.localAddress);
  out.Zeros(kSocketAddressZeros);
  out.U16(kIdentityVendor);
  out.U16(kIdentityDeviceType);
  out.U16(kIdentityProductCode);
  out.U8(kIdentityRevisionMajor);
  out.U8(kIdentityRevisionMinor);
  out.U16(kIdentityStatus);
  out.U32(identity.serialNumber);
  out.U8(static_cast<std::uint8_t>(nameSize));
  out.Bytes(std::span(reinterpret_cast<const std::uint8_t*>(identity.productName.data()), nameSize));
  out.U8(kIdentityStateOperational);
  out.PatchLength(itemLength);
  out.PatchLength(length);
  outcome.trace = "ListIdentity -> \"" + identity.productName.substr(0, nameSize) + "\" " +
                  StatusTrace(kStatusSuccess);
  return outcome;
}

// Reads an address field in either form.
std::uint16_t AddressField(ByteReader& reader) {
  // 0x0A is 10, while FF 2C 01 is 300. The value 255 has to come in the long form, FF FF 00, since
  // a lone FF is the marker.
  const std::uint8_t first = reader.U8();
  return first == kLongAddressMarker ? reader.U16() : first;
}

// A parsed PCCC answer: STS, optional EXT STS, and data for reads.
struct PcccAnswer {
  std::uint8_t sts = kStsSuccess;
  // Has a meaning only while sts is kStsExtended.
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
  // Limits the trace line, not the data moved: a read of 20 words shows 8 values and then "... (20
  // values)".
  constexpr std::size_t kShown = 8;
  std::string text;
  const bool isFloat = type == FileType::kFloat;
  // Floats take four bytes and everything else two, so 8 bytes are two floats or four words. The
  // division drops an incomplete last value, which keeps the reads below within bytes.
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
          // The step through int16_t gives the sign: 0xFEBF prints as -321, where a direct cast to
          // int would print 65215.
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

// An answer without data; extSts matters only when sts is kStsExtended.
PcccAnswer Fail(std::string trace, std::uint8_t sts, std::uint8_t extSts = 0) {
  PcccAnswer answer;
  answer.sts = sts;
  answer.extSts = extSts;
  answer.trace = std::move(trace);
  return answer;
}

// Carries out a typed logical command whose CMD has already been checked. The order is decode,
// locate, check write access, then move data, so a refused command leaves the table as it was.
// Each refusal returns through Fail with the trace gathered so far.
PcccAnswer ExecuteTyped(ByteReader& reader, DataTable& data) {
  const std::uint8_t fnc = reader.U8();
  if (!reader.ok()) return Fail("PCCC CMD 0x0F without FNC", kStsIllegalCommand);
  const bool isRead = fnc == kFncReadTwoFields || fnc == kFncReadThreeFields;
  const bool isWrite = fnc == kFncWriteTwoFields || fnc == kFncWriteThreeFields;
  // The masked write has only a three-field form, so it counts towards threeFields below without a
  // two-field partner.
  const bool isMasked = fnc == kFncMaskedWriteThreeFields;
  if (!isRead && !isWrite && !isMasked) {
    return Fail("PCCC FNC " + Hex(fnc, 2), kStsIllegalCommand);
  }
  const bool threeFields =
      fnc == kFncReadThreeFields || fnc == kFncWriteThreeFields || isMasked;
  const char* verb = isRead ? "read" : isMasked ? "masked write" : "write";
  // The fields are read in wire order: size, file, type, element, sub-element. The reader is asked
  // once, after the last of them, whether the bytes sufficed.
  const std::uint8_t byteSize = reader.U8();
  const std::uint16_t file = AddressField(reader);
  const std::uint8_t typeCode = reader.U8();
  const std::uint16_t element = AddressField(reader);
  // The two-field commands carry no sub-element, and 0 addresses the start of the element.
  const std::uint16_t subElement = threeFields ? AddressField(reader) : 0;
  std::span<const std::uint8_t> mask;
  std::span<const std::uint8_t> values;
  // The mask comes before the values and is read with the same size, so a masked write of 2 bytes
  // takes 4 from the request. Swapping these two lines would exchange mask and values.
  if (isMasked) mask = reader.Bytes(byteSize);
  if (!isRead) values = reader.Bytes(byteSize);
  // Must come before the address is put in the trace or looked up, because fields read past the
  // end were never sent.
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
  // Locate either yields the range or leaves the reason in ext, which goes out as EXT STS.
  ExtSts ext{};
  auto range = data.Locate(file, typeCode, element, subElement, byteSize, ext);
  if (!range) return Fail(trace, kStsExtended, static_cast<std::uint8_t>(ext));
  const FileType type = static_cast<FileType>(typeCode);
  // Asked after Locate, so a write to a place that cannot be located reports Locate's reason and
  // not an access refusal.
  if (!isRead && !IsWritable(type)) {
    return Fail(trace, kStsExtended, static_cast<std::uint8_t>(ExtSts::kAccessDenied));
  }
  PcccAnswer answer;
  if (isRead) {
    // The answer is sized from the request before Read fills it, so a client gets exactly the byte
    // count it asked for.
    answer.data.resize(byteSize);
    data.Read(*range, answer.data);
    answer.trace = trace + " = " + ValuesTrace(type, answer.data, StyleOf(type));
  } else if (isMasked) {
    // The trace shows the mask and the values as the client sent them, not the words that result
    // in the table.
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
  // The encapsulation status is success even when generalStatus refuses the request: the message
  // itself was delivered, and the refusal belongs to the CIP layer. A refusal passes an empty
  // pcccReply.
  Outcome outcome;
  outcome.decision = Decision::kReply;
  outcome.sendRRData = true;
  ByteWriter out(outcome.reply, kLongestMessage);
  const ByteWriter::Reserved length =
      WriteReplyHeader(out, message, kCommandSendRRData, handle, kStatusSuccess);
  out.Zeros(kSendRRDataPrefixSize);  // interface handle and timeout
  out.U16(2);                         // item count
  out.U16(kNullAddressItem);
  out.U16(0);                         // its length
  out.U16(kUnconnectedDataItem);
  const ByteWriter::Reserved dataItemLength = out.ReserveU16();
  out.U8(static_cast<std::uint8_t>(service | kReplyServiceFlag));
  out.U8(0);  // reserved
  out.U8(generalStatus);
  out.U8(0);  // no additional status
  out.Bytes(pcccReply);
  // The two lengths are nested and end at the same byte. For a refusal without PCCC data the item
  // holds 4 bytes, and the message holds 20: 6 of prefix, 2 of item count, 4 for the null item, 4
  // for the data item's type and length, and those 4.
  out.PatchLength(dataItemLength);
  out.PatchLength(length);
  return outcome;
}

// True when the path names the PCCC object instance 1, in 8- or 16-bit logical segments.
bool IsPcccObjectPath(std::span<const std::uint8_t> path) {
  // The bytes 20 67 24 01 are a match: class 0x67, then instance 1. Other segment types end the
  // search with false.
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
    // A segment cut off in the middle must not have its value stored as a class or instance.
    if (!reader.ok()) return false;
    if (segment == 0x20 || segment == 0x21) {
      // The class comes first and each part once: an instance before its class, or a second class,
      // is no match.
      if (classId || instanceId) return false;
      classId = value;
    } else {
      if (!classId || instanceId) return false;
      instanceId = value;
    }
  }
  // An absent class or instance compares unequal to the number, so an empty path or one with a
  // class alone is refused here.
  return reader.ok() && classId == kPcccClass && instanceId == kPcccInstance;
}

// The stages of a SendRRData request, in order. Each returns what it found, or says why the
// request goes no further; HandleSendRRData turns a refusal into the matching reply.

// The Common Packet Format items: a null address item and the unconnected data item, which is
// returned. Empty when the items are not those two.
std::optional<std::span<const std::uint8_t>> ParseCpfItems(std::span<const std::uint8_t> message) {
  // All fields are read before any is judged; a message too short for them fails the reader, so
  // the single test below covers both missing bytes and wrong items.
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
    return std::nullopt;
  }
  return item;
}

// A CIP request in the data item, or the general status that refuses it.
struct CipRequest {
  // Kept for refusals too, since the reply has to repeat the service it answers.
  std::uint8_t service = 0;
  std::span<const std::uint8_t> body;  // what follows the path: the PCCC request
  std::uint8_t refusal = 0;            // 0: a request for this controller to carry out
  std::string refusalWhat;
};

// The first failing check decides the status: length, then path, then service. The forced status
// comes last, so it replaces only the answer to a request that would otherwise go on to PCCC.
CipRequest ParseCipRequest(std::span<const std::uint8_t> item, const ForcedStatus& forced) {
  ByteReader cip(item);
  CipRequest request;
  request.service = cip.U8();
  const std::uint8_t pathWords = cip.U8();
  // The path size is sent in 16-bit words: 2 means the four bytes of an 8-bit class and instance
  // pair.
  const std::span<const std::uint8_t> path = cip.Bytes(static_cast<std::size_t>(pathWords) * 2);
  // Taken before ok() is asked, so position() has to stay within the item even after a failed
  // read; subspan does not accept an offset past the end.
  request.body = item.subspan(cip.position());
  if (!cip.ok()) {
    request.refusal = kCipNotEnoughData;
    request.refusalWhat = "CIP request cut short";
  } else if (!IsPcccObjectPath(path)) {
    request.refusal = kCipPathDestinationUnknown;
    request.refusalWhat = "CIP path";
  } else if (request.service != kServiceExecutePccc) {
    request.refusal = kCipServiceNotSupported;
    request.refusalWhat = "CIP service " + Hex(request.service, 2);
  } else if (forced.cipGeneralStatus != 0) {
    request.refusal = forced.cipGeneralStatus;
    request.refusalWhat = "Execute PCCC (forced)";
  }
  return request;
}

// The PCCC request header: the requestor ID (echoed whole, whatever its vendor, serial or extra
// bytes), CMD and TNS, then the command's own fields. A refusal is a CIP general status.
struct PcccRequest {
  std::span<const std::uint8_t> requestorId;
  std::uint8_t cmd = 0;
  std::uint16_t tns = 0;
  std::span<const std::uint8_t> fields;
  std::uint8_t refusal = 0;
  std::string refusalWhat;
};

// Splits the body without judging CMD, which is left to ExecutePccc, so that an unknown command
// can still be answered with its requestor ID and TNS.
PcccRequest ParsePcccHeader(std::span<const std::uint8_t> body) {
  ByteReader reader(body);
  PcccRequest request;
  const std::uint8_t idLength = reader.U8();
  // The length counts its own byte, hence 7 = 1 + 2 + 4 at least. The ok() test sends an empty
  // body on to the "cut short" refusal, as there is no length to complain about.
  if (reader.ok() && idLength < kRequestorIdMinSize) {
    request.refusal = kCipInvalidParameter;
    request.refusalWhat = "requestor ID length " + std::to_string(idLength);
    return request;
  }
  // One byte of the ID, its length, is already read: a 7-byte ID skips 6. The test for 0 keeps the
  // unsigned subtraction from wrapping.
  reader.Skip(idLength > 0 ? idLength - 1u : 0u);
  // first() may not go beyond the body, hence the minimum. An ID that claims more bytes than there
  // are has already failed the Skip and is refused below.
  request.requestorId = body.first(std::min<std::size_t>(idLength, body.size()));
  request.cmd = reader.U8();
  reader.U8();  // STS of a request carries nothing
  // Returned unchanged by PcccReply, which lets the client match the answer to its request.
  request.tns = reader.U16();
  if (!reader.ok()) {
    request.refusal = kCipNotEnoughData;
    request.refusalWhat = "PCCC request cut short";
    return request;
  }
  request.fields = body.subspan(reader.position());
  return request;
}

// A forced STS is answered before CMD is looked at and without running the command, so a forced
// failure on a write changes no data.
PcccAnswer ExecutePccc(const PcccRequest& request, DataTable& data, const ForcedStatus& forced) {
  if (forced.pcccSts != 0) {
    return Fail("PCCC CMD " + Hex(request.cmd, 2) + " (forced)", forced.pcccSts, forced.pcccExtSts);
  }
  if (request.cmd != kCmdTyped) return Fail("PCCC CMD " + Hex(request.cmd, 2), kStsIllegalCommand);
  ByteReader fields(request.fields);
  return ExecuteTyped(fields, data);
}

// The PCCC answer: the requestor ID as received, CMD with the reply flag, STS, TNS, then EXT STS
// or the data.
Bytes PcccReply(const PcccRequest& request, const PcccAnswer& answer) {
  Bytes reply;
  ByteWriter out(reply, kLongestMessage);
  out.Bytes(request.requestorId);
  out.U8(static_cast<std::uint8_t>(request.cmd | kCmdReplyFlag));
  out.U8(answer.sts);
  out.U16(request.tns);
  // With a 7-byte requestor ID, a plain failure is 11 bytes (7 + CMD + STS + 2 of TNS) and an
  // extended one 12. A successful write also ends after the TNS, its data being empty.
  if (answer.sts == kStsExtended) out.U8(answer.extSts);
  if (answer.sts == kStsSuccess) out.Bytes(answer.data);
  return reply;
}

// Runs the stages in order and picks the kind of refusal. Session and item faults get a bare
// encapsulation status, CIP and PCCC header faults get a CIP general status, and a command that
// fails gets an STS inside a successful CIP reply.
Outcome HandleSendRRData(std::span<const std::uint8_t> message, const ConnectionSession& session,
                         DataTable& data, const RequestContext& context) {
  const std::uint32_t handle = GetU32(&message[kHeaderSessionHandle]);
  const std::string trace = "SendRRData";
  // StatusOnly serves other commands as well, so the mark that this was a SendRRData request is
  // added here.
  auto encapsulationRefusal = [&](std::uint32_t status, const std::string& what) {
    Outcome outcome = StatusOnly(message, handle, status, trace + what);
    outcome.sendRRData = true;
    return outcome;
  };
  // The test for 0 is needed by itself: before registration the session handle is 0, and a client
  // sending handle 0 would otherwise match it.
  if (session.handle == 0 || handle != session.handle) {
    return encapsulationRefusal(kStatusInvalidSessionHandle, " handle " + Hex(handle, 8));
  }
  const std::optional<std::span<const std::uint8_t>> item = ParseCpfItems(message);
  if (!item) return encapsulationRefusal(kStatusIncorrectData, " items");
  // Follows the real checks, so a wrong handle or wrong items still get their own status while a
  // forced one is set.
  if (context.forced.encapsulationStatus != 0) {
    return encapsulationRefusal(context.forced.encapsulationStatus, " (forced)");
  }

  const CipRequest cip = ParseCipRequest(*item, context.forced);
  auto cipRefusal = [&](std::uint8_t status, const std::string& what) {
    Outcome outcome = SendRRDataReply(message, handle, cip.service, status, {});
    outcome.trace = trace + " " + what + " -> CIP general status " + Hex(status, 2) + " " +
                    CipGeneralStatusText(status);
    return outcome;
  };
  if (cip.refusal != 0) return cipRefusal(cip.refusal, cip.refusalWhat);
  const PcccRequest pccc = ParsePcccHeader(cip.body);
  if (pccc.refusal != 0) return cipRefusal(pccc.refusal, pccc.refusalWhat);

  const PcccAnswer answer = ExecutePccc(pccc, data, context.forced);
  // General status 0 even when the command failed, because the PCCC reply carries the STS; with
  // another general status the client would not look for one.
  Outcome outcome = SendRRDataReply(message, handle, cip.service, 0, PcccReply(pccc, answer));
  outcome.trace = answer.trace + " -> " + StsTrace(answer.sts, answer.extSts) + " (TNS " +
                  Hex(pccc.tns, 4) + ")";
  return outcome;
}

}  // namespace

// Judges the header as soon as its 24 bytes are there, without waiting for the data. With fewer
// bytes the frame stays kNeedMore with size 0; a caller can ask again with the same bytes and
// more.
Frame FrameMessage(std::span<const std::uint8_t> pending, std::size_t maxDataBytes) {
  Frame frame;
  if (pending.size() < kEncapsulationHeaderSize) return frame;
  frame.command = GetU16(&pending[kHeaderCommand]);
  // Tested before the length, so a malformed frame leaves size at 0 and gives no count of bytes to
  // skip.
  if (GetU32(&pending[kHeaderStatus]) != 0 || GetU32(&pending[kHeaderOptions]) != 0) {
    frame.state = FrameState::kMalformed;
    return frame;
  }
  const std::size_t length = GetU16(&pending[kHeaderLength]);
  // A registration has 4 bytes of data, so its size is 28. The size is set even while data is
  // outstanding, but only kComplete says the bytes are present.
  frame.size = kEncapsulationHeaderSize + length;
  // Decided from the header alone, so an oversized message is refused before its data has been
  // collected.
  if (length > maxDataBytes) {
    frame.state = FrameState::kTooLong;
  } else if (pending.size() >= frame.size) {
    // pending may hold more than one message; the bytes beyond size belong to the next.
    frame.state = FrameState::kComplete;
  }
  return frame;
}

// Dispatches on the command. Fixed header offsets are read without further checks here and in the
// handlers, which is why message must have passed FrameMessage as kComplete.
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
      // With the handle back at 0, HandleSendRRData refuses whatever follows until a new
      // registration.
      session.handle = 0;
      return outcome;
    }
    case kCommandListIdentity:
      return HandleListIdentity(message, context);
    case kCommandNop: {
      // The default decision is kNoReply, so only the trace needs filling in.
      Outcome outcome;
      outcome.trace = "NOP -> ignored";
      return outcome;
    }
    case kCommandSendRRData:
      return HandleSendRRData(message, session, data, context);
    default:
      // An unknown command is answered with its own code and handle sent back, and leaves the
      // session as it is.
      return StatusOnly(message, GetU32(&message[kHeaderSessionHandle]), kStatusInvalidCommand,
                        "command " + Hex(command, 4));
  }
}

// Works from the header alone, as the data need not have arrived. The session is not consulted,
// and the handle goes back as the client sent it.
Outcome RejectTooLong(std::span<const std::uint8_t> header) {
  return StatusOnly(header, GetU32(&header[kHeaderSessionHandle]), kStatusInvalidLength,
                    "command " + Hex(GetU16(&header[kHeaderCommand]), 4) + " length " +
                        std::to_string(GetU16(&header[kHeaderLength])));
}

}  // namespace slcsim
