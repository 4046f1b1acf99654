/*
 * Recognises a media library by scanning its bytes for the signature, then takes its number from
 * the name. One scanner sees all blocks of a file in order, and its match length carries over
 * between them, so a signature split across two blocks is still found.
 */
#include "core/media_library.h"

#include <climits>
#include <vector>

#include "platform/path.h"

namespace quintrel {

MediaSignatureScanner::MediaSignatureScanner() {
  fallback_[0] = 0;
  std::size_t length = 0;
  // Each entry extends the previous prefix length or falls back through shorter ones. For the
  // present signature all entries are 0, since its first character 'E' does not recur.
  for (std::size_t i = 1; i < kMediaSignature.size(); ++i) {
    while (length > 0 && kMediaSignature[i] != kMediaSignature[length]) {
      length = fallback_[length - 1];
    }
    if (kMediaSignature[i] == kMediaSignature[length]) ++length;
    fallback_[i] = static_cast<std::uint8_t>(length);
  }
}

bool MediaSignatureScanner::Feed(const std::uint8_t* bytes, std::size_t size) {
  // Stopping at a full match keeps matched_ from indexing past the signature's end.
  for (std::size_t i = 0; i < size && !Found(); ++i) {
    const char c = static_cast<char>(bytes[i]);
    while (matched_ > 0 && c != kMediaSignature[matched_]) matched_ = fallback_[matched_ - 1];
    if (c == kMediaSignature[matched_]) ++matched_;
  }
  return Found();
}

bool StreamHasMediaSignature(std::FILE* file, std::size_t blockSize) {
  MediaSignatureScanner scanner;
  std::vector<std::uint8_t> block(blockSize);
  for (;;) {
    const std::size_t got = std::fread(block.data(), 1, block.size(), file);
    if (scanner.Feed(block.data(), got)) return true;
    // A short read means end of file or an error; either way nothing more will come.
    if (got < block.size()) return false;
  }
}

int MediaNumberFromName(std::string_view fileName) {
  constexpr std::size_t kPrefixLength = 5;  // "Media"
  std::string_view rest = fileName.size() > kPrefixLength ? fileName.substr(kPrefixLength) : "";
  std::size_t i = 0;
  while (i < rest.size() && (rest[i] == ' ' || (rest[i] >= '\t' && rest[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) negative = rest[i++] == '-';
  // Accumulate negatively so that INT_MIN is reachable; saturate instead of overflowing on a
  // name with absurdly many digits.
  long long value = 0;
  for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9'; ++i) {
    value = value * 10 - (rest[i] - '0');
    // Checked after each digit, so value is never below INT_MIN when multiplied and cannot
    // overflow long long.
    if (value < INT_MIN) return negative ? INT_MIN : INT_MAX;
  }
  if (negative) return static_cast<int>(value);
  // INT_MIN passes the loop's check but has no positive int: "Media2147483648.dll" gives INT_MAX,
  // while "Media12.dll" reaches -12 and gives 12.
  return value < -static_cast<long long>(INT_MAX) ? INT_MAX : static_cast<int>(-value);
}

bool IsMediaLibrary(const std::string& fileName, const std::string& directory, int& mediaNumber) {
  std::FILE* file = std::fopen(platform::JoinPath(directory, fileName).c_str(), "rb");
  if (file == nullptr) return false;
  const bool found = StreamHasMediaSignature(file);
  std::fclose(file);
  // A matching file without digits after the prefix, such as "MediaX.dll", still counts and sets
  // 0.
  if (found) mediaNumber = MediaNumberFromName(fileName);
  return found;
}

}  // namespace quintrel
