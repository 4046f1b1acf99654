#include <dlfcn.h>

#include "module_loader.h"

namespace hostloader {

// The names g++ gives the six free functions: they encode the parameter lists, so a driver
// built with other parameter types fails to bind instead of being called wrongly.
const EntryPointNames kEntryPointNames = {
    "_Z8Open_yyyRiPcS_S_S_",
    "_Z9Close_yyyv",
    "_Z7Set_yyyR2IARiS1_P6RSDATAPc",
    "_Z7Get_yyyR2IARiS1_P6RSDATAPcS1_",
    "_Z9Check_yyyR2IARiS1_Pc",
    "_Z12zCompare_yyyR2IAS0_Ri",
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
