/*
 * Starts child programs with their standard streams redirected and collects what they write.
 * RunProgram takes a program from start to exit, while HostProcess keeps one child alive and
 * trades command and answer lines with it; both go through Spawn and WaitChild. A call to
 * HostProcess::Call passes through Run, which writes the command and then takes lines from
 * ReadLine until the sentinel's answer. Bytes read past a line stay in pending_ for the next
 * ReadLine, and a failure on this path leaves its reason in error_.
 */
#include "host_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace e2e {
namespace {

// Check_yyy has no effect at all, so its answer marks the end of the previous command's lines.
constexpr const char* kSentinelCommand = "check 0.0.0.0.0";
constexpr const char* kSentinelAnswer = "check result=0 channel=0.0.0.0.0";
constexpr int kAnswerTimeoutMs = 30000;

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as "wait forever"; a passed deadline thus
// becomes a plain check.
int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Reads both descriptors until each reports end of data, or the deadline passes.
void DrainBoth(int outFd, std::string& out, int errFd, std::string& err,
               Clock::time_point deadline) {
  // Both pipes are served in one loop: a child blocked on a full error pipe would never finish its
  // output if the two were read in turn.
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* into[2] = {&out, &err};
  int open = 2;
  char buffer[4096];
  while (open > 0) {
    if (::poll(fds, 2, RemainingMs(deadline)) <= 0) return;
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || fds[k].revents == 0) continue;
      const ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
      if (n <= 0) {
        // poll ignores entries with a negative descriptor, so a finished stream stops waking the
        // loop while the other is still read. The descriptor itself stays the caller's to close.
        fds[k].fd = -1;
        --open;
      } else {
        into[k]->append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
}

// Checks every 10 ms for the child's exit. Past the deadline the child is killed and then reaped,
// so no zombie stays behind; -1 stands for that case and for a child ended by a signal.
int WaitChild(pid_t pid, Clock::time_point deadline) {
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    ::usleep(10000);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A negative in leaves standard input inherited. The dup2 copies lack the close-on-exec flag, so
// they survive into the program while the callers' O_CLOEXEC originals do not. The caller still
// owns in, out and err afterwards.
pid_t Spawn(const std::vector<std::string>& argv, int in, int out, int err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
  std::vector<char*> args;
  // The pointers borrow argv's strings, which outlive the spawn call; the closing nullptr ends the
  // list.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

}  // namespace

// Splits at the first '=' only: "set result=0 note=a=b" gives "" -> "set", "result" -> "0" and
// "note" -> "a=b". A later duplicate key overwrites the earlier one, and an empty line gives an
// empty map.
Answer ParseAnswer(const std::string& line) {
  Answer answer;
  std::istringstream words(line);
  std::string word;
  if (words >> word) answer[""] = word;
  while (words >> word) {
    const std::size_t equals = word.find('=');
    if (equals == std::string::npos) {
      answer[word] = "";
    } else {
      answer[word.substr(0, equals)] = word.substr(equals + 1);
    }
  }
  return answer;
}

TempDirectory::TempDirectory() {
  // A writable array, since mkdtemp replaces the X characters in place.
  char pattern[] = "/tmp/quintrel-test-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDirectory::~TempDirectory() {
  std::error_code ignored;
  // The error_code overload reports failure without throwing, which a destructor must not do.
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDirectory::CopyProgram(const std::string& source) const {
  const std::string target = path_ + "/" + std::filesystem::path(source).filename().string();
  std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
  return target;
}

void TempDirectory::WriteFile(const std::string& name, const std::string& bytes) const {
  std::ofstream out(path_ + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + name);
}

void TempDirectory::WriteDriverFiles(const quintrel::PlcInfoMap& table) const {
  const std::vector<std::uint8_t> image = quintrel::EncodePlcTable(table);
  WriteFile(quintrel::kPlcTableFileName, std::string(image.begin(), image.end()));
  // The literal is split after \x90 because a hex escape takes every hex digit that follows, and
  // the E would be one.
  WriteFile("Media1.dll", std::string("MZ\x90") + "EIP_RockwellAutomation_MediaLibrary_1.0" + "\n");
}

ProgramRun RunProgram(const std::vector<std::string>& argv, int timeoutMs) {
  ProgramRun run;
  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return run;
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return run;
  }
  const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  // The parent's write ends are closed right after this; while it held one, DrainBoth would not
  // see end of data even after the child had exited.
  const pid_t pid = Spawn(argv, devNull, out[1], err[1]);
  ::close(devNull);
  ::close(out[1]);
  ::close(err[1]);
  // One deadline covers both draining and waiting, so time spent on output is taken from the wait
  // for exit.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  if (pid > 0) {
    DrainBoth(out[0], run.out, err[0], run.err, deadline);
    run.status = WaitChild(pid, deadline);
  }
  ::close(out[0]);
  ::close(err[0]);
  return run;
}

HostProcess::HostProcess(const TempDirectory& directory) {
  const std::string host = directory.CopyProgram(QUINTREL_TEST_HOST);
  int in[2];
  int out[2];
  // Close-on-exec also keeps toHost_ out of children spawned later; a copy held there would keep
  // the host's input open after the destructor closes it.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    error_ = "pipe failed";
    return;
  }
  // Error output goes to a file, so it neither mixes with the answers nor needs draining; the
  // answer pipe is the fallback when the file cannot be opened.
  const int err = ::open((directory.path() + "/host.err").c_str(),
                         O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  pid_ = Spawn({host, QUINTREL_DRIVER_LIBRARY}, in[0], out[1], err >= 0 ? err : out[1]);
  if (err >= 0) ::close(err);
  ::close(in[0]);
  ::close(out[1]);
  toHost_ = in[1];
  fromHost_ = out[0];
  if (pid_ < 0) error_ = "cannot start " + host;
  // A host that died must not kill the test with SIGPIPE on the next write.
  ::signal(SIGPIPE, SIG_IGN);
}

HostProcess::~HostProcess() {
  // Closed first so the host sees end of input before the wait of up to 10 s; fromHost_ stays open
  // until the child is gone.
  if (toHost_ >= 0) ::close(toHost_);
  if (pid_ > 0) WaitChild(pid_, Clock::now() + std::chrono::seconds(10));
  if (fromHost_ >= 0) ::close(fromHost_);
}

bool HostProcess::ReadLine(std::string& line, int timeoutMs) {
  // The deadline is fixed once for the whole line, so data arriving in small pieces cannot extend
  // it.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const std::size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return true;
    }
    pollfd p{fromHost_, POLLIN, 0};
    if (::poll(&p, 1, RemainingMs(deadline)) <= 0) {
      error_ = "no answer in time";
      return false;
    }
    char buffer[4096];
    const ssize_t n = ::read(fromHost_, buffer, sizeof buffer);
    if (n <= 0) {
      error_ = "the host ended";
      return false;
    }
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

std::vector<std::string> HostProcess::Run(const std::string& command) {
  std::vector<std::string> lines;
  if (pid_ < 0) return lines;
  // Command and sentinel travel together, so Run needs no advance knowledge of how many lines an
  // answer has. A command without output yields an empty list.
  const std::string text = command + "\n" + kSentinelCommand + "\n";
  if (::write(toHost_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    error_ = "cannot write to the host";
    return {};
  }
  for (std::string line;;) {
    // Each line gets the full timeout anew. On failure the lines gathered so far are dropped, so a
    // partial answer is not taken for a whole one.
    if (!ReadLine(line, kAnswerTimeoutMs)) return {};
    if (line == kSentinelAnswer) return lines;
    lines.push_back(line);
  }
}

Answer HostProcess::Call(const std::string& command) {
  const std::vector<std::string> lines = Run(command);
  // An empty map stands for failure, so a caller's at("result") throws instead of reading a
  // made-up value.
  return lines.empty() ? Answer{} : ParseAnswer(lines.front());
}

}  // namespace e2e
