// The Windows way of loading the driver, behind the host loader: LoadLibraryA, then
// GetProcAddress with the names a Microsoft compiler gives the six functions, exactly as the
// hosts this driver is made for bind it. A bare file name makes Windows look beside the
// executable first, which is where a host keeps its drivers.
#include <windows.h>

#include <cstdio>

#include "host_loader/module_loader.h"
#include "quintrel/quintrel.h"

namespace hostloader {

// The decoration spells out pointer and reference widths, so a 32-bit host asks for other names.
#ifdef _WIN64
const EntryPointNames kEntryPointNames = {
    QUINTREL_MSVC64_NAME_OPEN,
    QUINTREL_MSVC64_NAME_CLOSE,
    QUINTREL_MSVC64_NAME_SET,
    QUINTREL_MSVC64_NAME_GET,
    QUINTREL_MSVC64_NAME_CHECK,
    QUINTREL_MSVC64_NAME_COMPARE,
};
#else
const EntryPointNames kEntryPointNames = {
    QUINTREL_MSVC32_NAME_OPEN,
    QUINTREL_MSVC32_NAME_CLOSE,
    QUINTREL_MSVC32_NAME_SET,
    QUINTREL_MSVC32_NAME_GET,
    QUINTREL_MSVC32_NAME_CHECK,
    QUINTREL_MSVC32_NAME_COMPARE,
};
#endif

namespace {

std::string ErrorText(const char* what, const std::string& subject) {
  char code[16];
  std::snprintf(code, sizeof code, "%lu", static_cast<unsigned long>(::GetLastError()));
  return std::string(what) + " " + subject + " (error " + code + ")";
}

HMODULE Module(void* handle) { return static_cast<HMODULE>(handle); }

}  // namespace

void* OpenModule(const std::string& path, std::string& error) {
  HMODULE module = ::LoadLibraryA(path.c_str());
  if (module == nullptr) error = ErrorText("cannot load", path);
  return module;
}

void* FindSymbol(void* module, const char* name) {
  return reinterpret_cast<void*>(::GetProcAddress(Module(module), name));
}

void CloseModule(void* module) { ::FreeLibrary(Module(module)); }

}  // namespace hostloader
