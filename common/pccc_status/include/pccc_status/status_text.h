// The words for the status codes that a controller's answers carry: the encapsulation status of
// an EtherNet/IP message, the general status of a CIP reply, and the STS and EXT STS bytes of a
// PCCC answer. The driver's trace, the simulator's trace and the command-line host all take their
// texts from here, so that the same code always reads the same words wherever a user meets it.
// Constant data: no allocation, any thread. An unknown code gets a text that says so.
#pragma once

#include <cstdint>

namespace quintrel {

const char* EncapsulationStatusText(std::uint32_t status);
const char* CipGeneralStatusText(std::uint8_t status);
const char* PcccStsText(std::uint8_t sts);
const char* PcccExtStsText(std::uint8_t extSts);

// The STS that says the real error is in the EXT STS byte behind the TNS.
inline constexpr std::uint8_t kPcccStsExtended = 0xF0;

}  // namespace quintrel
