// The registry of per-device links: one link per device number, made when the device is first
// used and destroyed only when the driver stops. Host's calling thread only, no locks.
#pragma once

namespace quintrel {

// Destroys every link in ascending device number and leaves the registry empty.
void DestroyAllLinks();

}  // namespace quintrel
