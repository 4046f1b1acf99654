#include "core/host_directory.h"

#include "platform/executable_path.h"

namespace quintrel {

std::string HostDirectoryOf(std::string_view executablePath) {
  // The first character is left untested on purpose: hosts have always relied on a path that
  // starts with a separator keeping it.
  for (std::size_t i = executablePath.size(); i-- > 1;) {
    if (executablePath[i] == '\\' || executablePath[i] == '/') {
      return std::string(executablePath.substr(0, i));
    }
  }
  return std::string(executablePath);
}

std::string HostDirectory() { return HostDirectoryOf(platform::ExecutablePath()); }

}  // namespace quintrel
