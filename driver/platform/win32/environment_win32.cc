#include "platform/environment.h"

#include <windows.h>

namespace quintrel::platform {

// The process's own environment block rather than the C run-time's copy of it: the run-time
// linked into the library takes its copy when the library loads, so a host that sets the
// variable just before it starts the driver would not be heard.
bool ReadEnvironmentVariable(const char* name, char* value, std::size_t size) {
  value[0] = '\0';
  const DWORD length = ::GetEnvironmentVariableA(name, value, static_cast<DWORD>(size));
  if (length == 0) return ::GetLastError() != ERROR_ENVVAR_NOT_FOUND;
  // Too long for value: GetEnvironmentVariableA then wrote nothing and asks for more room.
  if (length >= size) value[0] = '\0';
  return true;
}

}  // namespace quintrel::platform
