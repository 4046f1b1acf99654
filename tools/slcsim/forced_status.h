// Statuses a misbehaving controller puts into its replies instead of the real answer; all zero
// for a well-behaved one. Set as a fault of the simulator, applied by the request parser.
#pragma once

#include <cstdint>

namespace slcsim {

struct ForcedStatus {
  std::uint32_t encapsulationStatus = 0;   // SendRRData replies, with no data
  std::uint8_t cipGeneralStatus = 0;       // Execute PCCC replies, with no PCCC answer
  std::uint8_t pcccSts = 0;                // PCCC answers, with no data
  std::uint8_t pcccExtSts = 0;             // with pcccSts 0xF0
  std::uint32_t refuseRegisterStatus = 0;  // RegisterSession, and no session is made
};

}  // namespace slcsim
