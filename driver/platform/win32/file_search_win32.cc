#include "platform/file_search.h"

#include <windows.h>

#include <algorithm>

#include "platform/path.h"

namespace quintrel::platform {

std::vector<std::string> FindFiles(const std::string& directory, std::string_view pattern) {
  std::vector<std::string> names;
  const std::string query = JoinPath(directory, pattern);
  WIN32_FIND_DATAA found;
  const HANDLE search = ::FindFirstFileA(query.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    // The system also matches a file's short 8.3 alias, so "Media*.dll" would yield
    // "MediaKit.dllx" through "MEDIAK~1.DLL"; only the long name counts here, as on Linux.
    if (!WildcardMatch(pattern, found.cFileName)) continue;
    names.emplace_back(found.cFileName);
  } while (::FindNextFileA(search, &found));
  ::FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace quintrel::platform
