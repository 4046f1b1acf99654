#include "driver_library.h"

#include <dlfcn.h>

namespace hostloader {
namespace {

// The names g++ gives the six free functions: they encode the parameter lists, so a driver
// built with other parameter types fails to bind instead of being called wrongly.
constexpr const char* kOpenName = "_Z8Open_yyyRiPcS_S_S_";
constexpr const char* kCloseName = "_Z9Close_yyyv";
constexpr const char* kSetName = "_Z7Set_yyyR2IARiS1_P6RSDATAPc";
constexpr const char* kGetName = "_Z7Get_yyyR2IARiS1_P6RSDATAPcS1_";
constexpr const char* kCheckName = "_Z9Check_yyyR2IARiS1_Pc";
constexpr const char* kZCompareName = "_Z12zCompare_yyyR2IAS0_Ri";

}  // namespace

DriverLibrary::~DriverLibrary() {
  if (handle_ != nullptr) ::dlclose(handle_);
}

bool DriverLibrary::Load(const std::string& path) {
  handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* reason = ::dlerror();
    error_ = reason != nullptr ? reason : "cannot load " + path;
    return false;
  }
  bool bound = true;
  auto bind = [&](auto& entry, const char* name) {
    void* address = ::dlsym(handle_, name);
    if (address == nullptr) {
      error_ += std::string(error_.empty() ? "" : "; ") + "missing " + name;
      bound = false;
    }
    entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(address);
  };
  bind(entryPoints_.open, kOpenName);
  bind(entryPoints_.close, kCloseName);
  bind(entryPoints_.set, kSetName);
  bind(entryPoints_.get, kGetName);
  bind(entryPoints_.check, kCheckName);
  bind(entryPoints_.zCompare, kZCompareName);
  if (!bound) {
    ::dlclose(handle_);
    handle_ = nullptr;
    entryPoints_ = EntryPoints{};
  }
  return bound;
}

}  // namespace hostloader
