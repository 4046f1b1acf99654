// Start-up of quintrel.dll as a Windows host sees it under Wine: the host program and the library
// in a directory of their own, with the fixture files of each case beside them and the process
// started from another directory. The driver finds its files through the backslash path that
// GetModuleFileNameA really returns there and through the system's own file search, and its
// messages are read back from the debugger output.
#include <gtest/gtest.h>

#include "wine_host.h"

namespace {

using testing_files::WriteFile;
using windows_tests::Fields;
using windows_tests::WineHost;

const std::string kSignature = "EIP_RockwellAutomation_MediaLibrary_1.0";
const std::string kSigned = "MZ\x90" + kSignature + std::string(1, '\0') + "rest";
// Device 5 at 192.168.1.10, SLC.
const std::string kTable = std::string("\x05\x0A\x01\xA8\xC0", 5) + std::string(1, '\0');

struct FixtureFile {
  std::string name;
  std::string content;
};

struct StartupCase {
  const char* name;
  std::vector<FixtureFile> files;         // beside the host
  std::vector<FixtureFile> workingFiles;  // in the working directory only
  int result;
  int mediaNumber;                        // 9999: the host's value, untouched
  std::vector<std::string> messages;      // the debugger output, in order
};

std::vector<StartupCase> StartupCases() {
  return {
      {"NoTable", {{"Media7.dll", kSigned}}, {}, 1, 9999, {"QORLAN: PLC table not found"}},
      {"TableOnlyInWorkingDirectory", {{"Media7.dll", kSigned}},
       {{"RA_PLC_table.dat", kTable}}, 1, 9999, {"QORLAN: PLC table not found"}},
      {"NoMediaFile", {{"RA_PLC_table.dat", kTable}}, {}, 1, -1, {}},
      {"MediaFileOnlyInWorkingDirectory", {{"RA_PLC_table.dat", kTable}},
       {{"Media7.dll", kSigned}}, 1, -1, {}},
      {"MediaFilesWithoutSignature",
       {{"RA_PLC_table.dat", kTable}, {"Media3.dll", "plain"}, {"Media8.dll", ""}}, {}, 1, -1,
       {"QORLAN: media dll not found\n"}},
      {"SecondFileSigned",
       {{"RA_PLC_table.dat", kTable}, {"Media3.dll", "plain"}, {"Media7.dll", kSigned}}, {}, 0, 7,
       {}},
      {"SignatureAtTheVeryEnd", {{"RA_PLC_table.dat", kTable}, {"Media4.dll", "xx" + kSignature}},
       {}, 0, 4, {}},
      {"EmptyTable", {{"RA_PLC_table.dat", ""}, {"Media7.dll", kSigned}}, {}, 0, 7, {}},
      // The system's search ignores case, in the pattern's letters and in the extension.
      {"NameCaseIgnored", {{"RA_PLC_table.dat", kTable}, {"mEDIA12.dLL", kSigned}}, {}, 0, 12, {}},
      {"UpperCaseName", {{"RA_PLC_table.dat", kTable}, {"MEDIA3.DLL", kSigned}}, {}, 0, 3, {}},
      {"NoNumberInName", {{"RA_PLC_table.dat", kTable}, {"Media.dll", kSigned}}, {}, 0, 0, {}},
      // Only long names count: on Windows the short alias of "Media7.dllx" ends in ".DLL".
      {"OtherNamesIgnored",
       {{"RA_PLC_table.dat", kTable}, {"Medio7.dll", kSigned}, {"Media7.dll.old", kSigned},
        {"Media7.dllx", kSigned}},
       {}, 1, -1, {}},
  };
}

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const StartupCase& c, std::ostream* out) { *out << c.name; }

class StartupTest : public ::testing::TestWithParam<StartupCase> {};

TEST_P(StartupTest, ReportsAsAWindowsHostSeesIt) {
  const StartupCase& c = GetParam();
  WineHost host;
  for (const FixtureFile& file : c.files) WriteFile(host.directory() / file.name, file.content);
  for (const FixtureFile& file : c.workingFiles) {
    WriteFile(host.workingDirectory() / file.name, file.content);
  }
  ASSERT_TRUE(host.Start());
  Fields open = host.Call("open media=9999");
  ASSERT_FALSE(open.empty()) << host.ErrorOutput();
  EXPECT_EQ(open["result"], std::to_string(c.result));
  EXPECT_EQ(open["mediaNumber"], std::to_string(c.mediaNumber));
  EXPECT_EQ(open["driverName"], "QORLAN");
  EXPECT_EQ(open["nameLength"], "6");
  EXPECT_EQ(open["third"], "1024");
  EXPECT_EQ(open["fourth"], "1024");
  EXPECT_EQ(open["fifth"], "128");
  EXPECT_EQ(host.Call("close")["result"], "0");
  EXPECT_EQ(host.Finish(), 0);
  EXPECT_EQ(windows_tests::DebugStrings(host.ErrorOutput()), c.messages);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, StartupTest, ::testing::ValuesIn(StartupCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A host directory whose path has spaces, dots and a deeper level than usual: the driver cuts
// the executable's path at its last backslash and nowhere else.
TEST(StartupPathTest, FindsItsFilesBesideAHostInAnAwkwardDirectory) {
  WineHost host;
  const std::filesystem::path awkward = host.directory() / "Plant v1.2" / "SCADA host";
  std::filesystem::create_directories(awkward);
  for (const char* file : {"quintrel-testhost.exe", "quintrel.dll"}) {
    std::filesystem::rename(host.directory() / file, awkward / file);
  }
  WriteFile(awkward / "RA_PLC_table.dat", kTable);
  WriteFile(awkward / "Media21.dll", kSigned);
  // Decoys one level up, where a cut at the wrong separator would look.
  WriteFile(host.directory() / "Plant v1.2" / "Media5.dll", kSigned);
  ASSERT_TRUE(host.StartIn(awkward));
  EXPECT_EQ(host.Call("open")["mediaNumber"], "21");
  EXPECT_EQ(host.Call("close")["result"], "0");
  EXPECT_EQ(host.Finish(), 0);
}

// The device table and the media search of a second start, and what Close_yyy leaves behind.
TEST(StartupOrderTest, CloseWithoutOpenThenTwoStarts) {
  WineHost host;
  WriteFile(host.directory() / "RA_PLC_table.dat", kTable);
  WriteFile(host.directory() / "Media7.dll", kSigned);
  ASSERT_TRUE(host.Start());
  EXPECT_EQ(host.Call("close")["result"], "0");
  EXPECT_EQ(host.Call("open")["result"], "0");
  EXPECT_EQ(host.Call("close")["result"], "0");
  std::filesystem::remove(host.directory() / "Media7.dll");
  WriteFile(host.directory() / "Media9.dll", kSigned);
  Fields second = host.Call("open");
  EXPECT_EQ(second["result"], "0");
  EXPECT_EQ(second["mediaNumber"], "9");
  EXPECT_EQ(host.Call("close")["result"], "0");
  EXPECT_EQ(host.Finish(), 0);
  EXPECT_TRUE(windows_tests::DebugStrings(host.ErrorOutput()).empty()) << host.ErrorOutput();
}

}  // namespace
