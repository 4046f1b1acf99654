/*
 * Opens a driver through the platform's module loader and fills a table with its entry points, all
 * or nothing: when one name is missing, the module is closed again and the table cleared.
 */
#include "host_loader/driver_library.h"

#include <type_traits>

#include "host_loader/module_loader.h"

namespace hostloader {

DriverLibrary::~DriverLibrary() {
  if (handle_ != nullptr) CloseModule(handle_);
}

bool DriverLibrary::Load(const std::string& path) {
  // Loading again closes the earlier module, so pointers copied from entryPoints() must not be
  // called afterwards.
  if (handle_ != nullptr) {
    CloseModule(handle_);
    handle_ = nullptr;
    entryPoints_ = EntryPoints{};
  }
  error_.clear();
  handle_ = OpenModule(path, error_);
  if (handle_ == nullptr) return false;

  bool bound = true;
  auto bind = [&](auto& entry, const char* name) {
    void* address = FindSymbol(handle_, name);
    if (address == nullptr) {
      // Binding goes on after a miss, so error_ ends up listing each absent name.
      error_ += std::string(error_.empty() ? "" : "; ") + "missing " + name;
      bound = false;
    }
    entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(address);
  };
  bind(entryPoints_.open, kEntryPointNames.open);
  bind(entryPoints_.close, kEntryPointNames.close);
  bind(entryPoints_.set, kEntryPointNames.set);
  bind(entryPoints_.get, kEntryPointNames.get);
  bind(entryPoints_.check, kEntryPointNames.check);
  bind(entryPoints_.zCompare, kEntryPointNames.zCompare);
  if (!bound) {
    CloseModule(handle_);
    handle_ = nullptr;
    entryPoints_ = EntryPoints{};
  }
  return bound;
}

}  // namespace hostloader
