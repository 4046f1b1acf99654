// Which addresses a unicast discovery asks: one address, a range FIRST-LAST, or a network
// ADDRESS/PREFIX (its host addresses: without the network's own address and its broadcast
// address, unless the network is a /31 or /32). Bounded, so that a mistyped prefix cannot turn
// into hours of requests. Pure function; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tabletool {

// A /16, which at the pace of discovery takes about four minutes.
inline constexpr std::size_t kMaxDiscoveryTargets = 65536;

struct DiscoveryTargets {
  std::vector<std::uint32_t> addresses;  // host order, ascending
  std::string error;                     // why the target was refused, when addresses is empty
};

DiscoveryTargets ParseDiscoveryTarget(std::string_view text);

}  // namespace tabletool
