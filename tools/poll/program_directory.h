// Where the running program's own executable lives: the driver reads the device table and finds
// the media library there, and quintrel-poll looks there for a driver beside it.
#pragma once

#include <string>

namespace pollhost {

// The directory, without a trailing separator (but "/" for the root); "." when it cannot be told.
std::string ProgramDirectory();

}  // namespace pollhost
