#include "platform/debug_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quintrel::platform {

void WriteDebugOutput(const char* text) {
  // One write so that concurrent writers to the same stream do not interleave our message.
  const std::size_t length = std::strlen(text);
  ssize_t written;
  do {
    written = ::write(STDERR_FILENO, text, length);
  } while (written < 0 && errno == EINTR);
}

}  // namespace quintrel::platform
