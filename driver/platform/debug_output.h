// The driver's only diagnostic channel. On Linux the text goes to standard error in one write, so
// a user who runs the host from a terminal or a service manager sees why start-up failed.
#pragma once

namespace quintrel::platform {

// REQUIRES: text is terminated.
void WriteDebugOutput(const char* text);

}  // namespace quintrel::platform
