#include "support/wine_host_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <sstream>

namespace test_support {
namespace {

constexpr const char* kDebugStringTag = ":debugstr:OutputDebugStringA \"";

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

WineHostSession::WineHostSession() {
  std::filesystem::copy_file(QUINTREL_WINDOWS_TESTHOST, directory() / "quintrel-testhost.exe");
  std::filesystem::copy_file(QUINTREL_WINDOWS_DLL, directory() / "quintrel.dll");
}

std::vector<std::string> WineHostSession::DriverMessages() const {
  return DebugStrings(ErrorOutput());
}

pid_t WineHostSession::Launch(const std::filesystem::path& exeDirectory, int input, int output,
                              const std::string& errorPath) {
  const std::string exe = (exeDirectory / "quintrel-testhost.exe").string();
  const std::string workDir = workingDirectory().string();
  std::vector<std::string> environment = WineEnvironment();
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string entry(*variable);
    // The tests' own choices win; DISPLAY is dropped so that no window can appear.
    if (entry.rfind("WINE", 0) == 0 || entry.rfind("DISPLAY=", 0) == 0) continue;
    environment.push_back(entry);
  }
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    const int err = ::open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err < 0 || ::chdir(workDir.c_str()) != 0) ::_exit(126);
    ::dup2(input, STDIN_FILENO);
    ::dup2(output, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    // The library by its bare name: Windows then looks beside the executable first.
    ::execle(QUINTREL_WINE, QUINTREL_WINE, exe.c_str(), "quintrel.dll", static_cast<char*>(nullptr),
             envp.data());
    ::_exit(127);
  }
  return pid;
}

}  // namespace test_support
