/*
 * Spawns a program with an empty standard input and a pipe for each output stream, collects both
 * streams, then reaps the child. One deadline covers reading and waiting together. Reading comes
 * first because a child blocked on a full pipe could not exit.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

extern char** environ;

namespace test_support {
namespace {

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Reads both descriptors until each reports end of data, or the deadline passes.
void DrainBoth(int outFd, std::string& out, int errFd, std::string& err,
               Clock::time_point deadline) {
  // Both pipes are polled together: reading one to its end first could leave the child stuck
  // writing to the other.
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* into[2] = {&out, &err};
  int open = 2;
  char buffer[4096];
  while (open > 0) {
    // A timeout or a failed poll ends the reading, and the text received so far is kept.
    if (::poll(fds, 2, RemainingMs(deadline)) <= 0) return;
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || fds[k].revents == 0) continue;
      const ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
      if (n <= 0) {
        // poll ignores a negative descriptor, so a finished stream no longer wakes the loop while
        // the other is still open.
        fds[k].fd = -1;
        --open;
      } else {
        into[k]->append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
}

// The child is checked before the clock, so one that has already ended gives its exit code even
// when reading used up the whole time. Death by a signal gives -1, the same as a kill at the
// deadline.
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

}  // namespace

ProgramRun RunProgram(const std::vector<std::string>& argv, int timeoutMs,
                      const std::filesystem::path& workingDirectory) {
  ProgramRun run;
  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return run;
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  if (!workingDirectory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
  }
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn does not search PATH, and a relative args[0] is resolved after the chdir action.
  // On failure the run keeps status -1 and empty output.
  const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  if (spawned == 0) {
    DrainBoth(out[0], run.out, err[0], run.err, deadline);
    run.status = WaitChild(pid, deadline);
  }
  ::close(out[0]);
  ::close(err[0]);
  return run;
}

}  // namespace test_support
