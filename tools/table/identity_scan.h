// Asking the network which EtherNet/IP devices are there: ListIdentity requests over UDP, one
// to each address of a list (paced, so that a /24 takes about a second and no device or switch
// is flooded), or one to the broadcast address of every IPv4 interface, then answers collected
// until a quiet time-out. Every answer is decoded with DecodeListIdentityReply; one that does
// not decode is counted and otherwise ignored. Blocks the calling thread; one scan at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "table/identity_reply.h"

namespace tabletool {

struct DiscoveredDevice {
  std::uint32_t address = 0;  // where the answer came from, host order
  DeviceIdentity identity;
};

struct DiscoveryResult {
  std::vector<DiscoveredDevice> devices;  // sorted by address, one per address
  std::size_t malformed = 0;              // answers skipped because they did not decode
  std::string error;                      // set when the scan could not run at all
};

// Pause between two requests of a unicast scan.
inline constexpr int kDiscoveryPaceMicroseconds = 4000;

// Unicast: answers from addresses not asked are ignored. timeoutMs is waited after the last request.
DiscoveryResult ScanAddresses(const std::vector<std::uint32_t>& addresses, int timeoutMs);
// Broadcast on every IPv4 interface that has a broadcast address; answers from anyone count.
DiscoveryResult ScanBroadcast(int timeoutMs);

}  // namespace tabletool
