/*
 * Tests the thin layer between the driver and the operating system: wildcard matching, file
 * search, path joining, the path of the running program and debug output. Matching is tested on
 * plain strings first, then through FindFiles on a real directory with links and subdirectories.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/debug_output.h"
#include "platform/executable_path.h"
#include "platform/file_search.h"
#include "platform/path.h"
#include "support/stderr_capture.h"
#include "support/temp_dir.h"

namespace quintrel::platform {
namespace {

using test_support::StderrCapture;
using test_support::TempDir;
using test_support::WriteFile;

struct MatchCase {
  const char* pattern;
  const char* name;
  bool matches;
};

void PrintTo(const MatchCase& c, std::ostream* out) { *out << c.pattern << " " << c.name; }

class WildcardMatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(WildcardMatchTest, Matches) {
  EXPECT_EQ(WildcardMatch(GetParam().pattern, GetParam().name), GetParam().matches)
      << GetParam().pattern << " vs " << GetParam().name;
}

// The pattern must cover the whole name, ignoring letter case, and a star may stand for nothing.
// In "Media.dll.dll" the first ".dll" fits but leaves text over, so the matcher has to go back and
// let the star take it. A star in the name is an ordinary character.
INSTANTIATE_TEST_SUITE_P(
    Cases, WildcardMatchTest,
    ::testing::Values(MatchCase{"Media*.dll", "Media7.dll", true},
                      MatchCase{"Media*.dll", "media7.DLL", true},
                      MatchCase{"Media*.dll", "MEDIA.DLL", true},
                      MatchCase{"Media*.dll", "Media12.dll.bak", false},
                      MatchCase{"Media*.dll", "Media1.dl", false},
                      MatchCase{"Media*.dll", "XMedia1.dll", false},
                      MatchCase{"Media*.dll", "Media.dll.dll", true},
                      MatchCase{"Media*.dll", "Mediä1.dll", false},
                      MatchCase{"a*b*c", "aXXbYYbZc", true},
                      MatchCase{"a*b*c", "aXXbYYbZ", false},
                      MatchCase{"?x", "ax", true},
                      MatchCase{"?x", "x", false},
                      MatchCase{"*", "", true},
                      MatchCase{"", "", true},
                      MatchCase{"", "a", false},
                      MatchCase{"**a", "bba", true},
                      MatchCase{"Media*.dll", "Media*7.dll", true},
                      MatchCase{"Media*.dll", "Media*.dll", true},
                      MatchCase{"a*b", "a*xb", true}));

TEST(FindFilesTest, SortedCaseInsensitiveRegularFilesOnly) {
  TempDir dir;
  for (const char* name : {"Media9.dll", "media7.DLL", "MEDIA10.Dll", "Media.dll", "Other.dll",
                           "Media1.dll.txt"}) {
    WriteFile(dir.path() / name, std::string("x"));
  }
  // The name fits the pattern, but a directory must not be listed.
  std::filesystem::create_directory(dir.path() / "Media5.dll");
  // Names sort by byte value, not by number or without regard to case: "MEDIA10" comes before
  // "Media" since E is below e, the dot sorts before 9, and the small m comes last.
  const std::vector<std::string> expected = {"MEDIA10.Dll", "Media.dll", "Media9.dll",
                                             "media7.DLL"};
  EXPECT_EQ(FindFiles(dir.str(), "Media*.dll"), expected);
}

// A directory that does not exist is an empty result and not an exception.
TEST(FindFilesTest, MissingDirectoryGivesNothing) {
  TempDir dir;
  EXPECT_TRUE(FindFiles((dir.path() / "absent").string(), "*").empty());
}

TEST(FindFilesTest, FollowsLinksToRegularFiles) {
  TempDir dir;
  WriteFile(dir.path() / "target.bin", std::string("x"));
  std::filesystem::create_symlink(dir.path() / "target.bin", dir.path() / "Media2.dll");
  std::filesystem::create_symlink(dir.path() / "nowhere", dir.path() / "Media3.dll");
  // The file is listed under the name of the link, not of its target. The link that leads nowhere
  // is left out, since there is no regular file behind it.
  EXPECT_EQ(FindFiles(dir.str(), "Media*.dll"), std::vector<std::string>{"Media2.dll"});
}

TEST(JoinPathTest, UsesPlatformSeparator) {
  EXPECT_EQ(JoinPath("/opt/plant", "RA_PLC_table.dat"), "/opt/plant/RA_PLC_table.dat");
  // The separator is added even after an empty directory, which turns a bare name into a path from
  // the root.
  EXPECT_EQ(JoinPath("", "x"), "/x");
}

TEST(ExecutablePathTest, NamesThisProgram) {
  const std::string path = ExecutablePath();
  ASSERT_FALSE(path.empty());
  // Compares the files themselves and not the spelling of the paths, so another valid path to the
  // same program passes. /proc/self/exe is Linux's own link to it.
  EXPECT_TRUE(std::filesystem::equivalent(path, "/proc/self/exe"));
}

TEST(DebugOutputTest, WritesTextUnchangedToStandardError) {
  StderrCapture capture;
  WriteDebugOutput("QORLAN: media dll not found\n");
  // Empty text must add nothing, not even a line end, between its neighbours.
  WriteDebugOutput("");
  WriteDebugOutput("no line end");
  EXPECT_EQ(capture.Text(), "QORLAN: media dll not found\nno line end");
}

}  // namespace
}  // namespace quintrel::platform
