#include "platform/file_search.h"

namespace quintrel::platform {
namespace {

char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  // Greedy match with one backtrack point: the last '*' seen. Linear in practice, and never
  // recursive, so a hostile pattern or name cannot exhaust the stack.
  std::size_t p = 0, n = 0;
  std::size_t starAt = std::string_view::npos, resumeName = 0;
  while (n < name.size()) {
    // A '*' in the pattern is always a wildcard, even facing a '*' in the name (which POSIX
    // file names may hold); taken as a literal it would leave no point to backtrack to.
    if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      resumeName = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || FoldCase(pattern[p]) == FoldCase(name[n]))) {
      ++p;
      ++n;
    } else if (starAt != std::string_view::npos) {
      p = starAt + 1;
      n = ++resumeName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace quintrel::platform
