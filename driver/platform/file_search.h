// Finding files by a wildcard pattern in one directory, matching names without regard to case as
// the platform's own search does, so that "Media*.dll" finds "media7.DLL".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quintrel::platform {

// The names (not paths) of the regular files in directory whose names match pattern ('*' any
// run of characters, '?' one character, ASCII letters compared without case), sorted so that
// the order never depends on the directory's internal layout. Empty when nothing matches or the
// directory cannot be read.
std::vector<std::string> FindFiles(const std::string& directory, std::string_view pattern);

// The matching rule FindFiles applies, exposed for tests.
bool WildcardMatch(std::string_view pattern, std::string_view name);

}  // namespace quintrel::platform
