// The registry of per-device links: one link per device number, made and connected when the
// device is first used and destroyed only when the driver stops. It holds only links whose
// connection succeeded; a device that could not be reached is tried again on its next use.
// Host's calling thread only, no locks.
#pragma once

#include <cstdint>
#include <map>

#include "link/plc_link.h"
#include "table_file/plc_table_file.h"

namespace quintrel {

// Device number to its link. The map owns the links through plain pointers so that unloading
// the library, which destroys the map, makes no network traffic; only DestroyAllLinks ends them.
using LinkRegistry = std::map<std::uint8_t, PlcLink*>;

// The process-wide registry, empty when the library is loaded.
extern LinkRegistry LinkMap;

// The device's link from links, or a new connected SlcLink for an SLC entry of table (entered
// into links); null when the device is not in table, is not SLC, or cannot be connected.
PlcLink* GetLink(std::uint8_t device, const PlcInfoMap& table, LinkRegistry& links);
// The same over PlcTable and LinkMap.
PlcLink* GetLink(std::uint8_t device);

// The device's link when it has one; never creates or connects one. A transaction's answer can
// only be collected from the link its request went out on.
PlcLink* FindLink(std::uint8_t device, const LinkRegistry& links);
// The same over LinkMap.
PlcLink* FindLink(std::uint8_t device);

// Destroys every link of links in ascending device number and empties it.
void DestroyAllLinks(LinkRegistry& links);
// The same for LinkMap.
void DestroyAllLinks();

}  // namespace quintrel
