// The release's version inside the library's bytes, where `strings` and `what`-style tools find
// it: a host loads the library by path and the library exports nothing but the six entry points,
// so this text is the only way to tell which release a plant is running.
#include "quintrel/version.h"

namespace quintrel {

// Not exported, never read: `used` keeps the compiler from dropping it. The leading zero byte
// ends whatever the linker placed before it, which need not end in one (a fixed-size name
// array, say), so that `strings` shows this text on a line of its own.
[[gnu::used]] extern const char kVersionStamp[] = "\0Quintrel driver version " QUINTREL_VERSION;

}  // namespace quintrel
