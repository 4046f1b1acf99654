#include "link_registry.h"

namespace quintrel {

// No device gets a link yet, so there is nothing to destroy.
void DestroyAllLinks() {}

}  // namespace quintrel
