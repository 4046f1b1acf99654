#include "platform/regular_file.h"

#include <sys/stat.h>
#include <sys/types.h>

namespace quintrel::platform {

std::FILE* OpenRegularFileForReading(const std::string& path) {
  // A directory does not open here, and a pipe or a device has no name inside a directory, so
  // opening cannot block; what opens must still be a regular file.
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return nullptr;
  struct _stat64 info;
  if (_fstat64(_fileno(file), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

}  // namespace quintrel::platform
