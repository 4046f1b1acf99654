// Runs the Windows test host under Wine the way a host is installed on Windows: the host program
// and quintrel.dll copied into a directory of their own, the fixture files beside them, the
// process started from another working directory. Commands go to the host's standard input one
// line at a time, so a test can act on the simulator between two calls of the driver. What the
// driver wrote to the debugger output is read back from Wine's debugstr channel.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "test_files.h"

namespace windows_tests {

// The key=value words of one output line of the test host, after its command word.
using Fields = std::map<std::string, std::string>;
Fields ParseFields(const std::string& line);

// The texts passed to OutputDebugStringA, in order, as Wine's debugstr channel shows them on
// standard error (each with its escapes undone); other lines are ignored.
std::vector<std::string> DebugStrings(const std::string& wineStderr);

// The environment every Wine process of the tests gets: the test prefix, quiet channels but the
// debugger output, no prompts to install add-ons.
std::vector<std::string> WineEnvironment();

class WineHost {
 public:
  WineHost();
  WineHost(const WineHost&) = delete;
  WineHost& operator=(const WineHost&) = delete;
  ~WineHost();

  const std::filesystem::path& directory() const { return hostDir_.path(); }
  const std::filesystem::path& workingDirectory() const { return workDir_.path(); }

  // Starts the host from directory(), or from another directory that holds the host program and
  // the library; false when Wine cannot be started.
  bool Start() { return StartIn(directory()); }
  bool StartIn(const std::filesystem::path& exeDirectory);
  // Runs one command and returns its output lines (record lines included), without line ends.
  // Empty when the host did not answer within timeoutMs or has ended.
  std::vector<std::string> Command(const std::string& line, int timeoutMs = 30000);
  // The fields of the first line of Command(line), empty when there was none.
  Fields Call(const std::string& line, int timeoutMs = 30000);
  // Ends the input, waits at most timeoutMs for the host to exit (then kills it) and returns its
  // exit status, or -1 when it had to be killed.
  int Finish(int timeoutMs = 30000);
  // Everything the Wine process wrote to standard error so far.
  std::string ErrorOutput() const;

 private:
  bool ReadLine(std::string& line, int timeoutMs);

  testing_files::TempDir hostDir_;
  testing_files::TempDir workDir_;
  testing_files::TempDir logDir_;
  pid_t pid_ = -1;
  int toHost_ = -1;
  int fromHost_ = -1;
  std::string pending_;
};

}  // namespace windows_tests
