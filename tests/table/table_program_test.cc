// quintrel-table as a script runs it: a separate process on a table in a directory of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

constexpr int kRunTimeoutMs = 30000;

// Each run names the same table file, so what one process saves the next one reads back from disk.
class TableProgram : public testing::Test {
 protected:
  test_support::ProgramRun Table(std::vector<std::string> words) {
    words.insert(words.begin(), {QUINTREL_TABLE_PROGRAM, "--table", TablePath()});
    return test_support::RunProgram(words, kRunTimeoutMs);
  }
  std::string TablePath() const { return directory_.File("RA_PLC_table.dat"); }

  test_support::TempDir directory_;
};

TEST_F(TableProgram, HelpVersionAndExitStatus) {
  const test_support::ProgramRun help = Table({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: quintrel-table"), std::string::npos);
  const test_support::ProgramRun version = Table({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.substr(0, version.out.find('\n')),
            std::string("quintrel-table (Quintrel) ") + QUINTREL_VERSION);
  // An unknown command exits with 2, apart from the 3 of a failed save below, so a script can tell
  // them apart.
  EXPECT_EQ(Table({"bogus"}).status, 2);
}

TEST_F(TableProgram, ARefusedSaveKeepsTheTableAndFailsTheScript) {
  ASSERT_EQ(Table({"add", "1", "192.168.1.10"}).status, 0);
  // Replacing a file by rename needs write permission on its directory, not on the file, and the
  // directory stays writable here. The program must therefore respect the file's own mode. Reading
  // is still allowed, so list can show the old single row.
  ASSERT_EQ(::chmod(TablePath().c_str(), 0444), 0);
  const test_support::ProgramRun run = Table({"add", "2", "192.168.1.11"});
  EXPECT_EQ(run.status, 3);
  EXPECT_NE(run.err.find("cannot save the device table " + TablePath()), std::string::npos) << run.err;
  const test_support::ProgramRun list = Table({"list"});
  EXPECT_EQ(list.out, "device  address          type\n1       192.168.1.10     SLC\n");
}

}  // namespace
