/*
 * Runs the simulated controllers in a child process, so that their processor time can be read
 * apart from the caller's. Start spawns the program with its farm arguments and reads its output
 * until it reports ready, collecting the addresses and the instance count on the way. The output
 * pipe serves only this handshake and is closed after it, while the input pipe stays open until
 * Stop. CpuSeconds needs a running child and reads its figures from /proc.
 */
#include "simulator_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "child_process.h"

extern char** environ;

namespace quintrel::bench {
namespace {

constexpr int kStartTimeoutMs = 10000;
constexpr int kStopTimeoutMs = 5000;

// Reads lines from fd until "ready", "failed" or the time-out; every "address A.B.C.D" line
// adds to addresses.
bool ReadUntilReady(int fd, std::vector<std::uint32_t>& addresses, std::size_t& instances,
                    std::string& error) {
  // One deadline covers the whole handshake, so a child that keeps printing lines cannot extend
  // it.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  std::string pending;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) {
      error = "the simulator process did not get ready in time";
      return false;
    }
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(left)) <= 0) continue;
    char chunk[4096];
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    // Zero is end of file: the child closed its output or exited without saying ready.
    if (got <= 0) {
      error = "the simulator process ended before it was ready";
      return false;
    }
    pending.append(chunk, static_cast<std::size_t>(got));
    std::size_t end;
    // One read may hold several lines or only part of one; an unfinished tail waits in pending for
    // the next chunk.
    while ((end = pending.find('\n')) != std::string::npos) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (line == "ready") return true;
      if (line.rfind("failed", 0) == 0) {
        error = "the simulator process: " + line;
        return false;
      }
      if (line.rfind("address ", 0) == 0) {
        in_addr address{};
        if (::inet_pton(AF_INET, line.substr(8).c_str(), &address) == 1) {
          addresses.push_back(ntohl(address.s_addr));
        }
      } else if (line.rfind("instances ", 0) == 0) {
        instances = std::stoul(line.substr(10));
      }
    }
  }
}

}  // namespace

SimulatorProcess::~SimulatorProcess() { Stop(); }

bool SimulatorProcess::Start(const std::string& program, std::size_t deviceCount,
                             std::size_t instanceCount, const std::string& addresses) {
  // Besides ending an earlier child, this empties addresses_, to which ReadUntilReady only
  // appends; old entries would otherwise count towards deviceCount.
  Stop();
  int input[2];
  int output[2];
  if (::pipe2(input, O_CLOEXEC) != 0) return error_ = "pipe failed", false;
  if (::pipe2(output, O_CLOEXEC) != 0) {
    ::close(input[0]);
    ::close(input[1]);
    return error_ = "pipe failed", false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  const std::string devices = std::to_string(deviceCount);
  const std::string instances = std::to_string(instanceCount);
  // The array borrows its pointers from the strings, so devices and instances must be named
  // variables that live past the spawn call.
  const char* argv[] = {program.c_str(),    "--serve-farm", devices.c_str(), "--sim-instances",
                        instances.c_str(),  "--addresses",  addresses.c_str(), nullptr};
  const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr,
                                    const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  ::close(output[1]);
  toChild_ = input[1];
  if (spawned != 0) {
    // The pid is unspecified after a failed spawn, so it is reset before Stop passes it on.
    pid_ = -1;
    ::close(output[0]);
    Stop();
    return error_ = "cannot start " + program, false;
  }
  const bool ready = ReadUntilReady(output[0], addresses_, instances_, error_);
  ::close(output[0]);
  // Ready alone is not enough: a child that reports 9 addresses when 10 were asked for is stopped
  // again. When it was not ready, error_ already holds the reason.
  if (!ready || addresses_.size() < deviceCount) {
    if (ready) error_ = "the simulator process bound too few addresses";
    Stop();
    return false;
  }
  return true;
}

void SimulatorProcess::Stop() {
  EndChild(pid_, toChild_, kStopTimeoutMs);
  addresses_.clear();
  instances_ = 0;
}

// The total covers user and system time since the child started, so the cost of an interval is the
// difference between two calls. Without a child or a readable stat file it is 0.
double SimulatorProcess::CpuSeconds() const {
  if (pid_ <= 0) return 0;
  std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name may hold spaces; the fields that follow start after its closing bracket.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  // Skipping the bracket and the space makes the first word field 3: "812 (sim) S 1" leaves "S 1".
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  // Fields 3 on; utime and stime are fields 14 and 15.
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index == 14 || index == 15) ticks += std::stod(field);
  }
  // With 100 ticks per second, 250 user and 50 system ticks make 3 seconds.
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace quintrel::bench
