/*
 * Answers the help and version options on standard output; otherwise builds the application
 * object, runs it and returns its exit status.
 */
#include <cstdio>
#include <cstring>

#include "qt/plc_editor_app.h"
#include "quintrel/version.h"

namespace {

constexpr char kUsage[] = R"(Usage: velmora [--help | --version]

Edits the device table RA_PLC_table.dat of the working directory: which device number is
reached at which IPv4 address, and whether it is an SLC or a PLC5. Start it in the directory
of the host program, where the driver reads the table. The table is read when the window
opens and written back whenever it closes.

  --help      show this text and exit
  --version   show the release and exit

Qt's own options (such as -platform) are accepted as well.
)";

}  // namespace

int main(int argc, char** argv) {
  // Answered before the application object exists, so they need no display.
  for (int i = 1; i < argc; ++i) {
    // Arguments are taken in order and the first match ends the program, so "--version --help"
    // prints the version alone. Anything that matches neither is left for the application object.
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::fputs(QUINTREL_VERSION_TEXT("velmora"), stdout);
      return 0;
    }
  }
  velmora::PlcEditorApp app(argc, argv);
  return app.InitInstance();
}
