// The Windows way of loading the driver, behind DriverLibrary: LoadLibraryA, then
// GetProcAddress with the names a Microsoft compiler gives the six functions, exactly as the
// hosts this driver is made for bind it. A bare file name makes Windows look beside the
// executable first, which is where a host keeps its drivers.
#include <windows.h>

#include <cstdio>
#include <type_traits>

#include "driver_library.h"

namespace hostloader {
namespace {

// The decoration spells out pointer and reference widths, so a 32-bit host asks for other names.
#ifdef _WIN64
constexpr const char* kOpenName = "?Open_yyy@@YAHAEAHPEAD000@Z";
constexpr const char* kCloseName = "?Close_yyy@@YAHXZ";
constexpr const char* kSetName = "?Set_yyy@@YAHAEATIA@@AEAH1PEAURSDATA@@PEAD@Z";
constexpr const char* kGetName = "?Get_yyy@@YAHAEATIA@@AEAH1PEAURSDATA@@PEAD1@Z";
constexpr const char* kCheckName = "?Check_yyy@@YAHAEATIA@@AEAH1PEAD@Z";
constexpr const char* kZCompareName = "?zCompare_yyy@@YAHAEATIA@@0AEAH@Z";
#else
constexpr const char* kOpenName = "?Open_yyy@@YAHAAHPAD000@Z";
constexpr const char* kCloseName = "?Close_yyy@@YAHXZ";
constexpr const char* kSetName = "?Set_yyy@@YAHAATIA@@AAH1PAURSDATA@@PAD@Z";
constexpr const char* kGetName = "?Get_yyy@@YAHAATIA@@AAH1PAURSDATA@@PAD1@Z";
constexpr const char* kCheckName = "?Check_yyy@@YAHAATIA@@AAH1PAD@Z";
constexpr const char* kZCompareName = "?zCompare_yyy@@YAHAATIA@@0AAH@Z";
#endif

std::string ErrorText(const char* what, const std::string& subject) {
  char code[16];
  std::snprintf(code, sizeof code, "%lu", static_cast<unsigned long>(::GetLastError()));
  return std::string(what) + " " + subject + " (error " + code + ")";
}

HMODULE Module(void* handle) { return static_cast<HMODULE>(handle); }

}  // namespace

DriverLibrary::~DriverLibrary() {
  if (handle_ != nullptr) ::FreeLibrary(Module(handle_));
}

bool DriverLibrary::Load(const std::string& path) {
  handle_ = ::LoadLibraryA(path.c_str());
  if (handle_ == nullptr) {
    error_ = ErrorText("cannot load", path);
    return false;
  }
  bool bound = true;
  auto bind = [&](auto& entry, const char* name) {
    const FARPROC address = ::GetProcAddress(Module(handle_), name);
    if (address == nullptr) {
      error_ += std::string(error_.empty() ? "" : "; ") + "missing " + name;
      bound = false;
    }
    entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(
        reinterpret_cast<void*>(address));
  };
  bind(entryPoints_.open, kOpenName);
  bind(entryPoints_.close, kCloseName);
  bind(entryPoints_.set, kSetName);
  bind(entryPoints_.get, kGetName);
  bind(entryPoints_.check, kCheckName);
  bind(entryPoints_.zCompare, kZCompareName);
  if (!bound) {
    ::FreeLibrary(Module(handle_));
    handle_ = nullptr;
    entryPoints_ = EntryPoints{};
  }
  return bound;
}

}  // namespace hostloader
