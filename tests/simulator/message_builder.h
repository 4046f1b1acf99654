// Builds the requests a client of the simulated controller sends, field by field, so that a test
// can say which field it spoils. Little-endian through the shared byte order functions.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "bytes/byte_order.h"

namespace slcsim::test {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kContext[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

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

// An encapsulation message with the test's sender context.
inline Bytes Encapsulation(std::uint16_t command, std::uint32_t handle, const Bytes& data,
                           std::uint32_t status = 0, std::uint32_t options = 0) {
  return Cat({U16(command), U16(static_cast<std::uint16_t>(data.size())), U32(handle), U32(status),
              Bytes(kContext, kContext + 8), U32(options), data});
}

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
inline Bytes ExecutePccc(const Bytes& pccc) {
  return Cat({{0x4B, 0x02, 0x20, 0x67, 0x24, 0x01}, pccc});
}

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

}  // namespace slcsim::test
