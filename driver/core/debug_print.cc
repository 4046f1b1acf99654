#include "core/debug_print.h"

#include <cstdarg>
#include <cstdio>

#include "platform/debug_output.h"

namespace quintrel {

void DebugPrint(const char* format, ...) {
  char buffer[kDebugPrintBufferSize];
  std::va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  // vsnprintf cuts and terminates by itself; only a formatting error leaves the buffer undefined.
  if (length < 0) buffer[0] = '\0';
  platform::WriteDebugOutput(buffer);
}

}  // namespace quintrel
