/*
 * Opens a shared library and resolves four functions from it; separately, it prepares the files a
 * host keeps beside the program. Load opens the library first and then binds each pointer by name.
 * The pointers are usable only while the handle is open, so they must not be called after the
 * DriverLibrary is destroyed.
 */
#include "driver_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <vector>

#include "executable_path.h"
#include "plc_table_file.h"

namespace quintrel::bench {
namespace {

// g++ names of the entry points, the ones the host binds.
constexpr const char* kOpenName = "_Z8Open_yyyRiPcS_S_S_";
constexpr const char* kCloseName = "_Z9Close_yyyv";
constexpr const char* kSetName = "_Z7Set_yyyR2IARiS1_P6RSDATAPc";
constexpr const char* kGetName = "_Z7Get_yyyR2IARiS1_P6RSDATAPcS1_";

// The media library is the host's; the driver only checks that one is there and carries the
// signature, so a small file with the signature inside stands in for it.
constexpr const char* kMediaFileName = "Media1.dll";
constexpr const char kMediaFileContents[] =
    "bench stand-in media library\nEIP_RockwellAutomation_MediaLibrary_1.0\n";

bool WriteFile(const std::string& path, const void* bytes, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes, 1, size, file) == size;
  // fclose stands first so that the file is closed even after a short write. It also flushes the
  // buffer, so a full disk may show only here.
  return std::fclose(file) == 0 && written;
}

template <typename Fn>
bool Bind(void* handle, const char* name, Fn& fn, std::string& error) {
  fn = reinterpret_cast<Fn>(::dlsym(handle, name));
  if (fn == nullptr) error = std::string("entry point missing: ") + name;
  return fn != nullptr;
}

}  // namespace

DriverLibrary::~DriverLibrary() {
  if (handle_ != nullptr) ::dlclose(handle_);
}

bool DriverLibrary::Load(const std::string& path) {
  // RTLD_NOW resolves the library's function references here, so an unresolved one fails the load
  // instead of a later call; RTLD_LOCAL keeps its symbols from serving libraries loaded
  // afterwards.
  handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* reason = ::dlerror();
    error_ = reason != nullptr ? reason : "dlopen failed";
    return false;
  }
  // The chain stops at the first missing name, which is the one error_ reports.
  return Bind(handle_, kOpenName, Open, error_) && Bind(handle_, kCloseName, Close, error_) &&
         Bind(handle_, kSetName, Set, error_) && Bind(handle_, kGetName, Get, error_);
}

std::string ProgramDirectory() {
  const std::string path = platform::ExecutablePath();
  const std::size_t slash = path.find_last_of('/');
  // A program directly under the root gives an empty string, which still works because
  // WriteHostFiles adds the slash.
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool WriteHostFiles(const std::string& directory,
                    const std::map<std::uint8_t, std::uint32_t>& devices) {
  PlcInfoMap table;
  for (const auto& [device, address] : devices) table[device] = PlcInfo{address, SLC};
  const std::vector<std::uint8_t> image = EncodePlcTable(table);
  // The media text is written without the literal's terminating zero, hence the 1 taken off its
  // sizeof.
  return WriteFile(directory + "/" + kPlcTableFileName, image.data(), image.size()) &&
         WriteFile(directory + "/" + kMediaFileName, kMediaFileContents,
                   sizeof kMediaFileContents - 1);
}

}  // namespace quintrel::bench
