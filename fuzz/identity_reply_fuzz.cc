// Feeds arbitrary datagrams to the decoder of ListIdentity answers, which quintrel-table discover
// takes from anyone on the network. Besides surviving it, an identity it accepts must have come
// from an answer long enough to hold it, and its name must print as plain ASCII.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "table/identity_reply.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// Header, item count, item type and length, version, socket address, the fixed identity
// fields, the name's length byte and the state byte.
constexpr std::size_t kSmallestAnswer = 24 + 2 + 4 + 2 + 16 + 14 + 1 + 1;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto identity = tabletool::DecodeListIdentityReply(std::span<const std::uint8_t>(data, size));
  if (!identity) return 0;
  Check(size >= kSmallestAnswer + identity->productName.size());
  for (const char c : tabletool::PrintableName(identity->productName)) {
    Check(c >= 0x20 && c < 0x7F);
  }
  return 0;
}
