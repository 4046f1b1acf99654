// The 24-byte encapsulation header that opens every EtherNet/IP message, and the commands the
// driver sends. Only the transport lays these bytes out; it includes this header for the offsets
// and for WriteEncapsulationHeader, which writes the header of a message the driver sends.
#pragma once

#include <cstdint>
#include <cstring>

#include "bytes/byte_order.h"

namespace quintrel::encapsulation {

// Header layout, little-endian.
inline constexpr int kCommandOffset = 0;        // 2 bytes
inline constexpr int kLengthOffset = 2;         // 2 bytes: bytes that follow the header
inline constexpr int kSessionHandleOffset = 4;  // 4 bytes, sent back as received
inline constexpr int kStatusOffset = 8;         // 4 bytes
inline constexpr int kSenderContextOffset = 12; // 8 bytes
inline constexpr int kOptionsOffset = 20;       // 4 bytes
inline constexpr int kHeaderSize = 24;
inline constexpr int kSessionHandleSize = 4;
inline constexpr int kSenderContextSize = 8;

inline constexpr std::uint16_t kRegisterSession = 0x0065;
inline constexpr std::uint16_t kUnRegisterSession = 0x0066;
inline constexpr std::uint16_t kSendRRData = 0x006F;

// Every message the driver sends carries this context; replies are never compared with it.
inline constexpr std::uint8_t kSenderContext[kSenderContextSize] = {1, 2, 3, 4, 5, 6, 7, 8};

// RegisterSession request body (after the header) and the reply that is read back whole.
inline constexpr int kProtocolVersionOffset = 24;  // 2 bytes
inline constexpr int kOptionFlagsOffset = 26;      // 2 bytes
inline constexpr int kRegisterSessionSize = 28;
inline constexpr std::uint16_t kProtocolVersion = 1;

// Writes a header with status 0, options 0 and the driver's sender context. Its length field
// counts what is written after the header: the caller patches it once the message is written.
inline ByteWriter::Reserved WriteEncapsulationHeader(
    ByteWriter& out, std::uint16_t command,
    const std::uint8_t (&sessionHandle)[kSessionHandleSize]) {
  out.U16(command);
  ByteWriter::Reserved length = out.ReserveU16();
  out.Bytes(sessionHandle);
  out.U32(0);  // status
  out.Bytes(kSenderContext);
  out.U32(0);  // options
  out.CountFromHere(length);
  return length;
}

}  // namespace quintrel::encapsulation
