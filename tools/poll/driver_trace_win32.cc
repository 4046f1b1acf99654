// The capture on Windows: the driver writes its trace to the debugger output there, not to
// standard error, so there is nothing to read and the reasons stay unknown (active() is false).
// The variable is still set, so that --verbose shows the trace in a debugger or a viewer of
// debug output, as the driver's start-up messages are.
#include <cstdio>
#include <cstdlib>

#include "poll/driver_trace.h"

namespace pollhost {
namespace {

constexpr char kTraceVariable[] = "QUINTREL_TRACE";

}  // namespace

DriverTraceCapture::DriverTraceCapture(bool verbose) {
  const bool userChose = std::getenv(kTraceVariable) != nullptr;
  if (verbose) {
    ::_putenv_s(kTraceVariable, "all");
  } else if (!userChose) {
    ::_putenv_s(kTraceVariable, "errors");
  }
  showTrace_ = verbose || userChose;
}

DriverTraceCapture::~DriverTraceCapture() = default;

void DriverTraceCapture::Collect() {}

void DriverTraceCapture::PassOn(std::string_view text) const {
  std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace pollhost
