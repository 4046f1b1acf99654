// HostProcess runs the test host as a real host process: copied into a directory of its own with
// a device table and a media library beside it, loading the built driver library by its path,
// and fed one command at a time over a pipe, so that a test can change a simulated controller's
// behaviour between two calls of the driver's entry points and watch the process from outside:
// its open descriptors, threads and resident memory, and at the end its exit status and what it
// wrote to standard error (where the sanitizers report leaks). Every wait is bounded.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace reliability {

using Fields = std::map<std::string, std::string>;

// One command's output: its first line's key=value words and every line.
struct Reply {
  std::vector<std::string> lines;
  Fields fields;
  std::chrono::milliseconds elapsed{0};
  bool complete = false;  // false when the host did not answer within the wait
};

struct HostExit {
  bool exited = false;  // false when the host had to be killed
  int status = -1;
  std::string errorOutput;
};

class HostProcess {
 public:
  // tableFile: the bytes of the device table file beside the host.
  explicit HostProcess(const std::vector<std::uint8_t>& tableFile);
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;
  ~HostProcess();

  // Runs one command of the test host's language and collects its output.
  Reply Command(const std::string& line, int timeoutMs = 60000);

  int OpenDescriptors() const;
  int Threads() const;
  long ResidentKilobytes() const;

  // Ends the host: closes its input and waits for it to exit (killing it after timeoutMs).
  HostExit Finish(int timeoutMs = 60000);

 private:
  std::string ReadLine(std::chrono::steady_clock::time_point deadline, bool& ok);

  std::filesystem::path directory_;
  pid_t pid_ = -1;
  int toHost_ = -1;
  int fromHost_ = -1;
  std::string pending_;
};

// A device table file image: one record per device.
struct TableEntry {
  std::uint8_t device;
  std::uint32_t ipAddress;
  std::uint8_t type;
};
std::vector<std::uint8_t> TableFile(const std::vector<TableEntry>& entries);

// "D.T.N.E.S" as the test host writes a channel.
std::string ChannelText(int device, int fileType, int fileNumber, int element, int subElement);

}  // namespace reliability
