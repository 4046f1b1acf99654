// The release's version inside the library's bytes, where `strings` and `what`-style tools find
// it: a host loads the library by path and the library exports nothing but the six entry points,
// so this text is the only way to tell which release a plant is running.
#include "quintrel/version.h"

namespace quintrel {

// Not exported, never read: `used` keeps the compiler from dropping it.
[[gnu::used]] extern const char kVersionStamp[] = "Quintrel driver version " QUINTREL_VERSION;

}  // namespace quintrel
