/*
 * Turns the text of a discovery target into the list of addresses to ask. The separator picks the
 * form: a slash is looked for first, then a dash, and text with neither is read as one address.
 * Each form is reduced to a first and last address for Span, which applies the size limit to all
 * of them alike.
 */
#include "table/discovery_target.h"

#include "table/table_text.h"

namespace tabletool {
namespace {

DiscoveryTargets Refuse(std::string_view text, const std::string& why) {
  DiscoveryTargets result;
  result.error = "discovery target '" + std::string(text) + "': " + why;
  return result;
}

DiscoveryTargets Span(std::string_view text, std::uint64_t first, std::uint64_t last) {
  // This check has to come first: the unsigned subtraction below would wrap for a reversed range.
  if (last < first) return Refuse(text, "the range ends before it starts");
  if (last - first + 1 > kMaxDiscoveryTargets) {
    return Refuse(text, "more than " + std::to_string(kMaxDiscoveryTargets) + " addresses");
  }
  DiscoveryTargets result;
  for (std::uint64_t address = first; address <= last; ++address) {
    result.addresses.push_back(static_cast<std::uint32_t>(address));
  }
  return result;
}

}  // namespace

DiscoveryTargets ParseDiscoveryTarget(std::string_view text) {
  const std::size_t slash = text.find('/');
  if (slash != std::string_view::npos) {
    const std::optional<std::uint32_t> network = ParseIpv4(text.substr(0, slash));
    const std::string_view prefixText = text.substr(slash + 1);
    if (!network || prefixText.empty() || prefixText.size() > 2 ||
        prefixText.find_first_not_of("0123456789") != std::string_view::npos) {
      return Refuse(text, "expected a network such as 192.168.1.0/24");
    }
    // The text is one or two digits by now, so stoi can neither throw nor overflow.
    const int prefix = std::stoi(std::string(prefixText));
    if (prefix > 32) return Refuse(text, "a prefix is 0 to 32");
    // A prefix of 0 gives 2^32, which needs the 64-bit type.
    const std::uint64_t size = std::uint64_t{1} << (32 - prefix);
    const std::uint64_t first = *network & ~(size - 1);
    const std::uint64_t last = first + size - 1;
    // A /31 has no network or broadcast address to leave out, nor has a single address.
    if (size <= 2) return Span(text, first, last);
    return Span(text, first + 1, last - 1);
  }
  const std::size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    const std::optional<std::uint32_t> first = ParseIpv4(text.substr(0, dash));
    const std::optional<std::uint32_t> last = ParseIpv4(text.substr(dash + 1));
    if (!first || !last) return Refuse(text, "expected a range such as 192.168.1.1-192.168.1.20");
    return Span(text, *first, *last);
  }
  const std::optional<std::uint32_t> address = ParseIpv4(text);
  if (!address) return Refuse(text, "expected an address, a range FIRST-LAST or a network ADDRESS/PREFIX");
  return Span(text, *address, *address);
}

}  // namespace tabletool
