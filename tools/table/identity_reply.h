// The encapsulation's ListIdentity exchange as a network browser uses it: the request, and the
// decoder of an answer's identity item (vendor, device type, product code, revision, status,
// serial number, product name, state). Answers come from anyone on the network, so every length
// in them is checked against what arrived, and an answer that does not hold together is refused
// whole. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tabletool {

inline constexpr std::uint16_t kEtherNetIpPort = 44818;

struct DeviceIdentity {
  std::uint16_t vendor = 0;
  std::uint16_t deviceType = 0;
  std::uint16_t productCode = 0;
  std::uint8_t revisionMajor = 0;
  std::uint8_t revisionMinor = 0;
  std::uint16_t status = 0;
  std::uint32_t serialNumber = 0;
  std::string productName;  // as sent: any bytes
  std::uint8_t state = 0;
};

// The 24-byte ListIdentity request.
std::vector<std::uint8_t> ListIdentityRequest();

// The identity an answer carries, or nothing when it is not a well-formed ListIdentity answer
// with a successful status and an identity item.
std::optional<DeviceIdentity> DecodeListIdentityReply(std::span<const std::uint8_t> datagram);

// A product name fit for a terminal line: printable ASCII kept, anything else as \xNN.
std::string PrintableName(const std::string& name);

}  // namespace tabletool
