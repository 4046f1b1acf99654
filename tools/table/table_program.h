// quintrel-table's commands over one table file: each reads the table through the shared table
// file library, changes it in memory, and saves it with the editor's safe save, so a failure
// leaves the old table whole. The file operations come through a TableFileEnv, so that tests
// can make any step of a save fail. One thread.
#pragma once

#include <cstdio>

#include "table/table_command_line.h"
#include "table_file/table_file_env.h"

namespace tabletool {

inline constexpr int kExitGood = 0;
inline constexpr int kExitFindings = 1;
inline constexpr int kExitBadInput = 2;
inline constexpr int kExitFileTrouble = 3;

struct TableIo {
  quintrel::TableFileEnv& env;
  std::FILE* out;
  std::FILE* err;
};

// Runs one request other than help and version; returns the exit status.
int RunTableCommand(const TableRequest& request, TableIo& io);

}  // namespace tabletool
