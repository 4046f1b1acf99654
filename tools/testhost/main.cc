// quintrel-testhost: a minimal host that loads the driver by path and runs a script of calls.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "host_loader/driver_library.h"
#include "testhost/host_script.h"
#include "quintrel/version.h"

// Help and version are recognised only as the first argument and are answered before a library is
// loaded.
int main(int argc, char** argv) {
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(testhost::kUsage, stdout);
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
    std::fputs(QUINTREL_VERSION_TEXT("quintrel-testhost"), stdout);
    return 0;
  }
  if (argc < 2) {
    std::fputs(testhost::kUsage, stderr);
    return 2;
  }
  // Declared before script, so it is destroyed after it and outlives the entry points that script
  // holds.
  hostloader::DriverLibrary library;
  if (!library.Load(argv[1])) {
    std::fprintf(stderr, "quintrel-testhost: %s\n", library.error().c_str());
    return 3;
  }
  testhost::HostScript script(library.entryPoints(), stdout);
  // The first failing command ends the run. Numbers start at 1: argv[2] is command 1, while on
  // standard input blank and comment lines count too, so the number matches the input line.
  auto run = [&script](const std::string& line, int number) {
    if (script.Run(line)) return true;
    std::fprintf(stderr, "quintrel-testhost: command %d: %s\n", number, script.error().c_str());
    return false;
  };
  if (argc > 2) {
    for (int i = 2; i < argc; ++i) {
      if (!run(argv[i], i - 1)) return 2;
    }
    return 0;
  }
  std::string line;
  for (int number = 1; std::getline(std::cin, line); ++number) {
    if (!run(line, number)) return 2;
  }
  return 0;
}
