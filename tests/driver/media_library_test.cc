/*
 * Tests how a media file is recognised by a signature in its content and how its number is read
 * from its name. The content is scanned in blocks, so a match begun in one block has to be carried
 * into the next; many of the cases move the signature across such a boundary. IsMediaLibrary joins
 * the two halves and is tested on real files.
 */
#include "core/media_library.h"

#include <gtest/gtest.h>

#include <climits>

#include "support/temp_dir.h"

namespace quintrel {
namespace {

using test_support::TempDir;
using test_support::WriteFile;

const std::string kSignature(kMediaSignature);

struct ScanCase {
  const char* name;
  std::string content;
  bool found;
};

std::vector<ScanCase> ScanCases() {
  // The first 38 characters are not yet a match, so this serves both as a near miss and as a false
  // start before the whole signature.
  const std::string almost = kSignature.substr(0, 38);
  // The hard cases are those where a partial match breaks. In FourCharactersThenWhole the fifth
  // character ends the first attempt but is itself the start of the real signature; a scan that
  // dropped it would miss the match.
  return {
      {"Alone", kSignature, true},
      {"InTheMiddle", std::string(100, '\0') + kSignature + std::string(50, 'x'), true},
      {"AtTheEnd", std::string(777, 'z') + kSignature, true},
      {"FourCharactersThenWhole", kSignature.substr(0, 4) + kSignature, true},
      {"PrefixThenWhole", almost + kSignature, true},
      {"RepeatedPrefixes", "EEIIEIPEIP_EIP_R" + kSignature, true},
      {"ThirtyEightOnly", almost, false},
      {"ThirtyEightThenOther", almost + "1" + almost + "X", false},
      {"CaseMatters", "eip_rockwellautomation_medialibrary_1.0", false},
      {"SplitByZeroByte", kSignature.substr(0, 20) + std::string(1, '\0') + kSignature.substr(20),
       false},
      {"Empty", "", false},
  };
}

void PrintTo(const ScanCase& c, std::ostream* out) { *out << c.name; }

class SignatureScanTest : public ::testing::TestWithParam<ScanCase> {};

// With blocks of one byte the whole match has to be carried from read to read, and with 38 the
// signature cannot fit into a single block. The result must not depend on either.
TEST_P(SignatureScanTest, FindsSignatureWhateverTheBlockSize) {
  // Block sizes that put every cut of the signature on a block boundary somewhere.
  for (std::size_t blockSize : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7},
                                std::size_t{38}, std::size_t{39}, std::size_t{40},
                                kMediaScanBlockSize}) {
    TempDir dir;
    WriteFile(dir.path() / "Media1.dll", GetParam().content);
    std::FILE* file = std::fopen((dir.path() / "Media1.dll").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(StreamHasMediaSignature(file, blockSize), GetParam().found)
        << "block size " << blockSize;
    std::fclose(file);
  }
}

INSTANTIATE_TEST_SUITE_P(Contents, SignatureScanTest, ::testing::ValuesIn(ScanCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MediaSignatureScannerTest, EveryCutAcrossTwoPieces) {
  const std::string content = "EIP_EIP_" + kSignature;
  // Both ends are included. At cut 0 the first piece is empty; at the full size the second one is,
  // and Feed must still return true for no bytes because the match was found before.
  for (std::size_t cut = 0; cut <= content.size(); ++cut) {
    // A match once found stays found, so every cut needs a fresh scanner.
    MediaSignatureScanner scanner;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(content.data());
    scanner.Feed(bytes, cut);
    EXPECT_TRUE(scanner.Feed(bytes + cut, content.size() - cut)) << "cut at " << cut;
  }
}

TEST(MediaSignatureScannerTest, AcrossTheDefaultBlockBoundary) {
  // The first offset leaves 38 characters in the first block, the third leaves one, and the last
  // starts the signature exactly on the second block.
  for (std::size_t offset : {kMediaScanBlockSize - 38, kMediaScanBlockSize - 20,
                             kMediaScanBlockSize - 1, kMediaScanBlockSize}) {
    TempDir dir;
    WriteFile(dir.path() / "Media1.dll", std::string(offset, '#') + kSignature);
    int mediaNumber = -1;
    EXPECT_TRUE(IsMediaLibrary("Media1.dll", dir.str(), mediaNumber)) << "offset " << offset;
    EXPECT_EQ(mediaNumber, 1);
  }
}

struct NameCase {
  const char* fileName;
  int number;
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.fileName; }

class MediaNumberTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(MediaNumberTest, FromName) {
  EXPECT_EQ(MediaNumberFromName(GetParam().fileName), GetParam().number);
}

// Reading starts after the five letters, skips spaces and tabs, takes one sign and then digits up
// to the first other character: "Media12a3.dll" gives 12. Without digits, or with a name that is
// too short, the number is 0. Values out of range stop at INT_MAX or INT_MIN instead of wrapping.
INSTANTIATE_TEST_SUITE_P(
    Names, MediaNumberTest,
    ::testing::Values(NameCase{"Media12.dll", 12}, NameCase{"Media.dll", 0},
                      NameCase{"Media7.dll", 7}, NameCase{"media007.DLL", 7},
                      NameCase{"Media 42.dll", 42}, NameCase{"Media\t 5.dll", 5},
                      NameCase{"Media-3.dll", -3}, NameCase{"Media+4.dll", 4},
                      NameCase{"Media+.dll", 0}, NameCase{"Media12a3.dll", 12},
                      NameCase{"MediaX9.dll", 0}, NameCase{"Media2147483647.dll", INT_MAX},
                      NameCase{"Media99999999999999999999.dll", INT_MAX},
                      NameCase{"Media-2147483648.dll", INT_MIN},
                      NameCase{"Media-99999999999999999999.dll", INT_MIN}, NameCase{"Med", 0},
                      NameCase{"", 0}));

TEST(IsMediaLibraryTest, SetsNumberOnlyWhenSignatureFound) {
  TempDir dir;
  WriteFile(dir.path() / "Media3.dll", std::string("no signature here"));
  WriteFile(dir.path() / "Media12.dll", "header" + kSignature + "trailer");
  // 55 is a marker that no file name here could produce, so it shows whether a refused file
  // touched the number.
  int mediaNumber = 55;
  EXPECT_FALSE(IsMediaLibrary("Media3.dll", dir.str(), mediaNumber));
  EXPECT_EQ(mediaNumber, 55);
  // Media4.dll does not exist; a file that cannot be opened counts as no media library and leaves
  // the number alone too.
  EXPECT_FALSE(IsMediaLibrary("Media4.dll", dir.str(), mediaNumber));
  EXPECT_EQ(mediaNumber, 55);
  EXPECT_TRUE(IsMediaLibrary("Media12.dll", dir.str(), mediaNumber));
  EXPECT_EQ(mediaNumber, 12);
}

}  // namespace
}  // namespace quintrel
