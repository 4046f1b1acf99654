#include "table/identity_reply.h"

#include "bytes/byte_order.h"

namespace tabletool {
namespace {

// The encapsulation header: command, length, session handle, status, sender context, options.
constexpr std::size_t kHeaderSize = 24;
constexpr std::size_t kHeaderLength = 2;
constexpr std::uint16_t kCommandListIdentity = 0x0063;
constexpr std::size_t kSenderContextSize = 8;
// The identity item of the answer's item list.
constexpr std::uint16_t kIdentityItem = 0x000C;
// The protocol version and the socket address (family, port, address, zeros) before the
// identity proper.
constexpr std::size_t kVersionSize = 2;
constexpr std::size_t kSocketAddressSize = 16;

}  // namespace

std::vector<std::uint8_t> ListIdentityRequest() {
  std::vector<std::uint8_t> request(kHeaderSize, 0);
  quintrel::PutU16(request.data(), kCommandListIdentity);
  quintrel::PutU16(request.data() + kHeaderLength, 0);
  return request;
}

std::optional<DeviceIdentity> DecodeListIdentityReply(std::span<const std::uint8_t> datagram) {
  quintrel::ByteReader header(datagram);
  const std::uint16_t command = header.U16();
  const std::uint16_t length = header.U16();
  header.U32();  // session handle: none over UDP, and nothing depends on it
  const std::uint32_t status = header.U32();
  header.Skip(kSenderContextSize);
  header.U32();  // options
  if (!header.ok() || command != kCommandListIdentity || status != 0 ||
      length != header.remaining() || length == 0) {
    return std::nullopt;
  }
  quintrel::ByteReader items(header.Bytes(length));
  const std::uint16_t count = items.U16();
  if (!items.ok() || count == 0) return std::nullopt;
  // The identity is the first item; whatever follows it is of no use here.
  const std::uint16_t type = items.U16();
  const std::uint16_t itemLength = items.U16();
  const std::span<const std::uint8_t> body = items.Bytes(itemLength);
  if (!items.ok() || type != kIdentityItem) return std::nullopt;

  quintrel::ByteReader item(body);
  item.Skip(kVersionSize + kSocketAddressSize);
  DeviceIdentity identity;
  identity.vendor = item.U16();
  identity.deviceType = item.U16();
  identity.productCode = item.U16();
  identity.revisionMajor = item.U8();
  identity.revisionMinor = item.U8();
  identity.status = item.U16();
  identity.serialNumber = item.U32();
  const std::uint8_t nameLength = item.U8();
  const std::span<const std::uint8_t> name = item.Bytes(nameLength);
  identity.state = item.U8();
  if (!item.ok()) return std::nullopt;
  identity.productName.assign(name.begin(), name.end());
  return identity;
}

std::string PrintableName(const std::string& name) {
  std::string out;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '\\') {
      out += c;
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

}  // namespace tabletool
