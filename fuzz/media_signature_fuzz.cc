// Feeds arbitrary bytes, cut into pieces chosen by the input, to the media library signature
// scan. A host directory may hold any file named Media*.dll, so the scan must survive every
// content; and since it matches across piece boundaries with a fallback table, it is checked
// against a plain substring search of the whole content, fed both in pieces and from a stream
// read in blocks of a size the input picks. The media number taken from the name is checked
// against the C library's own decimal conversion.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/media_library.h"

namespace {

int ReferenceMediaNumber(std::string_view name) {
  std::string rest(name.size() > 5 ? name.substr(5) : std::string_view());
  rest = rest.substr(0, rest.find('\0'));
  errno = 0;
  const long long value = std::strtoll(rest.c_str(), nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first byte sets the piece length, the second the stream's block size.
  const std::size_t pieceLength = data[0] % 64 + 1;
  const std::size_t blockSize = data[1] % 64 + 1;
  const std::uint8_t* content = data + 2;
  const std::size_t contentSize = size - 2;

  const std::string_view whole(reinterpret_cast<const char*>(content), contentSize);
  const bool expected = whole.find(quintrel::kMediaSignature) != std::string_view::npos;

  quintrel::MediaSignatureScanner scanner;
  bool reported = false;
  for (std::size_t at = 0; at < contentSize; at += pieceLength) {
    const std::size_t length = std::min(pieceLength, contentSize - at);
    const bool before = scanner.Found();
    reported = scanner.Feed(content + at, length);
    if (before && !reported) std::abort();  // once found, found for good
  }
  if (scanner.Found() != expected || (contentSize > 0 && reported != expected)) std::abort();

  if (contentSize > 0) {
    std::FILE* file = fmemopen(const_cast<std::uint8_t*>(content), contentSize, "rb");
    if (file == nullptr) std::abort();
    const bool streamed = quintrel::StreamHasMediaSignature(file, blockSize);
    std::fclose(file);
    if (streamed != expected) std::abort();
  }

  // The same bytes as a file name.
  if (quintrel::MediaNumberFromName(whole) != ReferenceMediaNumber(whole)) std::abort();
  return 0;
}
