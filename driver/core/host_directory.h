// Where the host keeps the driver's files: the directory of the host's executable, never the
// library's own directory nor the current working directory. Any thread may call it.
#pragma once

#include <string>
#include <string_view>

namespace quintrel {

// The directory part of an executable path: cut at the last '\' or '/' found from the end, the
// first character excluded (so a path on a bare root such as "/host" is returned whole). Both
// separators count, so Windows-style and POSIX-style paths give the same answer.
std::string HostDirectoryOf(std::string_view executablePath);

// HostDirectoryOf the running process's executable; empty when the platform cannot tell.
std::string HostDirectory();

}  // namespace quintrel
