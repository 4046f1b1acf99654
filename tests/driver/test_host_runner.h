// Runs the test host as a real host would be run: copied into a directory of its own with the
// fixture files beside it, started from a different working directory, loading the built
// library by its path. Gives the exit status, standard output and standard error. A host that
// does not finish within kHostRunLimitSeconds is killed, and its status is not 0.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_files.h"

namespace testing_files {

struct HostRun {
  int status = -1;
  std::string out;
  std::string err;

  // The key=value words of the first output line that starts with command, e.g. "open".
  std::map<std::string, std::string> Line(const std::string& command) const {
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string word;
      if (!(words >> word) || word != command) continue;
      std::map<std::string, std::string> fields;
      while (words >> word) {
        const std::size_t equals = word.find('=');
        if (equals != std::string::npos) fields[word.substr(0, equals)] = word.substr(equals + 1);
      }
      return fields;
    }
    return {};
  }
};

inline std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

inline constexpr int kHostRunLimitSeconds = 30;

class TestHost {
 public:
  TestHost() {
    std::filesystem::copy_file(QUINTREL_TESTHOST_PATH, hostDir_.path() / "quintrel-testhost");
  }
  const std::filesystem::path& directory() const { return hostDir_.path(); }
  const std::filesystem::path& workingDirectory() const { return workDir_.path(); }

  HostRun Run(const std::vector<std::string>& commands) const {
    const std::filesystem::path out = workDir_.path() / "host.out";
    const std::filesystem::path err = workDir_.path() / "host.err";
    std::string command = "cd " + Quote(workDir_.str()) + " && timeout -k 5 " +
                          std::to_string(kHostRunLimitSeconds) + " " +
                          Quote((hostDir_.path() / "quintrel-testhost").string()) + " " +
                          Quote(QUINTREL_LIBRARY_PATH);
    for (const std::string& c : commands) command += " " + Quote(c);
    command += " >" + Quote(out.string()) + " 2>" + Quote(err.string()) + " </dev/null";
    HostRun run;
    const int status = std::system(command.c_str());
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadFile(out);
    run.err = ReadFile(err);
    return run;
  }

 private:
  TempDir hostDir_;
  TempDir workDir_;
};

}  // namespace testing_files
