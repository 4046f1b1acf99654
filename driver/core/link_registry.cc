#include "core/link_registry.h"

#include "core/plc_table.h"
#include "link/slc_link.h"

namespace quintrel {

LinkRegistry LinkMap;

PlcLink* GetLink(std::uint8_t device, const PlcInfoMap& table, LinkRegistry& links) {
  if (const auto found = links.find(device); found != links.end()) return found->second;
  const auto entry = table.find(device);
  if (entry == table.end() || entry->second.type != SLC) return nullptr;
  auto* link = new SlcLink();
  if (!link->Connect(entry->second.ipAddress)) {
    delete link;
    return nullptr;
  }
  links.emplace(device, link);
  return link;
}

PlcLink* GetLink(std::uint8_t device) { return GetLink(device, PlcTable, LinkMap); }

PlcLink* FindLink(std::uint8_t device, const LinkRegistry& links) {
  const auto found = links.find(device);
  return found == links.end() ? nullptr : found->second;
}

PlcLink* FindLink(std::uint8_t device) { return FindLink(device, LinkMap); }

void DestroyAllLinks(LinkRegistry& links) {
  for (auto& [device, link] : links) {
    delete link;
    link = nullptr;
  }
  links.clear();
}

void DestroyAllLinks() { DestroyAllLinks(LinkMap); }

}  // namespace quintrel
