// The driver's opt-in trace: why a channel failed, said on the channel the driver already has,
// the platform's debugger output, one line per event prefixed "QORLAN: " like the start-up
// messages. The host interface carries only "failed"; a commissioning engineer needs the reason.
//
// The environment variable QUINTREL_TRACE, read at each Open_yyy, sets the level: "errors" for
// failures (and reconnects), "all" for every transaction and unregistration too; unset or any
// other value, off. With the trace off nothing here is called: the entry points test Tracing()
// first, so the good path formats nothing and makes no system call it did not make before. With
// it on, each line is formatted into a bounded buffer on the stack: a traced transaction
// allocates nothing either. Host's thread only.
#pragma once

#include <cstdint>

#include "quintrel/quintrel.h"
#include "transport/exchange_failure.h"

namespace quintrel {

class PlcLink;

enum class TraceLevel : std::uint8_t { kOff, kErrors, kAll };

inline constexpr char kTraceVariable[] = "QUINTREL_TRACE";

// The level in force; only ReadTraceLevel (and tests) set it.
extern TraceLevel traceLevel;
inline bool Tracing() { return traceLevel != TraceLevel::kOff; }

// Sets traceLevel from the environment.
void ReadTraceLevel();
// The level a value of the variable selects; null is an unset variable.
TraceLevel TraceLevelFor(const char* value);

// Why Set_yyy sent nothing, when the driver refused the channel itself.
enum class Refusal : std::uint8_t {
  kNotInTable,        // the device number is not in the device table
  kNotSlc,            // the device is not of the SLC family
  kSubElement,        // the sub-element does not belong to the file type
};

// A channel that was not sent: refused by the driver, or its device not reached (link).
void TraceRefused(const IA& channel, const RSDATA& request, Refusal refusal);
void TraceNotSent(const IA& channel, const RSDATA& request, const FailureReason& why);
// The end of a transaction Set_yyy sent; count is the records the answer filled.
void TraceOutcome(const IA& channel, const RSDATA* records, int count, bool good,
                  const FailureReason& why);
// A connection found unusable before a send and replaced (or not) by a new one.
void TraceReconnect(std::uint8_t device, bool succeeded, std::uint32_t newSessionHandle,
                    const FailureReason& why);
// Ends the link's session as its destructor would, and says how the unregistration went.
void TraceEndSession(std::uint8_t device, PlcLink& link);

// The reason in words, as the trace writes it, into text (always terminated; cut to size).
// REQUIRES: size > 0.
void FormatFailureReason(const FailureReason& why, char* text, std::size_t size);
// The channel in the controllers' notation: N7:10, F8:2, T4:0.ACC, R6:0.LEN.
void FormatChannel(const IA& channel, char* text, std::size_t size);

}  // namespace quintrel
