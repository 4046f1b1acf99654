// Velmora for Windows under Wine on a private X server: the real program, started in a directory
// with a device table, driven from outside through its own windows (window-remote posts the
// clicks and keys a user would make), and judged by the table file it leaves behind and by the
// texts of the message boxes it shows.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "windows/child_process.h"
#include "quintrel/version.h"
#include "support/temp_dir.h"

namespace {

using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;
using windows_tests::ChildProcess;
using windows_tests::RunResult;
using windows_tests::RunToEnd;

constexpr const char* kTableWindow = "PLC ID Table";
constexpr const char* kPropertiesWindow = "PLC properties editor";
constexpr const char* kTableFile = "RA_PLC_table.dat";
constexpr const char* kHelpWindow = "Velmora Help";  // the help project's title
constexpr int kListId = 1000, kAddId = 1001, kEditId = 1003, kDeleteId = 1004, kHelpId = 1005;
constexpr int kNumberId = 1002, kAddressId = 1003, kTypeId = 1004;
constexpr int kOkId = 1, kYesId = 6, kNoId = 7;
constexpr int kMessageTextId = 0xFFFF;  // the text of a message box
constexpr int kAboutVersionId = 1006;
constexpr int kVkHome = 0x24, kVkDown = 0x28;
constexpr int kStepMs = 30000;

std::string Record(int device, std::uint32_t address, int type) {
  std::string record(1, static_cast<char>(device));
  for (int shift = 0; shift < 32; shift += 8) record += static_cast<char>((address >> shift) & 0xFF);
  record += static_cast<char>(type);
  return record;
}

// Devices 1, 2 and 3 in ascending order, as Velmora itself writes them; 3 has a type byte that
// names no family, which must survive a save.
const std::string kTable = Record(1, 0xC0A8010A, 0) + Record(2, 0xC0A8010B, 1) +
                           Record(3, 0xC0A8010C, 7);

// An X server of its own on a display number it picks itself (-displayfd).
class XServer {
 public:
  bool Start() {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      const std::string fd = std::to_string(fds[1]);
      ::execl(QUINTREL_XVFB, QUINTREL_XVFB, "-displayfd", fd.c_str(), "-screen", "0",
              "1024x768x24", "-nolisten", "tcp", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    if (pid_ < 0) {
      ::close(fds[0]);
      return false;
    }
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (number.find('\n') == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      pollfd entry{fds[0], POLLIN, 0};
      if (left <= 0 || ::poll(&entry, 1, static_cast<int>(left)) <= 0) break;
      char buffer[16];
      const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
      if (got <= 0) break;
      number.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos) return false;
    display_ = ":" + number.substr(0, number.find('\n'));
    return true;
  }

  ~XServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }

  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

class VelmoraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.Start()) << "no X server";
    environment_ = {
        std::string("WINEPREFIX=") + QUINTREL_GUI_WINEPREFIX,
        "WINEARCH=win64",
        "WINEDEBUG=-all",
        "WINEDLLOVERRIDES=mscoree,mshtml=",
        "DISPLAY=" + x_.display(),
        std::string("PATH=") + (::getenv("PATH") ? ::getenv("PATH") : "/usr/bin:/bin"),
        std::string("HOME=") + (::getenv("HOME") ? ::getenv("HOME") : "/tmp"),
    };
  }

  void TearDown() override {
    if (velmora_.Running()) {
      Remote({"close", kTableWindow});
      if (velmora_.Wait(kStepMs) < 0) velmora_.Kill();
    }
  }

  // A copy of its own, so that window-remote can tell this test's windows from those of any
  // other Velmora in the same Wine prefix.
  void StartVelmora() {
    const std::filesystem::path exe = programDir_.path() / "Velmora.exe";
    std::filesystem::copy_file(QUINTREL_WINDOWS_VELMORA, exe,
                               std::filesystem::copy_options::overwrite_existing);
    exeOption_ = {"--exe", "Z:" + exe.string()};
    ASSERT_TRUE(velmora_.Start({QUINTREL_WINE, exe.string()}, environment_, dir_.path()));
    ASSERT_EQ(Remote({"wait", kTableWindow}).status, 0) << "Velmora's window did not appear";
  }

  RunResult Remote(std::vector<std::string> args) {
    args.insert(args.begin(), exeOption_.begin(), exeOption_.end());
    args.insert(args.begin(), {QUINTREL_WINE, QUINTREL_WINDOWS_REMOTE});
    return RunToEnd(args, environment_, dir_.path(), kStepMs);
  }

  // Runs a remote command that must succeed.
  void Do(std::vector<std::string> args) {
    const RunResult result = Remote(args);
    std::string command;
    for (const std::string& arg : args) command += " " + arg;
    ASSERT_EQ(result.status, 0) << "window-remote" << command;
  }

  // The text of the message box with this caption, once it is there.
  std::string MessageText(const std::string& caption) {
    const RunResult result = Remote({"text", caption, std::to_string(kMessageTextId)});
    EXPECT_EQ(result.status, 0) << "no message box \"" << caption << "\"";
    std::string text = result.out;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }

  // Closes the main window and waits for the program to end, as a user closing Velmora.
  void CloseVelmora() {
    Do({"close", kTableWindow});
    EXPECT_EQ(velmora_.Wait(kStepMs), 0) << "Velmora did not end";
  }

  std::string Table() const { return ReadFile(dir_.path() / kTableFile); }

  XServer x_;
  TempDir dir_;
  TempDir programDir_;
  std::vector<std::string> exeOption_;
  std::vector<std::string> environment_;
  ChildProcess velmora_;
};

TEST_F(VelmoraTest, ClosingSavesTheTableUnchanged) {
  WriteFile(dir_.path() / kTableFile, kTable);
  StartVelmora();
  CloseVelmora();
  EXPECT_EQ(Table(), kTable);
}

TEST_F(VelmoraTest, NoTableStartsEmptyAndSavesAnEmptyFile) {
  StartVelmora();
  CloseVelmora();
  ASSERT_TRUE(std::filesystem::exists(dir_.path() / kTableFile));
  EXPECT_EQ(Table(), "");
}

// Enter while the list has the focus (no push button takes it) and Escape end the dialog just as
// the close box does, so they save too.
class VelmoraKeyTest : public VelmoraTest, public ::testing::WithParamInterface<int> {};

TEST_P(VelmoraKeyTest, KeyInTheListClosesAndSaves) {
  StartVelmora();
  Do({"key", kTableWindow, std::to_string(kListId), std::to_string(GetParam())});
  EXPECT_EQ(velmora_.Wait(kStepMs), 0) << "Velmora did not end";
  ASSERT_TRUE(std::filesystem::exists(dir_.path() / kTableFile));
  EXPECT_EQ(Table(), "");
}

INSTANTIATE_TEST_SUITE_P(Keys, VelmoraKeyTest, ::testing::Values(0x0D, 0x1B),
                         [](const auto& info) { return info.param == 0x0D ? "Enter" : "Escape"; });

TEST_F(VelmoraTest, AddedDeviceIsSavedInItsPlace) {
  WriteFile(dir_.path() / kTableFile, kTable);
  StartVelmora();
  Do({"click", kTableWindow, std::to_string(kAddId)});
  Do({"wait", kPropertiesWindow});
  Do({"settext", kPropertiesWindow, std::to_string(kNumberId), "0"});
  Do({"setip", kPropertiesWindow, std::to_string(kAddressId), "10.0.0.9"});
  Do({"select", kPropertiesWindow, std::to_string(kTypeId), "1"});
  Do({"click", kPropertiesWindow, std::to_string(kOkId)});
  Do({"gone", kPropertiesWindow});
  CloseVelmora();
  EXPECT_EQ(Table(), Record(0, 0x0A000009, 1) + kTable);
}

TEST_F(VelmoraTest, NumberAbove255IsRefusedUntilCorrected) {
  WriteFile(dir_.path() / kTableFile, kTable);
  StartVelmora();
  Do({"click", kTableWindow, std::to_string(kAddId)});
  Do({"wait", kPropertiesWindow});
  Do({"settext", kPropertiesWindow, std::to_string(kNumberId), "256"});
  Do({"click", kPropertiesWindow, std::to_string(kOkId)});
  // The validation message carries the program's name as its caption.
  EXPECT_EQ(MessageText("Velmora"), "Please enter an integer between 0 and 255.");
  Do({"click", "Velmora", std::to_string(kOkId)});
  Do({"gone", "Velmora"});
  Do({"wait", kPropertiesWindow, "0"});  // still open
  Do({"settext", kPropertiesWindow, std::to_string(kNumberId), "007"});
  Do({"click", kPropertiesWindow, std::to_string(kOkId)});
  Do({"gone", kPropertiesWindow});
  CloseVelmora();
  // An untouched address control gives 0.0.0.0 and a new entry starts on "SLC".
  EXPECT_EQ(Table(), kTable + Record(7, 0, 0));
}

TEST_F(VelmoraTest, AddingANumberInUseIsRefused) {
  WriteFile(dir_.path() / kTableFile, kTable);
  StartVelmora();
  Do({"click", kTableWindow, std::to_string(kAddId)});
  Do({"wait", kPropertiesWindow});
  Do({"settext", kPropertiesWindow, std::to_string(kNumberId), "2"});
  Do({"setip", kPropertiesWindow, std::to_string(kAddressId), "10.9.9.9"});
  Do({"click", kPropertiesWindow, std::to_string(kOkId)});
  EXPECT_EQ(MessageText("Error"), "Item already exist!");
  Do({"click", "Error", std::to_string(kOkId)});
  Do({"gone", "Error"});
  CloseVelmora();
  EXPECT_EQ(Table(), kTable);
}

// The list shows 3, 2, 1 from the top. Home selects device 3, Down then device 2.
TEST_F(VelmoraTest, EditAndDeleteActOnTheSelectedRow) {
  WriteFile(dir_.path() / kTableFile, kTable);
  StartVelmora();
  Do({"key", kTableWindow, std::to_string(kListId), std::to_string(kVkHome)});
  Do({"click", kTableWindow, std::to_string(kEditId)});
  Do({"wait", kPropertiesWindow});
  Do({"setip", kPropertiesWindow, std::to_string(kAddressId), "10.1.1.3"});
  Do({"click", kPropertiesWindow, std::to_string(kOkId)});
  Do({"gone", kPropertiesWindow});

  Do({"key", kTableWindow, std::to_string(kListId), std::to_string(kVkDown)});
  Do({"click", kTableWindow, std::to_string(kDeleteId)});
  EXPECT_EQ(MessageText("Delete item"), "Delete device 2?");
  Do({"click", "Delete item", std::to_string(kNoId)});
  Do({"gone", "Delete item"});
  Do({"click", kTableWindow, std::to_string(kDeleteId)});
  EXPECT_EQ(MessageText("Delete item"), "Delete device 2?");
  Do({"click", "Delete item", std::to_string(kYesId)});
  Do({"gone", "Delete item"});
  CloseVelmora();
  // Device 3 keeps its unnamed type byte: its type box showed no entry and nothing was chosen,
  // so the dialog gave back -1, stored as 255.
  EXPECT_EQ(Table(), Record(1, 0xC0A8010A, 0) + Record(3, 0x0A010103, 255));
}

TEST_F(VelmoraTest, ReadOnlyTableIsReportedAndKept) {
  const std::filesystem::path table = dir_.path() / kTableFile;
  WriteFile(table, kTable);
  std::filesystem::permissions(table, std::filesystem::perms::owner_read |
                                          std::filesystem::perms::group_read |
                                          std::filesystem::perms::others_read);
  StartVelmora();
  Do({"click", kTableWindow, std::to_string(kAddId)});
  Do({"wait", kPropertiesWindow});
  Do({"settext", kPropertiesWindow, std::to_string(kNumberId), "9"});
  Do({"click", kPropertiesWindow, std::to_string(kOkId)});
  Do({"gone", kPropertiesWindow});
  Do({"close", kTableWindow});
  EXPECT_EQ(MessageText("Error"), "Can't save PLC tabe!");
  Do({"click", "Error", std::to_string(kOkId)});
  EXPECT_EQ(velmora_.Wait(kStepMs), 0);
  EXPECT_EQ(Table(), kTable);
}

TEST_F(VelmoraTest, HelpWithoutItsFileSaysSo) {
  StartVelmora();
  Do({"click", kTableWindow, std::to_string(kHelpId)});
  EXPECT_EQ(MessageText("Error"), "Can't find help file");
  Do({"click", "Error", std::to_string(kOkId)});
  Do({"gone", "Error"});
}

// The help file beside the program, as installed, or in the working directory beside the table:
// either way the Help button brings up HTML Help's window on it, captioned with the help's own
// title, and no error.
class VelmoraHelpTest : public VelmoraTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(VelmoraHelpTest, HelpOpensTheHelpFile) {
  const std::filesystem::path where = GetParam() == "BesideTheProgram" ? programDir_.path()
                                                                       : dir_.path();
  std::filesystem::copy_file(QUINTREL_WINDOWS_HELP, where / "7.chm");
  StartVelmora();
  Do({"click", kTableWindow, std::to_string(kHelpId)});
  EXPECT_EQ(Remote({"wait", kHelpWindow}).status, 0) << "no help window";
  EXPECT_NE(Remote({"wait", "Error", "1000"}).status, 0) << "Help reported an error";
  Do({"close", kHelpWindow});
  Do({"gone", kHelpWindow});
}

INSTANTIATE_TEST_SUITE_P(Places, VelmoraHelpTest,
                         ::testing::Values("BesideTheProgram", "InTheWorkingDirectory"),
                         [](const auto& info) { return info.param; });

TEST_F(VelmoraTest, AboutBoxShowsTheVersionResource) {
  StartVelmora();
  Do({"syscommand", kTableWindow, "16"});
  const RunResult version =
      Remote({"text", "About Velmora", std::to_string(kAboutVersionId)});
  ASSERT_EQ(version.status, 0) << "no About box";
  EXPECT_EQ(version.out.substr(0, version.out.find_first_of("\r\n")), "File version " QUINTREL_VERSION);
  Do({"click", "About Velmora", std::to_string(kOkId)});
  Do({"gone", "About Velmora"});
}

}  // namespace
