// Pieces shared by the session tests: the requests the driver must put on the wire, written out
// byte for byte, and the scripts a well-behaved controller follows.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>

#include "transport/data_buff.h"
#include "transport/eip_session.h"
#include "transport/scripted_peer.h"

namespace quintrel::testing {

// 65 00 04 00 ...: RegisterSession, protocol version 1.
inline const Bytes kRegisterSessionRequest = {
    0x65, 0x00, 0x04, 0x00,                          // command, length 4
    0x00, 0x00, 0x00, 0x00,                          // no session handle yet
    0x00, 0x00, 0x00, 0x00,                          // status
    0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // sender context
    0x00, 0x00, 0x00, 0x00,                          // options
    0x01, 0x00, 0x00, 0x00,                          // protocol version 1, option flags 0
};

inline Bytes UnRegisterSessionRequest(std::uint32_t handle) {
  return {
      0x66, 0x00, 0x00, 0x00,  // command, length 0
      static_cast<std::uint8_t>(handle), static_cast<std::uint8_t>(handle >> 8),
      static_cast<std::uint8_t>(handle >> 16), static_cast<std::uint8_t>(handle >> 24),
      0x00, 0x00, 0x00, 0x00,                          // status
      0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // sender context
      0x00, 0x00, 0x00, 0x00,                          // options
  };
}

// A SendRRData / Execute PCCC request: the 46-byte head, then the payload.
inline Bytes SendRRDataRequest(std::uint32_t handle, const Bytes& payload) {
  const auto length = static_cast<std::uint16_t>(payload.size() + 22);
  const auto dataItemLength = static_cast<std::uint16_t>(payload.size() + 6);
  Bytes message = {
      0x6F, 0x00, static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
      static_cast<std::uint8_t>(handle), static_cast<std::uint8_t>(handle >> 8),
      static_cast<std::uint8_t>(handle >> 16), static_cast<std::uint8_t>(handle >> 24),
      0x00, 0x00, 0x00, 0x00,                          // status
      0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // sender context
      0x00, 0x00, 0x00, 0x00,                          // options
      0x00, 0x00, 0x00, 0x00,                          // interface handle
      0x00, 0x00,                                      // timeout
      0x02, 0x00,                                      // two items
      0x00, 0x00, 0x00, 0x00,                          // null address item, length 0
      0xB2, 0x00,                                      // unconnected data item
      static_cast<std::uint8_t>(dataItemLength), static_cast<std::uint8_t>(dataItemLength >> 8),
      0x4B, 0x02, 0x20, 0x67, 0x24, 0x01,  // Execute PCCC, path: class 0x67, instance 1
  };
  message.insert(message.end(), payload.begin(), payload.end());
  return message;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

inline DataBuffPtr BufferOf(const Bytes& bytes) {
  DataBuffPtr buffer = MakeDataBuff();
  buffer->Resize(static_cast<std::int32_t>(bytes.size()));
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    buffer->At(static_cast<std::int32_t>(i)) = bytes[i];
  }
  return buffer;
}

inline Bytes BytesOf(const DataBuffPtr& buffer) {
  if (buffer->Size() <= 0) return {};
  return Bytes(buffer->Data(), buffer->Data() + buffer->Size());
}

// Reads a RegisterSession request and grants it with handle.
inline void GrantRegistration(PeerConnection& connection, std::uint32_t handle) {
  connection.Read(kRegisterSessionRequest.size());
  connection.Write(RegisterSessionReply(handle));
}

inline constexpr std::size_t kRequestHeadSize = 46;

}  // namespace quintrel::testing
