// Start-up as a host sees it: the built library loaded by path into a separate program that
// lives in a directory of its own, with the fixture files of each case beside it.
#include <sys/stat.h>
#include <sys/wait.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/driver_files.h"
#include "support/fields.h"
#include "support/host_session.h"
#include "support/run_program.h"
#include "support/startup_cases.h"
#include "support/temp_dir.h"

namespace {

using test_support::ProgramRun;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

// Half a minute for one run of the host, so that an open that blocks, for instance on a FIFO
// without a writer, ends as a failed test and does not hold up the whole program.
constexpr int kRunTimeoutMs = 30000;

class OpenThroughHostTest : public ::testing::TestWithParam<test_support::StartupCase> {};

// The cases and the steps to run them come from the test support code; this test supplies the
// session they run in, a new one for each case so that nothing loaded or opened carries over.
TEST_P(OpenThroughHostTest, ReportsAsAHostSeesIt) {
  test_support::NativeHostSession host;
  test_support::RunStartupCase(host, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, OpenThroughHostTest,
                         ::testing::ValuesIn(test_support::StartupCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Quotes text for the shell that std::system starts. Nothing is special between single quotes
// except the quote itself, so each one closes the string, adds an escaped quote and opens it
// again: a'b becomes 'a'\''b'.
std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The test host with its commands on the command line, copied into a directory of its own and
// started from another one.
class TestHost {
 public:
  TestHost() : program_(hostDir_.CopyProgram(QUINTREL_TESTHOST_PATH)) {}
  const std::filesystem::path& directory() const { return hostDir_.path(); }
  const std::filesystem::path& workingDirectory() const { return workDir_.path(); }
  const std::string& program() const { return program_; }

  // The host gets the library path first and then one argument per command, so "open media=-7"
  // stays a single argument despite its space. It runs in a directory other than its own; fixture
  // files looked up in the working directory would not be found.
  ProgramRun Run(const std::vector<std::string>& commands) const {
    std::vector<std::string> argv = {program_, QUINTREL_LIBRARY_PATH};
    argv.insert(argv.end(), commands.begin(), commands.end());
    return test_support::RunProgram(argv, kRunTimeoutMs, workDir_.path());
  }

 private:
  // Has to be declared before program_, because members are initialised in this order and the
  // constructor copies the program into this directory.
  TempDir hostDir_;
  TempDir workDir_;
  std::string program_;
};

const std::string kSigned = test_support::SignedMediaFile();

// The key=value words of the first output line that starts with command, e.g. "open".
test_support::Fields FirstLine(const ProgramRun& run, const std::string& command) {
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    // rfind with position 0 looks at the start of the line only. The added space keeps a command
    // from matching a longer word that begins with it, and the second test accepts a line that is
    // the bare command.
    if (line.rfind(command + " ", 0) == 0 || line == command) return test_support::ParseFields(line);
  }
  // No such line gives empty fields, so a missing answer shows up as a failed comparison in the
  // caller.
  return {};
}

// Only a regular file is a table. A directory used to pass as an empty table, a FIFO held
// Open_yyy for ever and a link to an endless device spun it; each is now no table at all.
TEST(OpenThroughHostTableTest, TableThatIsNotARegularFileIsNoTable) {
  // One record of six bytes for device 5. Its final zero is appended separately, because a zero
  // inside the literal would end the text when it is turned into a string.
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
         // The table is a link to a regular file under another name. It must be accepted, which
         // shows that the kind of the target decides and not the link itself.
         WriteFile(p.parent_path() / "tables.bin", table);
         std::filesystem::create_symlink(p.parent_path() / "tables.bin", p);
       },
       0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost host;
    // A signed media file is there in every case, so the table alone decides the result.
    WriteFile(host.directory() / "Media7.dll", kSigned);
    c.make(host.directory() / "RA_PLC_table.dat");
    const ProgramRun run = host.Run({"open", "close"});
    // The host ends with status 0 even if the driver refuses to open, since the refusal is
    // reported in its output. Another status means that the run itself went wrong.
    ASSERT_EQ(run.status, 0) << "the host did not finish: " << run.err;
    auto open = FirstLine(run, "open");
    EXPECT_EQ(open["result"], std::to_string(c.result));
    // 9999 is the number the host passes when the command names none. A missing table leaves it as
    // it was; a successful open replaces it with the 7 from the file name.
    EXPECT_EQ(open["mediaNumber"], c.result == 0 ? "7" : "9999");
    EXPECT_EQ(run.err, c.messages);
  }
}

TEST(HostCallOrderTest, CloseWithoutOpenAndRepeatedOpen) {
  TestHost host;
  WriteFile(host.directory() / "RA_PLC_table.dat", std::string());
  WriteFile(host.directory() / "Media2.dll", kSigned);
  // Closing first is allowed and returns 0. The second open passes -7 but still reports 2, because
  // the number comes from the media file and not from the caller. The second close at the end has
  // nothing left to do.
  const ProgramRun run = host.Run({"close", "open", "open media=-7", "close", "close"});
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

// Nothing is opened and no fixture files exist, so both services have to work without a start-up.
TEST(HostAddressServicesTest, CheckAndZCompareThroughTheLibrary) {
  TestHost host;
  const ProgramRun run = host.Run(
      {"check 9.200.1.2.250", "zcompare 1.2.4.0.3 1.2.4.0.2", "zcompare 1.2.4.0.2 1.2.4.0.3",
       "zcompare 1.2.4.0.3 2.2.4.0.2", "zcompare 1.6.8.0.0 1.6.8.0.0"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The order of the two addresses matters: 3 against 2 in the last place gives 3, and swapped it
  // gives 2. A different first number gives 0. Equal addresses do not share one result: 1.6.8.0.0
  // with itself gives 0 here, while 1.5.7.0.0 gives 1 in the script test below.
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
  const ProgramRun run = host.Run({"open", "record 1 value=2.5 valueType=3 error=0",
                                "set 77.5.7.0.0", "get 77.5.7.0.0 count=2",
                                "set 77.5.7.0.0 write16=65535", "record 0 error=0",
                                "get 77.5.7.0.0 count=0", "close"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The get with count=2 sets error=1 in records 0 and 1 but leaves the 2.5 in record 1. After the
  // refused write, record 0 holds 65535 as the bits 0x0000ffff, which read as a float are
  // 9.18340949e-41. The get with count=0 touches no record, so no record line follows it.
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
  const std::string binary = host.program();
  const std::string library = QUINTREL_LIBRARY_PATH;
  const std::string out = (host.workingDirectory() / "o").string();
  // The shell's printf turns the doubled backslashes into line ends. The status of a pipeline is
  // that of its last command, so it is the host's status that comes back.
  const std::string script = "printf '# comment\\n\\nzcompare 1.5.7.0.0 1.5.7.0.0\\nbogus\\n"
                             "check 1.1.1.1.1\\n' | " + Quote(binary) + " " +
                             Quote(library) + " >" + out + " 2>" + out + ".err";
  const int status = std::system(script.c_str());
  // The host stops at the first bad command: the check after "bogus" leaves no output. The comment
  // and the empty line are counted too, which makes "bogus" command 4.
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(ReadFile(out), "zcompare result=1\n");
  EXPECT_NE(ReadFile(out + ".err").find("command 4: unknown command 'bogus'"),
            std::string::npos);

  // In turn: an address with four parts, a part above 255, a value that is not a number, a count
  // that is too large, and a media number that is not a number. Each is refused before anything is
  // printed.
  for (const char* bad : {"check 1.2.3.4", "check 1.2.3.4.256", "set 1.2.3.4.5 write=abc",
                          "get 1.2.3.4.5 count=17", "open media=x"}) {
    const ProgramRun run = host.Run({bad});
    EXPECT_EQ(run.status, 2) << bad;
    EXPECT_EQ(run.out, "") << bad;
  }
}

TEST(HostScriptTest, RefusesLibrariesItCannotBind) {
  TestHost host;
  const std::string binary = Quote(host.program());
  // A missing file, and a real library that lacks the entry points.
  for (const char* library : {"/nonexistent/libquintrel.so", "libm.so.6"}) {
    const std::string command = binary + " " + library + " open >/dev/null 2>&1";
    EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 3) << library;
  }
}

}  // namespace
