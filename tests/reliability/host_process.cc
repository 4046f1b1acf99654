#include "host_process.h"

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
#include <sstream>
#include <stdexcept>
#include <thread>

#include "bytes/byte_order.h"
#include "table_file/plc_table_file.h"

extern char** environ;

namespace reliability {
namespace {

// A sentinel command after each real one: its answer marks the end of the real one's output.
constexpr const char* kSentinel = "check 255.255.255.255.255";
constexpr const char* kSentinelAnswer = "check result=0 channel=255.255.255.255.255";
constexpr const char* kMediaSignature = "EIP_RockwellAutomation_MediaLibrary_1.0";

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

Fields ParseFields(const std::string& line) {
  Fields fields;
  std::istringstream words(line);
  std::string word;
  words >> word;
  fields["command"] = word;
  while (words >> word) {
    const std::size_t equals = word.find('=');
    if (equals != std::string::npos) fields[word.substr(0, equals)] = word.substr(equals + 1);
  }
  return fields;
}

long ProcStatusValue(pid_t pid, const std::string& key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(key + ":", 0) == 0) return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
  }
  return -1;
}

}  // namespace

std::vector<std::uint8_t> TableFile(const std::vector<TableEntry>& entries) {
  std::vector<std::uint8_t> image(entries.size() * quintrel::plc_record::kSize);
  std::uint8_t* out = image.data();
  for (const TableEntry& entry : entries) {
    quintrel::PutU8(out + quintrel::plc_record::kDeviceOffset, entry.device);
    quintrel::PutU32(out + quintrel::plc_record::kAddressOffset, entry.ipAddress);
    quintrel::PutU8(out + quintrel::plc_record::kTypeOffset, entry.type);
    out += quintrel::plc_record::kSize;
  }
  return image;
}

std::string ChannelText(int device, int fileType, int fileNumber, int element, int subElement) {
  return std::to_string(device) + "." + std::to_string(fileType) + "." +
         std::to_string(fileNumber) + "." + std::to_string(element) + "." +
         std::to_string(subElement);
}

HostProcess::HostProcess(const std::vector<std::uint8_t>& tableFile) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "quintrel-reliability-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  directory_ = pattern;
  const std::filesystem::path host = directory_ / "quintrel-testhost";
  std::filesystem::copy_file(QUINTREL_TESTHOST_PATH, host);
  WriteBytes(directory_ / quintrel::kPlcTableFileName, std::string(tableFile.begin(), tableFile.end()));
  WriteBytes(directory_ / "Media1.dll", std::string("MZ") + kMediaSignature);

  int input[2], output[2];
  if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  const std::string errorPath = (directory_ / "host.err").string();
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The host must hold no descriptor of ours: an inherited simulator socket would keep a
  // connection alive that the simulator closed, and would skew the host's descriptor count.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  const std::string hostPath = host.string();
  std::string libraryPath = QUINTREL_LIBRARY_PATH;
  char* argv[] = {const_cast<char*>(hostPath.c_str()), libraryPath.data(), nullptr};
  const int spawned = ::posix_spawn(&pid_, hostPath.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  ::close(output[1]);
  toHost_ = input[1];
  fromHost_ = output[0];
  if (spawned != 0) {
    pid_ = -1;
    throw std::runtime_error(std::string("cannot start the test host: ") + std::strerror(spawned));
  }
}

HostProcess::~HostProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (toHost_ >= 0) ::close(toHost_);
  if (fromHost_ >= 0) ::close(fromHost_);
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

std::string HostProcess::ReadLine(std::chrono::steady_clock::time_point deadline, bool& ok) {
  for (;;) {
    const std::size_t newline = pending_.find('\n');
    if (newline != std::string::npos) {
      std::string line = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      ok = true;
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd entry{fromHost_, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[4096];
    const ssize_t got = ::read(fromHost_, buffer, sizeof buffer);
    if (got <= 0) break;
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
  ok = false;
  return {};
}

Reply HostProcess::Command(const std::string& line, int timeoutMs) {
  Reply reply;
  const auto start = std::chrono::steady_clock::now();
  const std::string text = line + "\n" + kSentinel + "\n";
  if (::write(toHost_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return reply;
  const auto deadline = start + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    bool ok = false;
    std::string got = ReadLine(deadline, ok);
    if (!ok) return reply;
    if (got == kSentinelAnswer) break;
    // The real command's output ends where the sentinel's begins; time only the real one.
    if (reply.lines.empty()) {
      reply.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - start);
    }
    reply.lines.push_back(got);
  }
  if (!reply.lines.empty()) reply.fields = ParseFields(reply.lines.front());
  reply.complete = true;
  return reply;
}

int HostProcess::OpenDescriptors() const {
  int count = 0;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    ++count;
  }
  return error ? -1 : count;
}

int HostProcess::Threads() const { return static_cast<int>(ProcStatusValue(pid_, "Threads")); }

long HostProcess::ResidentKilobytes() const { return ProcStatusValue(pid_, "VmRSS"); }

HostExit HostProcess::Finish(int timeoutMs) {
  HostExit result;
  if (toHost_ >= 0) {
    ::close(toHost_);
    toHost_ = -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  while (pid_ > 0) {
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      result.exited = WIFEXITED(status);
      result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
      pid_ = -1;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream in(directory_ / "host.err");
  std::ostringstream text;
  text << in.rdbuf();
  result.errorOutput = text.str();
  return result;
}

}  // namespace reliability
