// DriverLibrary loads the driver's shared library by path and binds its entry points by their
// decorated names, as a host does, so that the benchmark measures exactly what a host calls.
// HostFiles puts beside the running program what the driver reads at start-up: the device
// table and a media library carrying the signature. Benchmark code only.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "quintrel.h"

namespace quintrel::bench {

class DriverLibrary {
 public:
  using OpenFn = int (*)(int&, char*, int&, int&, int&);
  using CloseFn = int (*)();
  using SetFn = int (*)(union IA&, int&, int&, struct RSDATA*, char*);
  using GetFn = int (*)(union IA&, int&, int&, struct RSDATA*, char*, int&);

  DriverLibrary() = default;
  DriverLibrary(const DriverLibrary&) = delete;
  DriverLibrary& operator=(const DriverLibrary&) = delete;
  ~DriverLibrary();

  // False, with the reason in Error(), when the file cannot be loaded or lacks an entry point.
  bool Load(const std::string& path);
  const std::string& Error() const { return error_; }

  OpenFn Open = nullptr;
  CloseFn Close = nullptr;
  SetFn Set = nullptr;
  GetFn Get = nullptr;

 private:
  void* handle_ = nullptr;
  std::string error_;
};

// The directory of the running program, where the driver looks for its files.
std::string ProgramDirectory();

// Writes the device table (device number to IPv4 address, host order, every device an SLC) and
// a media library file into directory. False when a file cannot be written.
bool WriteHostFiles(const std::string& directory,
                    const std::map<std::uint8_t, std::uint32_t>& devices);

}  // namespace quintrel::bench
