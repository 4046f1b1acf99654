// Loading the driver as a host does: dlopen by path, then the six entry points bound by their
// decorated names. The library stays loaded for the object's life.
#pragma once

#include <string>

#include "quintrel.h"

namespace pollhost {

struct EntryPoints {
  decltype(&Open_yyy) open = nullptr;
  decltype(&Close_yyy) close = nullptr;
  decltype(&Set_yyy) set = nullptr;
  decltype(&Get_yyy) get = nullptr;
  decltype(&Check_yyy) check = nullptr;
  decltype(&zCompare_yyy) zCompare = nullptr;
};

class DriverLibrary {
 public:
  DriverLibrary() = default;
  DriverLibrary(const DriverLibrary&) = delete;
  DriverLibrary& operator=(const DriverLibrary&) = delete;
  ~DriverLibrary();

  // False, with the reason in error() and nothing left loaded, when the file cannot be loaded
  // or lacks an entry point.
  bool Load(const std::string& path);
  const EntryPoints& entryPoints() const { return entryPoints_; }
  const std::string& error() const { return error_; }

 private:
  void* handle_ = nullptr;
  EntryPoints entryPoints_;
  std::string error_;
};

}  // namespace pollhost
