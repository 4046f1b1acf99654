// The registry of per-device links: one link per device number, made and connected when the
// device is first used and destroyed only when the driver stops. It holds only links whose
// connection succeeded; a device that could not be reached is tried again on its next use.
// Host's calling thread only, no locks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "link/plc_link.h"
#include "table_file/plc_table_file.h"

namespace quintrel {

// Device number to its link, in ascending device number. Device numbers are 8 bits, so a slot
// per number is the whole map: every Set_yyy and Get_yyy looks its device up, and a slot costs
// the same for the 256th device as for the first, where a tree's walk grows with every device
// added. The registry owns the links through plain pointers so that unloading the library,
// which destroys it, makes no network traffic; only DestroyAllLinks ends them.
class LinkRegistry {
 public:
  // The device's link, or null when it has none.
  PlcLink* Find(std::uint8_t device) const { return links_[device]; }
  // REQUIRES: device has no link yet.
  void Insert(std::uint8_t device, PlcLink* link);
  // Takes every link out in ascending device number and hands each, with its device number,
  // to destroy.
  template <typename Destroy>
  void TakeAll(Destroy destroy) {
    for (std::size_t device = 0; device < links_.size(); ++device) {
      PlcLink*& link = links_[device];
      if (link == nullptr) continue;
      PlcLink* taken = link;
      link = nullptr;
      --count_;
      destroy(static_cast<std::uint8_t>(device), taken);
    }
  }

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

 private:
  std::array<PlcLink*, 256> links_{};
  std::size_t count_ = 0;
};

// The process-wide registry, empty when the library is loaded.
extern LinkRegistry LinkMap;

// The device's link from links, or a new connected SlcLink for an SLC entry of table (entered
// into links); null when the device is not in table, is not SLC, or cannot be connected. When
// the connection fails and connectFailure is given, *connectFailure says why.
PlcLink* GetLink(std::uint8_t device, const PlcInfoMap& table, LinkRegistry& links,
                 FailureReason* connectFailure = nullptr);
// The same over PlcTable and LinkMap.
PlcLink* GetLink(std::uint8_t device, FailureReason* connectFailure = nullptr);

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
