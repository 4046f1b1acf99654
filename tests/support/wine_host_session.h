// The Windows test host and quintrel.dll of a MinGW cross build, run under Wine. Built only in
// the native test build of the Windows stage (tests/windows), which knows where Wine and the
// cross-built programs are.
#pragma once

#include <string>
#include <vector>

#include "support/host_session.h"

namespace test_support {

// The texts passed to OutputDebugStringA, in order, as Wine's debugstr channel shows them on
// standard error (each with its escapes undone); other lines are ignored.
std::vector<std::string> DebugStrings(const std::string& wineStderr);

// The environment every Wine process of the tests gets: the test prefix, quiet channels but the
// debugger output, no prompts to install add-ons.
std::vector<std::string> WineEnvironment();

class WineHostSession : public HostSession {
 public:
  WineHostSession();
  std::vector<std::string> DriverMessages() const override;

 private:
  pid_t Launch(const std::filesystem::path& exeDirectory, int input, int output,
               const std::string& errorPath) override;
};

}  // namespace test_support
