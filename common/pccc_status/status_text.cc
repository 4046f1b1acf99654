/*
 * Turns status codes from three protocol layers into short English phrases, with one switch per
 * code space. The same number means different things in each: 0x01 is an unsupported command in
 * the encapsulation but a connection failure in CIP, so a caller must choose the function by where
 * the code came from. The two PCCC lookups form a pair, the second giving the detail when the
 * first meets kPcccStsExtended. Each result is a string literal, so it is never null and must not
 * be freed.
 */
#include "pccc_status/status_text.h"

namespace quintrel {

// The full 32-bit value is compared, so 0x00010001 is unknown and is not taken for 0x0001.
const char* EncapsulationStatusText(std::uint32_t status) {
  switch (status) {
    case 0x0000: return "success";
    case 0x0001: return "invalid or unsupported command";
    case 0x0002: return "insufficient memory";
    case 0x0003: return "poorly formed or incorrect data";
    case 0x0064: return "invalid session handle";
    case 0x0065: return "invalid length";
    case 0x0069: return "unsupported protocol revision";
    default: return "unknown encapsulation status";
  }
}

// Covers the general status byte alone; a value between the listed ones, such as 0x06, gets the
// default text.
const char* CipGeneralStatusText(std::uint8_t status) {
  switch (status) {
    case 0x00: return "success";
    case 0x01: return "connection failure";
    case 0x02: return "resource unavailable";
    case 0x03: return "invalid parameter value";
    case 0x04: return "path segment error";
    case 0x05: return "path destination unknown";
    case 0x08: return "service not supported";
    case 0x13: return "not enough data";
    case 0x15: return "too much data";
    case 0x20: return "invalid parameter";
    default: return "unknown general status";
  }
}

// The byte is matched whole, not by nibble: 0x10 has a text, while 0x11 ends in the default.
const char* PcccStsText(std::uint8_t sts) {
  switch (sts) {
    case 0x00: return "success";
    case 0x10: return "illegal command or format";
    case 0x20: return "host has a problem and will not communicate";
    case 0x30: return "remote node host is missing, disconnected, or shut down";
    case 0x40: return "host could not complete function due to hardware fault";
    case 0x50: return "addressing problem or memory protect rungs";
    case 0x60: return "function not allowed due to command protection selection";
    case 0x70: return "processor is in Program mode";
    case 0x80: return "compatibility mode file missing or communication zone problem";
    case 0x90: return "remote node cannot buffer command";
    case 0xB0: return "remote node problem due to download";
    // 0xF0 names no error by itself; the reason comes from passing the EXT STS byte to
    // PcccExtStsText.
    case kPcccStsExtended: return "error code in the EXT STS byte";
    default: return "unknown STS";
  }
}

// 0x06 and 0x07 are what a commissioning engineer meets most: a channel naming a data file the
// program does not have, or an element past the end of one that it has. They are worded for
// that, rather than in the protocol's own abstract terms.
const char* PcccExtStsText(std::uint8_t extSts) {
  // Zero has no case here, unlike in the other lookups, so 0x00 reads as unknown rather than as
  // success.
  switch (extSts) {
    case 0x01: return "a field has an illegal value";
    case 0x02: return "less levels specified in address than minimum for any address";
    case 0x03: return "more levels specified in address than system supports";
    case 0x04: return "symbol not found";
    case 0x05: return "symbol is of improper format";
    case 0x06: return "file does not exist";
    case 0x07: return "element beyond end of file";
    case 0x08: return "cannot complete request, situation has changed since the start of the command";
    case 0x09: return "data or file is too large";
    case 0x0A: return "transaction size plus word address is too large";
    case 0x0B: return "access denied, improper privilege";
    case 0x0C: return "condition cannot be generated, resource is not available";
    case 0x0D: return "condition already exists, resource is already available";
    case 0x0E: return "command cannot be executed";
    case 0x10: return "no access";
    case 0x11: return "illegal data type";
    case 0x12: return "invalid parameter or invalid data";
    case 0x14: return "command execution failure for unknown reason";
    case 0x15: return "data conversion error";
    case 0x17: return "type mismatch";
    case 0x1E: return "data table element protection violation";
    case 0x1F: return "temporary internal problem";
    default: return "unknown EXT STS";
  }
}

}  // namespace quintrel
