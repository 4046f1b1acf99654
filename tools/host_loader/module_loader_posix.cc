#include <dlfcn.h>

#include "host_loader/module_loader.h"
#include "quintrel/quintrel.h"

namespace hostloader {

// The names g++ gives the six free functions: they encode the parameter lists, so a driver
// built with other parameter types fails to bind instead of being called wrongly.
const EntryPointNames kEntryPointNames = {
    QUINTREL_GNU_NAME_OPEN,
    QUINTREL_GNU_NAME_CLOSE,
    QUINTREL_GNU_NAME_SET,
    QUINTREL_GNU_NAME_GET,
    QUINTREL_GNU_NAME_CHECK,
    QUINTREL_GNU_NAME_COMPARE,
};

void* OpenModule(const std::string& path, std::string& error) {
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* reason = ::dlerror();
    error = reason != nullptr ? reason : "cannot load " + path;
  }
  return module;
}

void* FindSymbol(void* module, const char* name) { return ::dlsym(module, name); }

void CloseModule(void* module) { ::dlclose(module); }

}  // namespace hostloader
