#include "platform/debug_output.h"

#include <windows.h>

namespace quintrel::platform {

// The debugger's channel, not a console: the host is a windowed program, and a debugger or a
// viewer of debug output is where a commissioning engineer looks when start-up fails.
void WriteDebugOutput(const char* text) { ::OutputDebugStringA(text); }

}  // namespace quintrel::platform
