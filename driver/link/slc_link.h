// SlcLink is the link to a controller of the SLC family: typed logical reads of whole elements
// and typed logical writes of one word or float, carried as Execute PCCC. The link registry
// creates one per SLC device; the link itself adds no state to PlcLink.
#pragma once

#include "link/plc_link.h"

namespace quintrel {

class SlcLink final : public PlcLink {
 public:
  SlcLink() = default;
  ~SlcLink() override = default;

  // Remembers fileType for decoding the answer, even when it is refused (above 8).
  bool RequestRead(std::uint8_t fileNumber, std::uint8_t fileType, std::uint8_t element,
                   std::uint8_t subElement) override;
  bool FetchReply(RSDATA* records, int& count) override;
  // Refuses output, input and unknown file types without touching the request.
  bool RequestWrite(std::uint8_t fileNumber, std::uint8_t fileType, std::uint8_t element,
                    std::uint8_t subElement, FloatBits value) override;
};

}  // namespace quintrel
