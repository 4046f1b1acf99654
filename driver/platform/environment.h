// The host process's environment, read where the driver lets a user switch something on without
// a change to the host: the trace. Host's thread.
#pragma once

#include <cstddef>

namespace quintrel::platform {

// Copies the value of the variable name into value (terminated, cut to size - 1 bytes) and
// returns true; false, with value empty, when the variable is not set.
// REQUIRES: size > 0.
bool ReadEnvironmentVariable(const char* name, char* value, std::size_t size);

}  // namespace quintrel::platform
