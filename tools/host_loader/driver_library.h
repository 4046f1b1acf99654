// Loading the driver the way a host does: by a path, binding the six entry points by the names
// the host's compiler gives them (g++ on Linux, a Microsoft compiler's on Windows). Our own hosts
// (the test host, the command-line host) load it through this and know nothing else of how a
// shared library is loaded.
#pragma once

#include <string>

#include "quintrel/quintrel.h"

namespace hostloader {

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

  // Loads the library at path and binds every entry point; on failure error() says why (the
  // loader's reason, or which entry points are missing) and nothing stays loaded.
  bool Load(const std::string& path);
  const EntryPoints& entryPoints() const { return entryPoints_; }
  const std::string& error() const { return error_; }

 private:
  void* handle_ = nullptr;
  EntryPoints entryPoints_;
  std::string error_;
};

}  // namespace hostloader
