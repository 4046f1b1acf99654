// The slcsim program as a user starts it: options, data files and initial values reach the
// controller it serves, and it stops cleanly when told to.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/frames.h"
#include "support/loopback_ranges.h"
#include "simulator/test_client.h"

namespace slcsim {
namespace {

// Port 0 lets the system choose a free port, so this address can be shared without clashing.
constexpr char kAddress[] = "127.0.11.255";
constexpr std::uint32_t kAddressValue = 0x7F000BFF;
constexpr int kWaitMs = 5000;

class Program {
 public:
  explicit Program(std::vector<std::string> args) {
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      std::vector<char*> argv;
      std::string path = SLCSIM_PATH;
      argv.push_back(path.data());
      for (auto& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      ::execv(path.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    out_ = out[0];
  }
  ~Program() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }

  // The next line of standard output, within timeoutMs.
  std::string Line(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string line;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd entry{out_, POLLIN, 0};
      if (::poll(&entry, 1, 50) <= 0) continue;
      char c;
      if (::read(out_, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return line;
  }

  // Exit status after SIGTERM, or -1 when it does not end within timeoutMs.
  int Terminate(int timeoutMs) {
    ::kill(pid_, SIGTERM);
    return Wait(timeoutMs);
  }

  // Exit status, or -1 when it does not end by itself within timeoutMs.
  int Wait(int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 10) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      ::usleep(10 * 1000);
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool reaped_ = false;
};

TEST(ProgramTest, ServesInitialValuesAndStopsOnRequest) {
  const std::string valuesPath = ::testing::TempDir() + "slcsim_program_test_values.txt";
  {
    std::ofstream values(valuesPath);
    values << "N10:4 = 4242   # added file\nN7:1 = 7\n";
  }
  Program program({"--listen", kAddress, "--port", "0", "--file", "N10:5", "--values", valuesPath});
  const std::string ready = program.Line(kWaitMs);
  const std::string prefix = std::string("slcsim: listening on ") + kAddress + ":";
  ASSERT_EQ(ready.rfind(prefix, 0), 0u) << ready;
  const int port = std::stoi(ready.substr(prefix.size()));

  test::TestClient client;
  ASSERT_TRUE(client.Connect(kAddressValue, static_cast<std::uint16_t>(port)));
  auto handle = client.Register();
  ASSERT_TRUE(handle);
  ASSERT_TRUE(client.Send(test_support::SendRRData(
      *handle, test_support::ExecutePccc(test_support::TypedCommand(1, {0xA1, 2, 10, 0x89, 4})))));
  auto reply = client.ReceiveMessage(kWaitMs);
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->size(), 24u + 6 + 10 + 4 + 11 + 2);
  EXPECT_EQ(reply->at(24 + 6 + 10 + 4 + 8), 0) << "STS";
  EXPECT_EQ(quintrel::GetU16(reply->data() + reply->size() - 2), 4242);

  EXPECT_EQ(program.Terminate(kWaitMs), 0);
  std::remove(valuesPath.c_str());
}

TEST(ProgramTest, RefusesABadValuesFile) {
  const std::string valuesPath = ::testing::TempDir() + "slcsim_program_test_bad_values.txt";
  {
    std::ofstream values(valuesPath);
    values << "N7:0 = 1\nN99:0 = 1\n";
  }
  Program program({"--listen", kAddress, "--port", "0", "--values", valuesPath});
  EXPECT_EQ(program.Wait(kWaitMs), 1) << "a start that fails exits with 1 by itself";
  std::remove(valuesPath.c_str());
}

// The time-outs given on the command line reach the controller, each on its own: a silent
// client and one that never finishes its message, long before the defaults would close them.
TEST(ProgramTest, ClosesSilentAndUnfinishedConnectionsAfterTheGivenTimeouts) {
  constexpr char kOwnAddress[] = "127.0.52.255";
  constexpr std::uint32_t kOwnAddressValue = test_support::kHostileClientsProgramAddress;
  struct Case {
    const char* idle;
    const char* message;
    bool silentClosed;  // the unfinished one is closed by either time-out
  };
  for (const Case& c : {Case{"1", "0", true}, Case{"0", "1", false}}) {
    SCOPED_TRACE(std::string("--idle-timeout ") + c.idle + " --message-timeout " + c.message);
    Program program({"--listen", kOwnAddress, "--port", "0", "--idle-timeout", c.idle,
                     "--message-timeout", c.message});
    const std::string ready = program.Line(kWaitMs);
    const std::string prefix = std::string("slcsim: listening on ") + kOwnAddress + ":";
    ASSERT_EQ(ready.rfind(prefix, 0), 0u) << ready;
    const auto port = static_cast<std::uint16_t>(std::stoi(ready.substr(prefix.size())));

    test::TestClient silent;
    test::TestClient unfinished;
    ASSERT_TRUE(silent.Connect(kOwnAddressValue, port));
    ASSERT_TRUE(unfinished.Connect(kOwnAddressValue, port));
    const test_support::Bytes request = test_support::RegisterSession();
    ASSERT_TRUE(unfinished.Send(test_support::Bytes(request.begin(), request.begin() + 10)));
    EXPECT_TRUE(unfinished.WaitClosed(kWaitMs));
    if (c.silentClosed) {
      EXPECT_TRUE(silent.WaitClosed(kWaitMs));
    } else {
      EXPECT_FALSE(silent.Readable(500));
    }
    EXPECT_EQ(program.Terminate(kWaitMs), 0);
  }
}

TEST(ProgramTest, RefusesABadTimeout) {
  for (const char* option : {"--idle-timeout", "--message-timeout"}) {
    Program program({"--listen", kAddress, "--port", "0", option, "-1"});
    EXPECT_EQ(program.Wait(kWaitMs), 2) << option;
  }
}

}  // namespace
}  // namespace slcsim
