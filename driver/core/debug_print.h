// The driver's diagnostics: printf-style messages to the platform's debugger output. Only
// start-up writes any. Called on the host's thread.
#pragma once

namespace quintrel {

inline constexpr int kDebugPrintBufferSize = 1024;

// Formats into a buffer of kDebugPrintBufferSize bytes and passes the terminated text on; a
// longer text is cut to the buffer's size less one.
void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace quintrel
