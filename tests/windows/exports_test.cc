// quintrel.dll as a host's loader sees it: its export table holds exactly the names a Microsoft
// compiler gives the six entry points of the chief header (derived here with clang's Microsoft
// target, not copied from anywhere), and it imports nothing that a Windows system lacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

using test_support::TempDir;

struct CommandResult {
  int status = -1;
  std::string out;
};

CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    result.out.append(buffer, got);
  }
  result.status = ::pclose(pipe);
  return result;
}

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// One cross build's library, its test host, and the Microsoft target whose names its hosts use.
struct Build {
  const char* name;
  const char* microsoftTarget;
  std::string dll;
  std::string testHost;
};

void PrintTo(const Build& build, std::ostream* out) { *out << build.name; }

std::vector<Build> Builds() {
  std::vector<Build> builds;
  const bool x64 = std::string(QUINTREL_WINDOWS_PROCESSOR) == "x86_64";
  builds.push_back({x64 ? "x86_64" : "i686",
                    x64 ? "x86_64-pc-windows-msvc" : "i686-pc-windows-msvc",
                    QUINTREL_WINDOWS_DLL, QUINTREL_WINDOWS_TESTHOST});
  if (std::string(QUINTREL_WINDOWS_I686_DLL) != "") {
    builds.push_back({"i686", "i686-pc-windows-msvc", QUINTREL_WINDOWS_I686_DLL,
                      QUINTREL_WINDOWS_I686_TESTHOST});
  }
  return builds;
}

// The undefined symbols of the probe compiled for the Microsoft target.
std::set<std::string> MicrosoftNames(const std::string& target) {
  TempDir dir;
  const std::string object = (dir.path() / "probe.obj").string();
  const CommandResult compiled = RunCommand(
      Quote(QUINTREL_CLANG) + " --target=" + target +
      " -std=c++20 -ffreestanding -nostdinc++ -isystem " + Quote(QUINTREL_MSVC_SHIM_DIR) +
      " -I " + Quote(QUINTREL_API_INCLUDE_DIR) + " -c " + Quote(QUINTREL_PROBE_SOURCE) + " -o " +
      Quote(object));
  EXPECT_EQ(compiled.status, 0) << compiled.out;
  const CommandResult symbols =
      RunCommand(Quote(QUINTREL_LLVM_NM) + " --undefined-only --format=just-symbols " +
                 Quote(object));
  EXPECT_EQ(symbols.status, 0) << symbols.out;
  std::set<std::string> names;
  std::istringstream lines(symbols.out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) names.insert(line);
  }
  return names;
}

struct PeTables {
  std::set<std::string> exports;
  std::vector<std::string> imports;  // DLL names
};

PeTables ReadPeTables(const std::string& file) {
  const CommandResult dump = RunCommand(Quote(QUINTREL_OBJDUMP) + " -p " + Quote(file));
  EXPECT_EQ(dump.status, 0) << dump.out;
  PeTables tables;
  std::istringstream lines(dump.out);
  bool inNames = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("[Ordinal/Name Pointer] Table") != std::string::npos) {
      inNames = true;
      continue;
    }
    if (inNames) {
      const std::size_t bracket = line.find(']');
      if (line.find_first_not_of(" \t") == std::string::npos || bracket == std::string::npos) {
        inNames = false;
      } else {
        tables.exports.insert(line.substr(line.find_first_not_of(' ', bracket + 1)));
      }
    }
    const std::size_t dllName = line.find("DLL Name: ");
    if (dllName != std::string::npos) tables.imports.push_back(line.substr(dllName + 10));
  }
  return tables;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

class ExportsTest : public ::testing::TestWithParam<Build> {};

TEST_P(ExportsTest, ExactlyTheMicrosoftDecoratedEntryPoints) {
  const std::set<std::string> expected = MicrosoftNames(GetParam().microsoftTarget);
  ASSERT_EQ(expected.size(), 6u) << "the probe must refer to the six entry points";
  for (const char* function :
       {"Open_yyy", "Close_yyy", "Set_yyy", "Get_yyy", "Check_yyy", "zCompare_yyy"}) {
    const std::string prefix = std::string("?") + function + "@@";
    EXPECT_TRUE(std::any_of(expected.begin(), expected.end(),
                            [&](const std::string& name) { return name.rfind(prefix, 0) == 0; }))
        << function << " is not among the probe's names";
  }
  EXPECT_EQ(ReadPeTables(GetParam().dll).exports, expected);
}

// The test host binds the library as the hosts do, by name; a host built for one width asking
// for the other width's names binds nothing. Wine here runs no 32-bit programs, so the names are
// read from the host's image: each must stand there as a whole string.
TEST_P(ExportsTest, TestHostAsksForTheNamesTheLibraryExports) {
  ASSERT_FALSE(GetParam().testHost.empty()) << "no test host in the " << GetParam().name << " build";
  const std::string image = test_support::ReadFile(GetParam().testHost);
  ASSERT_FALSE(image.empty()) << GetParam().testHost;
  const std::set<std::string> exports = ReadPeTables(GetParam().dll).exports;
  ASSERT_EQ(exports.size(), 6u);
  for (const std::string& name : exports) {
    EXPECT_NE(image.find('\0' + name + '\0'), std::string::npos)
        << GetParam().testHost << " does not ask for " << name;
  }
}

// The run-time is linked in: every DLL the driver and the test host import is one that the
// Windows system itself provides, so nothing of the tool chain has to be installed beside them.
TEST_P(ExportsTest, ImportsOnlySystemLibraries) {
  const std::filesystem::path system32 =
      std::filesystem::path(QUINTREL_WINEPREFIX) / "drive_c" / "windows" / "system32";
  ASSERT_TRUE(std::filesystem::is_directory(system32)) << system32;
  std::set<std::string> systemNames;
  for (const auto& entry : std::filesystem::directory_iterator(system32)) {
    systemNames.insert(Lower(entry.path().filename().string()));
  }
  std::vector<std::string> files = {GetParam().dll};
  if (GetParam().dll == QUINTREL_WINDOWS_DLL) files.push_back(QUINTREL_WINDOWS_TESTHOST);
  for (const std::string& file : files) {
    const PeTables tables = ReadPeTables(file);
    EXPECT_FALSE(tables.imports.empty()) << file;
    for (const std::string& imported : tables.imports) {
      EXPECT_TRUE(systemNames.count(Lower(imported)) == 1)
          << file << " imports " << imported << ", which Windows does not provide";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, ExportsTest, ::testing::ValuesIn(Builds()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
