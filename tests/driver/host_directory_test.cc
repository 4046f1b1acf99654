/*
 * Checks that the directory of a path is what stands before its last slash or backslash. Both
 * separators count on every platform, so the Windows paths in the table can be tested anywhere. A
 * last test asks for the directory of the running program itself.
 */
#include "core/host_directory.h"

#include <gtest/gtest.h>

namespace quintrel {
namespace {

struct DirectoryCase {
  const char* name;
  const char* executablePath;
  const char* directory;
};

// Makes gtest print the case name on a failure instead of the raw bytes of the struct.
void PrintTo(const DirectoryCase& c, std::ostream* out) { *out << c.name; }

class HostDirectoryOfTest : public ::testing::TestWithParam<DirectoryCase> {};

TEST_P(HostDirectoryOfTest, CutsAtLastSeparator) {
  EXPECT_EQ(HostDirectoryOf(GetParam().executablePath), GetParam().directory);
}

// The search for a separator stops before index 0. "a/host" is cut at index 1 and gives "a", while
// "/host" has its separator at index 0 and comes back whole, as does a path with no separator.
INSTANTIATE_TEST_SUITE_P(
    Paths, HostDirectoryOfTest,
    ::testing::Values(
        DirectoryCase{"WindowsBackslashes", R"(D:\Plant\host.exe)", R"(D:\Plant)"},
        DirectoryCase{"WindowsForwardSlashes", "D:/Plant/host.exe", "D:/Plant"},
        DirectoryCase{"MixedSeparatorsLastWins", R"(D:\Plant/bin\host.exe)", R"(D:\Plant/bin)"},
        DirectoryCase{"ForwardAfterBackslash", R"(D:\Plant\bin/host.exe)", R"(D:\Plant\bin)"},
        DirectoryCase{"Posix", "/opt/plant/bin/host", "/opt/plant/bin"},
        DirectoryCase{"PosixTrailingSeparator", "/opt/plant/", "/opt/plant"},
        DirectoryCase{"NoSeparator", "host.exe", "host.exe"},
        DirectoryCase{"FirstCharacterNeverTested", "/host", "/host"},
        DirectoryCase{"FirstBackslashNeverTested", R"(\host.exe)", R"(\host.exe)"},
        DirectoryCase{"SecondCharacterIsTested", "a/host", "a"},
        DirectoryCase{"DriveRoot", R"(C:\host.exe)", "C:"},
        DirectoryCase{"Empty", "", ""},
        DirectoryCase{"SingleSeparator", "/", "/"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HostDirectoryTest, IsTheDirectoryOfThisProgram) {
  // The test program lives in the build tree, beside nothing of the driver's.
  const std::string directory = HostDirectory();
  // front() and back() are undefined on an empty string, so the test has to stop here.
  ASSERT_FALSE(directory.empty());
  EXPECT_EQ(directory.front(), '/');
  EXPECT_NE(directory.back(), '/');
}

}  // namespace
}  // namespace quintrel
