/*
 * Copies a process environment variable into the caller's buffer.
 */
#include "platform/environment.h"

#include <cstdlib>
#include <cstring>

namespace quintrel::platform {

bool ReadEnvironmentVariable(const char* name, char* value, std::size_t size) {
  value[0] = '\0';
  const char* found = std::getenv(name);
  if (found == nullptr) return false;
  std::strncpy(value, found, size - 1);
  // strncpy writes no terminator when the value has size - 1 bytes or more.
  value[size - 1] = '\0';
  return true;
}

}  // namespace quintrel::platform
