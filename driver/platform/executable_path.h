// Where the running program lives: the host, not this library, decides where the driver looks
// for its configuration.
#pragma once

#include <string>

namespace quintrel::platform {

// The full path of the current process's executable file; empty when the platform cannot tell.
std::string ExecutablePath();

}  // namespace quintrel::platform
