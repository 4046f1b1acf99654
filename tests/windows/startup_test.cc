// Start-up of quintrel.dll as a Windows host sees it under Wine: the host program and the library
// in a directory of their own, with the fixture files of each case beside them and the process
// started from another directory. The driver finds its files through the backslash path that
// GetModuleFileNameA really returns there and through the system's own file search, and its
// messages are read back from the debugger output.
#include <gtest/gtest.h>

#include "support/driver_files.h"
#include "support/startup_cases.h"
#include "support/temp_dir.h"
#include "support/wine_host_session.h"

namespace {

using test_support::Fields;
using test_support::WineHostSession;
using test_support::WriteFile;

const std::string kSigned = test_support::SignedMediaFile();
// Device 5 at 192.168.1.10, SLC.
const std::string kTable = std::string("\x05\x0A\x01\xA8\xC0", 5) + std::string(1, '\0');

// The start-up cases the Linux host runs too.
class StartupTest : public ::testing::TestWithParam<test_support::StartupCase> {};

TEST_P(StartupTest, ReportsAsAWindowsHostSeesIt) {
  WineHostSession host;
  test_support::RunStartupCase(host, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, StartupTest, ::testing::ValuesIn(test_support::StartupCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A host directory whose path has spaces, dots and a deeper level than usual: the driver cuts
// the executable's path at its last backslash and nowhere else.
TEST(StartupPathTest, FindsItsFilesBesideAHostInAnAwkwardDirectory) {
  WineHostSession host;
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
  EXPECT_EQ(host.Finish().status, 0);
}

// The device table and the media search of a second start, and what Close_yyy leaves behind.
TEST(StartupOrderTest, CloseWithoutOpenThenTwoStarts) {
  WineHostSession host;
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
  EXPECT_EQ(host.Finish().status, 0);
  EXPECT_TRUE(host.DriverMessages().empty()) << host.ErrorOutput();
}

}  // namespace
