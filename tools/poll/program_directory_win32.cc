#include <windows.h>

#include <vector>

#include "poll/program_directory.h"

namespace pollhost {

std::string ProgramDirectory() {
  std::vector<char> path(MAX_PATH);
  for (;;) {
    const DWORD n = ::GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return ".";
    if (n < path.size()) {
      const std::string full(path.data(), n);
      const std::size_t separator = full.find_last_of("\\/");
      return separator == std::string::npos ? "." : full.substr(0, separator);
    }
    path.resize(path.size() * 2);  // a long path, cut short: try again with more room
  }
}

}  // namespace pollhost
