// What DriverLibrary needs of the platform's loader, one small file per platform: open a module by
// path, look a symbol up, close it, and the names the host's compiler gives the six entry points.
#pragma once

#include <string>

namespace hostloader {

struct EntryPointNames {
  const char* open;
  const char* close;
  const char* set;
  const char* get;
  const char* check;
  const char* zCompare;
};

extern const EntryPointNames kEntryPointNames;

// The module's handle, or null with the loader's reason in error.
void* OpenModule(const std::string& path, std::string& error);
// The symbol's address, or null when the module lacks it.
void* FindSymbol(void* module, const char* name);
void CloseModule(void* module);

}  // namespace hostloader
