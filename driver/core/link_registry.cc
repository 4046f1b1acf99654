/*
 * Looks up, creates and destroys device links. A request tries the registry first, then the device
 * table, and registers a new link only once it has connected. The overloads without a registry
 * parameter run the same steps on LinkMap.
 */
#include "core/link_registry.h"

#include "core/plc_table.h"
#include "core/trace.h"
#include "link/slc_link.h"

namespace quintrel {

LinkRegistry LinkMap;

void LinkRegistry::Insert(std::uint8_t device, PlcLink* link) {
  // Only filling an empty slot raises the count, matching TakeAll's one decrement per link.
  if (links_[device] == nullptr) ++count_;
  links_[device] = link;
}

PlcLink* GetLink(std::uint8_t device, const PlcInfoMap& table, LinkRegistry& links,
                 FailureReason* connectFailure) {
  if (PlcLink* found = links.Find(device); found != nullptr) return found;
  const auto entry = table.find(device);
  if (entry == table.end() || entry->second.type != SLC) return nullptr;
  auto* link = new SlcLink();
  if (!link->Connect(entry->second.ipAddress)) {
    // The reason must be read before the delete ends the link that holds it.
    if (connectFailure != nullptr) *connectFailure = link->LastFailure();
    delete link;
    return nullptr;
  }
  links.Insert(device, link);
  return link;
}

PlcLink* GetLink(std::uint8_t device, FailureReason* connectFailure) {
  return GetLink(device, PlcTable, LinkMap, connectFailure);
}

PlcLink* FindLink(std::uint8_t device, const LinkRegistry& links) { return links.Find(device); }

PlcLink* FindLink(std::uint8_t device) { return FindLink(device, LinkMap); }

void DestroyAllLinks(LinkRegistry& links) {
  links.TakeAll([](std::uint8_t device, PlcLink* link) {
    // The trace says how each unregistration went; ending the session first changes nothing
    // else, since the destructor would end it in the same way.
    if (Tracing()) TraceEndSession(device, *link);
    // TakeAll has already emptied the slot, so the registry never holds a deleted link.
    delete link;
  });
}

void DestroyAllLinks() { DestroyAllLinks(LinkMap); }

}  // namespace quintrel
