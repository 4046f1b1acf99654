/*
 * Starts the driver's test host under Wine as a child process and exchanges text lines with it
 * over two pipes. StartIn must succeed before Command or Call has anyone to talk to; Command sends
 * a line and collects the answers that ReadLine assembles, and Call turns the first answer into
 * fields. The child's error stream goes to a log file instead of a pipe, where ErrorOutput reads
 * it and DebugStrings can pick out the driver's trace. Finish closes the host's input and collects
 * its exit code, after which Command returns nothing.
 */
#include "wine_host.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

namespace windows_tests {
namespace {

using Clock = std::chrono::steady_clock;

// A command that changes nothing in the driver and prints one known line: sent after every
// command, its answer marks where that command's output ends.
constexpr const char* kMarkerCommand = "check 255.255.255.255.255";
constexpr const char* kMarkerLine = "check result=0 channel=255.255.255.255.255";

// Ends with the opening quote, so the position just past the tag is the first character of the
// escaped text.
constexpr const char* kDebugStringTag = ":debugstr:OutputDebugStringA \"";

// Never negative, because poll would take a negative timeout as waiting forever; 0 still picks up
// data that is already there.
int MillisecondsLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes the escapes of Wine's debugstr_an(): \n \r \t \\ \" and \xNN; stops at the closing quote.
std::string Unescape(const std::string& text, std::size_t start) {
  std::string out;
  for (std::size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') break;
    // A backslash that ends the text has nothing to escape and is kept as it is.
    if (c != '\\' || i + 1 == text.size()) {
      out += c;
      continue;
    }
    const char next = text[++i];
    switch (next) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'x':
        // At this point i is on the x, so both digits must lie within the text: \x41 gives 4 * 16
        // + 1 = 65, the letter A. Without two hex digits only the \x is dropped and what follows
        // is copied as ordinary text.
        if (i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
          out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
          i += 2;
        }
        break;
      default: out += next; break;
    }
  }
  return out;
}

}  // namespace

// Splits at the first equals sign of each word, so kMarkerLine gives result "0" and channel
// "255.255.255.255.255". Words without one are skipped, and a repeated name keeps its last value.
Fields ParseFields(const std::string& line) {
  std::istringstream words(line);
  std::string word;
  Fields fields;
  words >> word;  // the command word
  while (words >> word) {
    const std::size_t equals = word.find('=');
    if (equals != std::string::npos) fields[word.substr(0, equals)] = word.substr(equals + 1);
  }
  return fields;
}

// A newline inside a traced string arrives escaped, so each string fits on one line of the error
// stream and gets its real newline back here.
std::vector<std::string> DebugStrings(const std::string& wineStderr) {
  std::vector<std::string> strings;
  std::istringstream lines(wineStderr);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t tag = line.find(kDebugStringTag);
    if (tag != std::string::npos) strings.push_back(Unescape(line, tag + std::strlen(kDebugStringTag)));
  }
  return strings;
}

std::vector<std::string> WineEnvironment() {
  return {
      std::string("WINEPREFIX=") + QUINTREL_WINEPREFIX,
      "WINEARCH=win64",
      // Every channel off but the debugger output; its warn class is where Wine reports
      // OutputDebugStringA when no debugger is attached.
      "WINEDEBUG=-all,warn+debugstr",
      // No offers to download the .NET and HTML engines, which would wait for a click.
      "WINEDLLOVERRIDES=mscoree,mshtml=",
  };
}

WineHost::WineHost() {
  std::filesystem::copy_file(QUINTREL_WINDOWS_TESTHOST, hostDir_.path() / "quintrel-testhost.exe");
  std::filesystem::copy_file(QUINTREL_WINDOWS_DLL, hostDir_.path() / "quintrel.dll");
}

WineHost::~WineHost() {
  if (pid_ > 0) Finish(5000);
  if (toHost_ >= 0) ::close(toHost_);
  if (fromHost_ >= 0) ::close(fromHost_);
}

bool WineHost::StartIn(const std::filesystem::path& exeDirectory) {
  // A host that has already ended must fail the next Command, not kill the test.
  ::signal(SIGPIPE, SIG_IGN);
  int input[2], output[2];
  // Close-on-exec keeps the pipe's original ends out of the host, while the dup2 copies stay open.
  // Otherwise the host would hold the writing end of its own input and never see it end when
  // Finish closes toHost_.
  if (::pipe2(input, O_CLOEXEC) != 0) return false;
  if (::pipe2(output, O_CLOEXEC) != 0) {
    ::close(input[0]);
    ::close(input[1]);
    return false;
  }
  const std::string errPath = (logDir_.path() / "wine.err").string();
  const std::string exe = (exeDirectory / "quintrel-testhost.exe").string();
  const std::string workDir = workDir_.str();
  std::vector<std::string> environment = WineEnvironment();
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string entry(*variable);
    // The tests' own choices win; DISPLAY is dropped so that no window can appear.
    if (entry.rfind("WINE", 0) == 0 || entry.rfind("DISPLAY=", 0) == 0) continue;
    environment.push_back(entry);
  }
  // The pointers refer into the strings of environment, so they are taken only after its last
  // push_back, which could move them.
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ == 0) {
    // A failure in the child can't reach StartIn's result: the host then ends at once, Command
    // comes back empty and Finish returns 126, or 127 if Wine could not be run.
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err < 0 || ::chdir(workDir.c_str()) != 0) ::_exit(126);
    ::dup2(input[0], STDIN_FILENO);
    ::dup2(output[1], STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    // The library by its bare name: Windows then looks beside the executable first.
    ::execle(QUINTREL_WINE, QUINTREL_WINE, exe.c_str(), "quintrel.dll", static_cast<char*>(nullptr),
             envp.data());
    ::_exit(127);
  }
  ::close(input[0]);
  ::close(output[1]);
  if (pid_ < 0) {
    ::close(input[1]);
    ::close(output[0]);
    return false;
  }
  toHost_ = input[1];
  fromHost_ = output[0];
  return true;
}

// One read may bring several lines or part of one, so the rest waits in pending_: after "a\r\nb"
// the caller gets "a" and "b" stays until its newline comes. False means timeout, end of output or
// a read error.
bool WineHost::ReadLine(std::string& line, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const std::size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    if (fromHost_ < 0) return false;
    pollfd entry{fromHost_, POLLIN, 0};
    const int ready = ::poll(&entry, 1, MillisecondsLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[4096];
    const ssize_t got = ::read(fromHost_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

// An empty result means either that the command printed nothing or that it failed: on a timeout or
// an ended host, lines already received are dropped.
std::vector<std::string> WineHost::Command(const std::string& line, int timeoutMs) {
  std::vector<std::string> lines;
  if (toHost_ < 0) return lines;
  const std::string text = line + "\n" + kMarkerCommand + "\n";
  if (::write(toHost_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return {};
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (std::string answer; ReadLine(answer, MillisecondsLeft(deadline));) {
    if (answer == kMarkerLine) return lines;
    lines.push_back(answer);
  }
  return {};
}

Fields WineHost::Call(const std::string& line, int timeoutMs) {
  const std::vector<std::string> lines = Command(line, timeoutMs);
  return lines.empty() ? Fields{} : ParseFields(lines.front());
}

// Returns the exit code, or -1 if there is no process, it ended by a signal or it had to be
// killed. Setting pid_ to -1 on each way out keeps a collected process id from being waited for or
// killed again.
int WineHost::Finish(int timeoutMs) {
  if (toHost_ >= 0) {
    ::close(toHost_);
    toHost_ = -1;
  }
  if (pid_ <= 0) return -1;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    if (done < 0 && errno != EINTR) {
      pid_ = -1;
      return -1;
    }
    // The wait after the kill blocks, but only until the killed process is collected, so no zombie
    // remains.
    if (Clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string WineHost::ErrorOutput() const {
  return testing_files::ReadFile(logDir_.path() / "wine.err");
}

}  // namespace windows_tests
