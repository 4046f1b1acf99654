/*
 * Runs a child program over two pipes and talks to it in single lines. Start spawns it and waits
 * for a line that begins with "ready"; after that, each RunSlice writes one command and turns the
 * one-line answer into a rate. Both read through ReadLine, which keeps bytes past the newline in
 * pending_ for the next call. Once the child is spawned, a failure puts its reason in error_ and
 * ends the child through Stop.
 */
#include "peer_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <sstream>

#include "child_process.h"

extern char** environ;

namespace quintrel::bench {
namespace {

// An interpreter's start, its connect and its first read, on a loaded machine.
constexpr int kStartTimeoutMs = 20000;
// Beyond its slice, what a peer may take to finish its last transaction and answer.
constexpr int kSliceGraceMs = 5000;
constexpr int kStopTimeoutMs = 3000;

}  // namespace

PeerProcess::~PeerProcess() { Stop(); }

bool PeerProcess::Start(const std::vector<std::string>& argv) {
  Stop();
  error_.clear();
  if (argv.empty()) return error_ = "no program", false;
  int input[2];
  int output[2];
  // Close-on-exec keeps the original pipe ends out of the child; only the copies made by the dup2
  // actions below survive as its stdin and stdout. Otherwise the child would hold the write end of
  // its own stdin and never see end of file there.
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
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // The program is looked up on PATH, as a shell would find the interpreter.
  const int spawned = ::posix_spawnp(&pid_, argv[0].c_str(), &actions, nullptr, args.data(),
                                     environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  ::close(output[1]);
  // Both parent ends are stored before the spawn result is checked, so the Stop on the failure
  // path is handed them.
  toChild_ = input[1];
  fromChild_ = output[0];
  if (spawned != 0) {
    pid_ = -1;
    Stop();
    return error_ = "cannot start " + argv[0], false;
  }
  std::string line;
  if (!ReadLine(kStartTimeoutMs, line)) {
    Stop();
    return error_ = "not ready within " + std::to_string(kStartTimeoutMs / 1000) + " s", false;
  }
  if (line.rfind("ready", 0) != 0) {
    Stop();
    return error_ = line, false;
  }
  // "ready 42" gives "42"; a bare "ready" gives an empty value.
  readyValue_ = line.size() > 6 ? line.substr(6) : "";
  return true;
}

double PeerProcess::RunSlice(int ms) {
  if (pid_ <= 0) return 0;
  const std::string command = "run " + std::to_string(ms) + "\n";
  std::string line;
  if (::write(toChild_, command.data(), command.size()) !=
          static_cast<ssize_t>(command.size()) ||
      !ReadLine(ms + kSliceGraceMs, line)) {
    error_ = "stopped answering";
    Stop();
    return 0;
  }
  std::istringstream words(line);
  std::string done;
  double transactions = 0;
  double seconds = 0;
  // "done 1200 0.5" yields 2400 per second. Refusing seconds of zero or less also protects the
  // division.
  if (!(words >> done >> transactions >> seconds) || done != "done" || seconds <= 0) {
    error_ = line;
    Stop();
    return 0;
  }
  return transactions / seconds;
}

bool PeerProcess::ReadLine(int timeoutMs, std::string& line) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // The buffer is searched before reading, since one chunk may have brought several lines.
    if (const std::size_t end = pending_.find('\n'); end != std::string::npos) {
      line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return false;
    pollfd entry{fromChild_, POLLIN, 0};
    // A time-out or an interrupted poll goes round again, and the deadline check above ends the
    // loop.
    if (::poll(&entry, 1, static_cast<int>(left)) <= 0) continue;
    char chunk[512];
    const ssize_t got = ::read(fromChild_, chunk, sizeof chunk);
    if (got <= 0) return false;
    pending_.append(chunk, static_cast<std::size_t>(got));
  }
}

// error_ is left alone, so the reason for a failure outlives the stop. Clearing pending_ keeps a
// half-read line from being taken for the next child's ready line.
void PeerProcess::Stop() {
  EndChild(pid_, toChild_, kStopTimeoutMs);
  if (fromChild_ >= 0) ::close(fromChild_);
  fromChild_ = -1;
  pending_.clear();
}

}  // namespace quintrel::bench
