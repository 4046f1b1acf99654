// quintrel-table: the device table from the command line, for scripts and machines without a
// display.
#include <cstdio>
#include <string>
#include <vector>

#include "table/table_command_line.h"
#include "quintrel/version.h"
#include "table/table_program.h"

int main(int argc, char** argv) {
  using namespace tabletool;
  // The program's own name in argv[0] is left out; the parser sees only the arguments.
  const TableRequestParse parsed = ParseTableCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.request) {
    std::fprintf(stderr, "quintrel-table: %s\n", parsed.error.c_str());
    return kExitBadInput;
  }
  // Help and version are answered here, before the default file environment is fetched. Every
  // other command goes on to RunTableCommand, whose return value becomes the exit status.
  switch (parsed.request->command) {
    case TableCommand::kHelp:
      std::fputs(TableUsageText(), stdout);
      return kExitGood;
    case TableCommand::kVersion:
      std::fputs(QUINTREL_VERSION_TEXT("quintrel-table"), stdout);
      return kExitGood;
    default:
      break;
  }
  TableIo io{quintrel::TableFileEnv::Default(), stdout, stderr};
  return RunTableCommand(*parsed.request, io);
}
