#include "platform/executable_path.h"

#include <windows.h>

namespace quintrel::platform {

std::string ExecutablePath() {
  char buffer[MAX_PATH];
  // No module handle: the process's own executable, that is the host's, not this library's.
  const DWORD length = ::GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  // A result that fills the buffer has been cut (and, on older systems, is not terminated); a cut
  // path would name some other directory, so it is refused rather than guessed at.
  if (length == 0 || length >= MAX_PATH) return {};
  return std::string(buffer, length);
}

}  // namespace quintrel::platform
