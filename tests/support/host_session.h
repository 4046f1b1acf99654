// A host process of our own, run as a real host is installed: the test host program (and, on
// Windows, quintrel.dll) copied into a directory of its own, the fixture files beside it, the
// process started from another working directory. Commands of the test host's language go to
// its standard input one line at a time and each answer is read back with a bounded wait, so
// that a test can change a controller between two calls of the driver.
//
// HostSession is what every suite uses; NativeHostSession runs the Linux test host with the
// built libquintrel.so, WineHostSession (tests/windows) the Windows test host under Wine.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fields.h"
#include "support/temp_dir.h"

namespace test_support {

inline constexpr int kHostAnswerWaitMs = 30000;

// One command's output: every line, and the first line's key=value words.
struct Reply {
  std::vector<std::string> lines;
  Fields fields;
  std::chrono::milliseconds elapsed{0};  // until the first line arrived
  bool complete = false;                 // false when the host did not answer within the wait
};

struct HostExit {
  bool exited = false;  // false when the host had to be killed
  int status = -1;
  std::string errorOutput;
};

class HostSession {
 public:
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;
  virtual ~HostSession();

  // Where the host program is and where the driver looks for its files.
  const std::filesystem::path& directory() const { return hostDir_.path(); }
  // Where the host process starts; the driver must not look here.
  const std::filesystem::path& workingDirectory() const { return workDir_.path(); }

  // Starts the host from directory(), or from another directory that holds the host program
  // (and its library, where the platform keeps them together); false when it cannot start.
  bool Start() { return StartIn(directory()); }
  bool StartIn(const std::filesystem::path& exeDirectory);

  // Runs one command and collects its output.
  Reply Command(const std::string& line, int timeoutMs = kHostAnswerWaitMs);
  // The fields of the first line of Command(line), empty when there was none.
  Fields Call(const std::string& line, int timeoutMs = kHostAnswerWaitMs) {
    return Command(line, timeoutMs).fields;
  }
  // Ends the input, waits at most timeoutMs for the host to exit (then kills it).
  HostExit Finish(int timeoutMs = kHostAnswerWaitMs);
  // Why the last command got no answer, or the host did not start.
  const std::string& error() const { return error_; }

  // What the host process wrote to standard error so far.
  std::string ErrorOutput() const;
  // The messages the driver gave the host's operator, one per message: on Linux its standard
  // error, under Windows its debugger output.
  virtual std::vector<std::string> DriverMessages() const = 0;

  // The host process seen from outside, from /proc.
  int OpenDescriptors() const;
  int Threads() const;
  long ResidentKilobytes() const;

 protected:
  HostSession() = default;
  // Starts the program with input and output as its standard input and output and errorPath
  // as its standard error, in workingDirectory(); the process id, or -1.
  virtual pid_t Launch(const std::filesystem::path& exeDirectory, int input, int output,
                       const std::string& errorPath) = 0;
  const std::filesystem::path& logDirectory() const { return logDir_.path(); }

 private:
  bool ReadLine(std::string& line, std::chrono::steady_clock::time_point deadline);

  TempDir hostDir_;
  TempDir workDir_;
  TempDir logDir_;
  pid_t pid_ = -1;
  int toHost_ = -1;
  int fromHost_ = -1;
  std::string pending_;
  std::string error_;
};

// The Linux test host loading the libquintrel.so of this build.
class NativeHostSession : public HostSession {
 public:
  NativeHostSession();
  std::vector<std::string> DriverMessages() const override;

 private:
  pid_t Launch(const std::filesystem::path& exeDirectory, int input, int output,
               const std::string& errorPath) override;
};

}  // namespace test_support
