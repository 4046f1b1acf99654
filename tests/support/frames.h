// Builds the frames tests put on the wire, field by field, so that a test can say which field it
// spoils: the requests a client sends a controller, and the replies a controller sends back
// (good ones, and forged ones whose head passes every check but whose lengths lie). Little-endian
// through the shared byte order functions; the driver's own builders are not used, so that a
// test compares the driver against an independent layout.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "bytes/byte_order.h"

namespace test_support {

using Bytes = std::vector<std::uint8_t>;

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

inline Bytes U16(std::uint16_t value) {
  Bytes bytes(2);
  quintrel::PutU16(bytes.data(), value);
  return bytes;
}

inline Bytes U32(std::uint32_t value) {
  Bytes bytes(4);
  quintrel::PutU32(bytes.data(), value);
  return bytes;
}

// The sender context a test client sends, and the one the driver sends.
inline const Bytes kClientContext = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
inline const Bytes kDriverContext = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};

// An encapsulation message: the 24-byte head, then data.
inline Bytes Encapsulation(std::uint16_t command, std::uint32_t handle, const Bytes& data,
                           std::uint32_t status = 0, std::uint32_t options = 0,
                           const Bytes& context = kClientContext) {
  return Cat({U16(command), U16(static_cast<std::uint16_t>(data.size())), U32(handle), U32(status),
              context, U32(options), data});
}

// ---- Requests, as a client sends them.

inline Bytes RegisterSession(std::uint16_t version = 1) {
  return Encapsulation(0x0065, 0, Cat({U16(version), U16(0)}));
}

inline Bytes UnRegisterSession(std::uint32_t handle) { return Encapsulation(0x0066, handle, {}); }

inline Bytes ListIdentity() { return Encapsulation(0x0063, 0, {}); }

// SendRRData with a null address item and an unconnected data item holding cip.
inline Bytes SendRRData(std::uint32_t handle, const Bytes& cip) {
  return Encapsulation(0x006F, handle,
                       Cat({U32(0), U16(0), U16(2), U16(0x0000), U16(0), U16(0x00B2),
                            U16(static_cast<std::uint16_t>(cip.size())), cip}));
}

// Execute PCCC to class 0x67 instance 1.
inline Bytes ExecutePccc(const Bytes& pccc) { return Cat({{0x4B, 0x02, 0x20, 0x67, 0x24, 0x01}, pccc}); }

// The requestor ID our driver sends: length 7, vendor 0, serial 0.
inline Bytes RequestorId() { return {0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}; }

// CMD 0x0F, STS 0, TNS, then function and its fields.
inline Bytes TypedCommand(std::uint16_t tns, const Bytes& functionAndFields) {
  return Cat({RequestorId(), {0x0F, 0x00}, U16(tns), functionAndFields});
}

// Typed read (FNC A1) of one element of integer file 7.
inline Bytes ReadN7(std::uint32_t handle, std::uint16_t element, std::uint16_t tns) {
  return SendRRData(handle, ExecutePccc(TypedCommand(
                                tns, {0xA1, 2, 7, 0x89, 0xFF, static_cast<std::uint8_t>(element),
                                      static_cast<std::uint8_t>(element >> 8)})));
}

// Typed write (FNC A9) of one element of integer file 7 (element below 255).
inline Bytes WriteN7(std::uint32_t handle, std::uint16_t element, std::uint16_t value,
                     std::uint16_t tns) {
  return SendRRData(handle,
                    ExecutePccc(TypedCommand(
                        tns, Cat({{0xA9, 2, 7, 0x89, static_cast<std::uint8_t>(element)}, U16(value)}))));
}

// ---- Replies, as a controller sends them to the driver.

// Grants (status 0) or refuses RegisterSession.
inline Bytes RegisterSessionReply(std::uint32_t handle, std::uint32_t status = 0) {
  return Encapsulation(0x0065, handle, Cat({U16(1), U16(0)}), status, 0, kDriverContext);
}

// The SendRRData reply head up to the Execute PCCC reply service, announcing dataItemLength for
// the unconnected data item whatever follows.
inline Bytes SendRRDataReplyHead(std::uint32_t handle, std::uint16_t dataItemLength,
                                 std::size_t bodySize, const Bytes& context = kDriverContext) {
  const Bytes items = Cat({U32(0), U16(0), U16(2), U16(0x0000), U16(0), U16(0x00B2),
                           U16(dataItemLength), {0xCB, 0x00, 0x00, 0x00}});
  Bytes head = Encapsulation(0x006F, handle, items, 0, 0, context);
  quintrel::PutU16(head.data() + 2, static_cast<std::uint16_t>(items.size() + bodySize));
  return head;
}

// A good Execute PCCC reply carrying payload (the PCCC reply: requestor ID onwards).
inline Bytes ExecutePcccReply(std::uint32_t handle, const Bytes& payload) {
  const auto dataItemLength = static_cast<std::uint16_t>(payload.size() + 4);
  return Cat({SendRRDataReplyHead(handle, dataItemLength, payload.size()), payload});
}

// A reply head with a good command, item count, item type and service that announces
// dataItemLength, followed by body; handle and sender context are zero.
inline Bytes ForgedReply(std::uint16_t dataItemLength, const Bytes& body) {
  return Cat({SendRRDataReplyHead(0, dataItemLength, body.size(), Bytes(8, 0)), body});
}

// Reproducible bytes that are no frame at all.
inline Bytes Garbage(std::size_t size) {
  Bytes bytes(size);
  std::uint32_t state = 0x9E3779B9;
  for (auto& byte : bytes) {
    state = state * 1664525 + 1013904223;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  return bytes;
}

}  // namespace test_support
