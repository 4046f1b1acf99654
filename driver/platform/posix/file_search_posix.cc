/*
 * Lists a directory's regular files by pattern, testing names first so only matches cost a stat.
 */
#include "platform/file_search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

namespace quintrel::platform {

std::vector<std::string> FindFiles(const std::string& directory, std::string_view pattern) {
  std::vector<std::string> names;
  // An empty directory means the root, as in the paths built below ("" gives "/name").
  DIR* dir = ::opendir(directory.empty() ? "/" : directory.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (!WildcardMatch(pattern, name)) continue;
    struct stat info{};
    const std::string path = directory + "/" + std::string(name);
    // stat follows symbolic links, so a link to a regular file counts.
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) names.emplace_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace quintrel::platform
