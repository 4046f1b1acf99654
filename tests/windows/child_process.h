// Starting a program as a child with its own environment and working directory, and waiting for
// it with a deadline, for the tests that run Windows programs under Wine beside an X server.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace windows_tests {

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Kills the child if it is still running.
  ~ChildProcess();

  // argv[0] is the program's path. The child's standard output goes to outPath (or nowhere when
  // empty), its standard error to errPath likewise; environment replaces the parent's.
  bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
             const std::filesystem::path& workingDirectory, const std::string& outPath = {},
             const std::string& errPath = {});
  // The exit status, or -1 when the child did not end within timeoutMs (it keeps running).
  int Wait(int timeoutMs);
  void Kill();
  bool Running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

struct RunResult {
  int status = -1;  // -1 when the program had to be killed
  std::string out;
};

// Runs a program to its end (killing it after timeoutMs) and gives its standard output.
RunResult RunToEnd(const std::vector<std::string>& argv,
                   const std::vector<std::string>& environment,
                   const std::filesystem::path& workingDirectory, int timeoutMs);

}  // namespace windows_tests
