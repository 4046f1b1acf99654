/*
 * Follows the /proc/self/exe link to the program's full path and drops the file name, whatever the
 * working directory is.
 */
#include <unistd.h>

#include <vector>

#include "poll/program_directory.h"

namespace pollhost {

std::string ProgramDirectory() {
  std::vector<char> path(4096);
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n <= 0) return ".";
  std::string full(path.data(), static_cast<std::size_t>(n));
  const std::size_t slash = full.rfind('/');
  // A slash at 0 is kept: /poll gives "/", while /opt/bin/poll gives "/opt/bin".
  return slash == std::string::npos || slash == 0 ? full.substr(0, slash + 1) : full.substr(0, slash);
}

}  // namespace pollhost
