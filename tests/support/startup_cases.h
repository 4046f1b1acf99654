// Start-up as a host sees it, one table for both hosts: the Linux test host with libquintrel.so
// and the Windows test host with quintrel.dll under Wine run every case, so the two builds cannot
// drift apart in how they find the device table and the media library.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "support/host_session.h"

namespace test_support {

struct FixtureFile {
  std::string name;
  std::string content;
};

struct StartupCase {
  const char* name;
  std::vector<FixtureFile> files;         // beside the host
  std::vector<FixtureFile> workingFiles;  // in the working directory only
  int result;
  int mediaNumber;                        // 9999: the host's value, untouched
  std::vector<std::string> messages;      // what the driver tells the operator, in order
};

const std::vector<StartupCase>& StartupCases();

// Names the case in test listings instead of dumping its bytes.
inline void PrintTo(const StartupCase& c, std::ostream* out) { *out << c.name; }

// Writes the case's files, starts the host, opens and closes the driver and checks what the
// host sees. Reports through the test framework.
void RunStartupCase(HostSession& host, const StartupCase& c);

}  // namespace test_support
