/*
 * Runs a test host as a child process and talks to it over two pipes, one per direction, while its
 * standard error goes to a log file. StartIn makes the pipes and leaves the spawning to the
 * virtual Launch. Command then writes a line followed by the marker command, and ReadLine hands
 * back lines from pending_ until the marker's answer appears. Finish closes the input, reaps the
 * process and sets pid_ to -1, after which Command refuses to run and the /proc readings have no
 * process to look at.
 */
#include "support/host_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

extern char** environ;

namespace test_support {
namespace {

using Clock = std::chrono::steady_clock;

// A command that changes nothing in the driver and prints one known line: sent after every
// command, its answer marks where that command's output ends.
constexpr const char* kMarkerCommand = "check 255.255.255.255.255";
constexpr const char* kMarkerLine = "check result=0 channel=255.255.255.255.255";

// Rounds down to whole milliseconds and stops at 0, because poll takes a negative timeout as a
// wait without end. With 0.4 ms left, or 3 s too late, the result is 0 and poll looks just once.
int MillisecondsLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Finds the line that starts with the key and a colon and reads the number behind it; for VmRSS,
// strtol skips the blanks and stops before the unit. A process that is gone or a key that is not
// listed gives -1.
long ProcStatusValue(pid_t pid, const std::string& key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(key + ":", 0) == 0) return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
  }
  return -1;
}

}  // namespace

HostSession::~HostSession() {
  // A host whose input ends closes the driver and exits, as a host does; one that hangs is killed.
  if (pid_ > 0) Finish(10000);
  if (toHost_ >= 0) ::close(toHost_);
  if (fromHost_ >= 0) ::close(fromHost_);
}

bool HostSession::StartIn(const std::filesystem::path& exeDirectory) {
  // A host that has already ended must fail the next command, not kill the test.
  ::signal(SIGPIPE, SIG_IGN);
  int input[2], output[2];
  if (::pipe2(input, O_CLOEXEC) != 0) {
    error_ = "pipe failed";
    return false;
  }
  if (::pipe2(output, O_CLOEXEC) != 0) {
    ::close(input[0]);
    ::close(input[1]);
    error_ = "pipe failed";
    return false;
  }
  pid_ = Launch(exeDirectory, input[0], output[1], (logDir_.path() / "host.err").string());
  ::close(input[0]);
  ::close(output[1]);
  // The child's pipe ends must be closed on our side by now: with output[1] still open here,
  // reading fromHost_ would not report end of data when the host ends.
  toHost_ = input[1];
  fromHost_ = output[0];
  if (pid_ < 0) {
    error_ = "cannot start the host in " + exeDirectory.string();
    return false;
  }
  return true;
}

// Bytes behind the first newline stay in pending_ for the next call, so one read can serve several
// lines, and a line split over two reads is joined before it is returned.
bool HostSession::ReadLine(std::string& line, Clock::time_point deadline) {
  for (;;) {
    const std::size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      // Lets a host that ends its lines with CR LF match kMarkerLine, which is compared as a
      // whole.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    if (fromHost_ < 0) return false;
    pollfd entry{fromHost_, POLLIN, 0};
    const int ready = ::poll(&entry, 1, MillisecondsLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      error_ = "no answer in time";
      return false;
    }
    char buffer[4096];
    const ssize_t got = ::read(fromHost_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      error_ = "the host ended";
      return false;
    }
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

Reply HostSession::Command(const std::string& line, int timeoutMs) {
  Reply reply;
  if (toHost_ < 0 || pid_ < 0) {
    error_ = "the host is not running";
    return reply;
  }
  const auto start = Clock::now();
  const std::string text = line + "\n" + kMarkerCommand + "\n";
  if (::write(toHost_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    error_ = "cannot write to the host";
    return reply;
  }
  const auto deadline = start + std::chrono::milliseconds(timeoutMs);
  for (std::string answer;;) {
    // Lines collected so far are dropped, so a reply that is not complete has no lines or fields
    // either; error_ tells why.
    if (!ReadLine(answer, deadline)) return Reply{};
    if (answer == kMarkerLine) break;
    // The command's output ends where the marker's begins; time only the command.
    if (reply.lines.empty()) {
      reply.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    }
    reply.lines.push_back(answer);
  }
  // A command that prints nothing still gives a complete reply, with empty fields and elapsed at
  // 0.
  if (!reply.lines.empty()) reply.fields = ParseFields(reply.lines.front());
  reply.complete = true;
  return reply;
}

// Closing the input is what tells the host to end, so it comes before the wait. A second call
// finds pid_ at -1, skips the wait and returns exited false and status -1, with the error output
// read again.
HostExit HostSession::Finish(int timeoutMs) {
  HostExit result;
  if (toHost_ >= 0) {
    ::close(toHost_);
    toHost_ = -1;
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  while (pid_ > 0) {
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      result.exited = WIFEXITED(status);
      // An exit code is kept as it is and a signal is negated: exit(3) gives 3, SIGSEGV gives -11.
      // A host killed below keeps the default -1.
      result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
      pid_ = -1;
      break;
    }
    if ((done < 0 && errno != EINTR) || Clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  result.errorOutput = ErrorOutput();
  return result;
}

std::string HostSession::ErrorOutput() const { return ReadFile(logDir_.path() / "host.err"); }

// Counts the entries of the process's fd directory. The error_code forms do not throw, so a host
// that is gone gives -1 rather than an exception.
int HostSession::OpenDescriptors() const {
  int count = 0;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    ++count;
  }
  return error ? -1 : count;
}

int HostSession::Threads() const { return static_cast<int>(ProcStatusValue(pid_, "Threads")); }

long HostSession::ResidentKilobytes() const { return ProcStatusValue(pid_, "VmRSS"); }

NativeHostSession::NativeHostSession() {
  std::filesystem::copy_file(QUINTREL_TESTHOST_PATH, directory() / "quintrel-testhost");
}

// Standard error has no borders between messages, so all its text becomes one element, newlines
// included; no text gives an empty list.
std::vector<std::string> NativeHostSession::DriverMessages() const {
  const std::string text = ErrorOutput();
  if (text.empty()) return {};
  return {text};
}

pid_t NativeHostSession::Launch(const std::filesystem::path& exeDirectory, int input, int output,
                                const std::string& errorPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The host must hold no descriptor of ours: an inherited simulator socket would keep a
  // connection alive that the simulator closed, and would skew the host's descriptor count.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  posix_spawn_file_actions_addchdir_np(&actions, workingDirectory().c_str());
  // The program is executed after the chdir action, so a relative exeDirectory would be looked up
  // from workingDirectory().
  const std::string host = (exeDirectory / "quintrel-testhost").string();
  std::string library = QUINTREL_LIBRARY_PATH;
  char* argv[] = {const_cast<char*>(host.c_str()), library.data(), nullptr};
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, host.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

}  // namespace test_support
