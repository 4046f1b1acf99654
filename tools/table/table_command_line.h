// quintrel-table's command line turned into a request: the command, its operands and the table
// it works on, checked for the right number of operands before any file is touched. GNU
// conventions through getopt_long, as quintrel-poll. One thread (getopt's globals).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tabletool {

enum class TableCommand { kList, kAdd, kSet, kRemove, kImport, kExport, kCheck, kDiscover, kHelp, kVersion };

inline constexpr long kDefaultDiscoveryTimeoutMs = 1000;
inline constexpr long kMaxDiscoveryTimeoutMs = 60000;

struct TableRequest {
  TableCommand command = TableCommand::kList;
  std::string tablePath;  // as given, or the default beside the working directory
  std::vector<std::string> operands;  // the words after the command
  bool addFound = false;              // discover --add
  long timeoutMs = kDefaultDiscoveryTimeoutMs;
};

struct TableRequestParse {
  std::optional<TableRequest> request;
  std::string error;
};

// arguments excludes the program name.
TableRequestParse ParseTableCommandLine(const std::vector<std::string>& arguments);

const char* TableUsageText();

}  // namespace tabletool
