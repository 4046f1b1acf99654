// Recognising the host's media library among the "Media*.dll" files beside the host executable:
// a file is one when it carries the signature text anywhere; the file is only read, never
// loaded. The media number comes from the file's name. Used by start-up on the host's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace quintrel {

inline constexpr std::string_view kMediaSignature = "EIP_RockwellAutomation_MediaLibrary_1.0";
inline constexpr const char* kMediaFilePattern = "Media*.dll";
inline constexpr std::size_t kMediaScanBlockSize = 4096;

// Looks for the signature in a stream of bytes fed in pieces of any size. A match may span
// pieces, and a partial match that turns out false never hides a real one starting inside it.
class MediaSignatureScanner {
 public:
  MediaSignatureScanner();
  // Returns true once the signature has been seen, in this piece or before.
  bool Feed(const std::uint8_t* bytes, std::size_t size);
  bool Found() const { return matched_ == kMediaSignature.size(); }

 private:
  // fallback_[i]: length of the longest proper prefix of the signature's first i+1 characters
  // that is also a suffix of them, so a mismatch resumes without rereading any byte.
  std::uint8_t fallback_[kMediaSignature.size()];
  std::size_t matched_ = 0;
};

// Reads file from its current position in blocks of blockSize bytes until the signature shows
// up or the file ends. REQUIRES: blockSize > 0.
bool StreamHasMediaSignature(std::FILE* file, std::size_t blockSize = kMediaScanBlockSize);

// The media number in a file name: the decimal number after its first five characters (leading
// blanks skipped, optional sign, digits up to the first non-digit; none gives 0), limited to the
// range of int.
int MediaNumberFromName(std::string_view fileName);

// True when directory/fileName carries the signature; only then mediaNumber is set from the name.
bool IsMediaLibrary(const std::string& fileName, const std::string& directory, int& mediaNumber);

}  // namespace quintrel
