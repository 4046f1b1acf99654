/*
 * Forks and runs one child at a time, then reaps it by polling or by force. A positive pid_ stands
 * for a child not yet reaped: Start sets it, and Wait or Kill puts it back to -1, which permits
 * another Start. RunToEnd joins these calls, with the output going through a temporary file.
 */
#include "windows/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "support/temp_dir.h"

namespace windows_tests {

ChildProcess::~ChildProcess() { Kill(); }

bool ChildProcess::Start(const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment,
                         const std::filesystem::path& workingDirectory, const std::string& outPath,
                         const std::string& errPath) {
  if (argv.empty() || pid_ > 0) return false;
  // Everything the child needs is prepared before fork: after it, only async-signal-safe calls.
  std::vector<std::string> args = argv, env = environment;
  // These pointers refer into args and env, which must stay unchanged until execve.
  std::vector<char*> argp, envp;
  for (std::string& arg : args) argp.push_back(arg.data());
  argp.push_back(nullptr);
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const std::string directory = workingDirectory.string();
  const std::string out = outPath.empty() ? "/dev/null" : outPath;
  const std::string err = errPath.empty() ? "/dev/null" : errPath;

  pid_ = ::fork();
  if (pid_ == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // _exit leaves the exit handlers and stdio buffers inherited from the parent untouched. Start
    // still returns true; Wait reports 126, or 127 when execve fails.
    if (in < 0 || outFd < 0 || errFd < 0 || ::chdir(directory.c_str()) != 0) ::_exit(126);
    ::dup2(in, STDIN_FILENO);
    ::dup2(outFd, STDOUT_FILENO);
    ::dup2(errFd, STDERR_FILENO);
    ::execve(argp[0], argp.data(), envp.data());
    ::_exit(127);
  }
  return pid_ > 0;
}

int ChildProcess::Wait(int timeoutMs) {
  if (pid_ <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      // Death by a signal maps above 128, SIGKILL (9) to 137, so it never looks like the -1 of a
      // timeout.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (done < 0 && errno != EINTR) {
      pid_ = -1;
      return -1;
    }
    // Tested after waitpid, so a timeout of 0 still collects a child that has already ended.
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void ChildProcess::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

RunResult RunToEnd(const std::vector<std::string>& argv,
                   const std::vector<std::string>& environment,
                   const std::filesystem::path& workingDirectory, int timeoutMs) {
  test_support::TempDir logs;
  const std::string out = (logs.path() / "out").string();
  ChildProcess child;
  RunResult result;
  if (!child.Start(argv, environment, workingDirectory, out)) return result;
  result.status = child.Wait(timeoutMs);
  // Killing before the read means the child is no longer writing to the file.
  if (result.status < 0) child.Kill();
  result.out = test_support::ReadFile(out);
  return result;
}

}  // namespace windows_tests
