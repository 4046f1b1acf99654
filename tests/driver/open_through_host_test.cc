// Start-up as a host sees it: the built library loaded by path into a separate program that
// lives in a directory of its own, with the fixture files of each case beside it.
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "core/media_library.h"
#include "test_host_runner.h"

namespace {

using testing_files::HostRun;
using testing_files::TestHost;
using testing_files::WriteFile;

const std::string kSigned = "MZ\x90" + std::string(quintrel::kMediaSignature) + "\x00rest";

struct FixtureFile {
  const char* name;
  std::string content;
};

struct OpenCase {
  const char* name;
  std::vector<FixtureFile> files;  // beside the host
  std::vector<FixtureFile> workingFiles;  // in the working directory only
  int result;
  int mediaNumber;
  std::string messages;
};

std::vector<OpenCase> OpenCases() {
  const std::string table = "\x05\x0A\x01\xA8\xC0" + std::string(1, '\0');
  return {
      {"NoTable", {{"Media7.dll", kSigned}}, {}, 1, 9999, "QORLAN: PLC table not found"},
      {"TableOnlyInWorkingDirectory", {{"Media7.dll", kSigned}},
       {{"RA_PLC_table.dat", table}}, 1, 9999, "QORLAN: PLC table not found"},
      {"NoMediaFile", {{"RA_PLC_table.dat", table}}, {}, 1, -1, ""},
      {"MediaFileOnlyInWorkingDirectory", {{"RA_PLC_table.dat", table}},
       {{"Media7.dll", kSigned}}, 1, -1, ""},
      {"MediaFilesWithoutSignature",
       {{"RA_PLC_table.dat", table}, {"Media3.dll", "plain"}, {"Media8.dll", ""}}, {}, 1, -1,
       "QORLAN: media dll not found\n"},
      {"SecondFileSigned",
       {{"RA_PLC_table.dat", table}, {"Media3.dll", "plain"}, {"Media7.dll", kSigned}}, {}, 0, 7,
       ""},
      {"EmptyTable", {{"RA_PLC_table.dat", ""}, {"Media7.dll", kSigned}}, {}, 0, 7, ""},
      {"NameCaseIgnored", {{"RA_PLC_table.dat", table}, {"mEDIA12.dLL", kSigned}}, {}, 0, 12, ""},
      {"NoNumberInName", {{"RA_PLC_table.dat", table}, {"Media.dll", kSigned}}, {}, 0, 0, ""},
      {"OtherNamesIgnored",
       {{"RA_PLC_table.dat", table}, {"Medio7.dll", kSigned}, {"Media7.dll.old", kSigned}}, {}, 1,
       -1, ""},
  };
}

void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.name; }

class OpenThroughHostTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenThroughHostTest, ReportsAsAHostSeesIt) {
  const OpenCase& c = GetParam();
  TestHost host;
  for (const FixtureFile& file : c.files) WriteFile(host.directory() / file.name, file.content);
  for (const FixtureFile& file : c.workingFiles) {
    WriteFile(host.workingDirectory() / file.name, file.content);
  }
  const HostRun run = host.Run({"open", "close"});
  ASSERT_EQ(run.status, 0) << run.err;
  auto open = run.Line("open");
  EXPECT_EQ(open["result"], std::to_string(c.result));
  EXPECT_EQ(open["mediaNumber"], std::to_string(c.mediaNumber));
  EXPECT_EQ(open["driverName"], "QORLAN");
  EXPECT_EQ(open["nameLength"], "6");
  EXPECT_EQ(open["third"], "1024");
  EXPECT_EQ(open["fourth"], "1024");
  EXPECT_EQ(open["fifth"], "128");
  EXPECT_EQ(run.Line("close")["result"], "0");
  EXPECT_EQ(run.err, c.messages);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, OpenThroughHostTest, ::testing::ValuesIn(OpenCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Only a regular file is a table. A directory used to pass as an empty table, a FIFO held
// Open_yyy for ever and a link to an endless device spun it; each is now no table at all.
TEST(OpenThroughHostTableTest, TableThatIsNotARegularFileIsNoTable) {
  const std::string table = "\x05\x0A\x01\xA8\xC0" + std::string(1, '\0');
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path& tablePath)> make;
    int result;
    std::string messages;
  };
  const Case cases[] = {
      {"Directory",
       [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }, 1,
       "QORLAN: PLC table not found"},
      {"Fifo", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       1, "QORLAN: PLC table not found"},
      {"LinkToAnEndlessDevice",
       [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); }, 1,
       "QORLAN: PLC table not found"},
      {"LinkToARegularFile",
       [&table](const std::filesystem::path& p) {
         WriteFile(p.parent_path() / "tables.bin", table);
         std::filesystem::create_symlink(p.parent_path() / "tables.bin", p);
       },
       0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost host;
    WriteFile(host.directory() / "Media7.dll", kSigned);
    c.make(host.directory() / "RA_PLC_table.dat");
    const HostRun run = host.Run({"open", "close"});
    ASSERT_EQ(run.status, 0) << "the host did not finish: " << run.err;
    auto open = run.Line("open");
    EXPECT_EQ(open["result"], std::to_string(c.result));
    EXPECT_EQ(open["mediaNumber"], c.result == 0 ? "7" : "9999");
    EXPECT_EQ(run.err, c.messages);
  }
}

TEST(HostCallOrderTest, CloseWithoutOpenAndRepeatedOpen) {
  TestHost host;
  WriteFile(host.directory() / "RA_PLC_table.dat", std::string());
  WriteFile(host.directory() / "Media2.dll", kSigned);
  const HostRun run = host.Run({"close", "open", "open media=-7", "close", "close"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "close result=0\n"
            "open result=0 mediaNumber=2 driverName=QORLAN nameLength=6 third=1024 fourth=1024 "
            "fifth=128\n"
            "open result=0 mediaNumber=2 driverName=QORLAN nameLength=6 third=1024 fourth=1024 "
            "fifth=128\n"
            "close result=0\n"
            "close result=0\n");
  EXPECT_EQ(run.err, "");
}

TEST(HostAddressServicesTest, CheckAndZCompareThroughTheLibrary) {
  TestHost host;
  const HostRun run = host.Run(
      {"check 9.200.1.2.250", "zcompare 1.2.4.0.3 1.2.4.0.2", "zcompare 1.2.4.0.2 1.2.4.0.3",
       "zcompare 1.2.4.0.3 2.2.4.0.2", "zcompare 1.6.8.0.0 1.6.8.0.0"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "check result=0 channel=9.200.1.2.250\n"
            "zcompare result=3\n"
            "zcompare result=2\n"
            "zcompare result=0\n"
            "zcompare result=0\n");
}

TEST(HostTransactionsTest, DeviceWithoutTableEntryIsRefused) {
  // Device 77 is not in the table, so no request can be sent and no reply collected.
  TestHost host;
  WriteFile(host.directory() / "RA_PLC_table.dat", std::string());
  WriteFile(host.directory() / "Media1.dll", kSigned);
  const HostRun run = host.Run({"open", "record 1 value=2.5 valueType=3 error=0",
                                "set 77.5.7.0.0", "get 77.5.7.0.0 count=2",
                                "set 77.5.7.0.0 write16=65535", "record 0 error=0",
                                "get 77.5.7.0.0 count=0", "close"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "open result=0 mediaNumber=1 driverName=QORLAN nameLength=6 third=1024 fourth=1024 "
            "fifth=128\n"
            "record 1 value=2.5 bits=0x40200000 valueType=3 error=0 isWrite=0\n"
            "set result=1 second=0 third=0\n"
            "get result=0 count=2 good=unset\n"
            "record 0 value=0 bits=0x00000000 valueType=0 error=1 isWrite=0\n"
            "record 1 value=2.5 bits=0x40200000 valueType=3 error=1 isWrite=0\n"
            "set result=1 second=0 third=0\n"
            "record 0 value=9.18340949e-41 bits=0x0000ffff valueType=64 error=0 isWrite=1\n"
            "get result=0 count=0 good=unset\n"
            "close result=0\n");
}

TEST(HostScriptTest, ReadsCommandsFromStandardInputAndRejectsBadOnes) {
  TestHost host;
  const std::string binary = (host.directory() / "quintrel-testhost").string();
  const std::string library = QUINTREL_LIBRARY_PATH;
  const std::string out = (host.workingDirectory() / "o").string();
  const std::string script = "printf '# comment\\n\\nzcompare 1.5.7.0.0 1.5.7.0.0\\nbogus\\n"
                             "check 1.1.1.1.1\\n' | " + testing_files::Quote(binary) + " " +
                             testing_files::Quote(library) + " >" + out + " 2>" + out + ".err";
  const int status = std::system(script.c_str());
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(testing_files::ReadFile(out), "zcompare result=1\n");
  EXPECT_NE(testing_files::ReadFile(out + ".err").find("command 4: unknown command 'bogus'"),
            std::string::npos);

  for (const char* bad : {"check 1.2.3.4", "check 1.2.3.4.256", "set 1.2.3.4.5 write=abc",
                          "get 1.2.3.4.5 count=17", "open media=x"}) {
    const HostRun run = host.Run({bad});
    EXPECT_EQ(run.status, 2) << bad;
    EXPECT_EQ(run.out, "") << bad;
  }
}

TEST(HostScriptTest, RefusesLibrariesItCannotBind) {
  TestHost host;
  const std::string binary = testing_files::Quote((host.directory() / "quintrel-testhost").string());
  // A missing file, and a real library that lacks the entry points.
  for (const char* library : {"/nonexistent/libquintrel.so", "libm.so.6"}) {
    const std::string command = binary + " " + library + " open >/dev/null 2>&1";
    EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 3) << library;
  }
}

}  // namespace
