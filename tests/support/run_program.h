// Runs a program to its end with a bounded wait, as a user would run it from a shell.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

struct ProgramRun {
  int status = -1;  // the exit status; -1 when the program had to be killed or did not start
  std::string out;
  std::string err;
};

// argv[0] is the program's path. Standard input is empty; the program starts in
// workingDirectory, or in the test's own when that is empty.
ProgramRun RunProgram(const std::vector<std::string>& argv, int timeoutMs,
                      const std::filesystem::path& workingDirectory = {});

}  // namespace test_support
