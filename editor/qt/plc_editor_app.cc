/*
 * Sets the application's name, version and icon before the table window is created, then runs that
 * window and returns 0 however it ended.
 */
#include "qt/plc_editor_app.h"

#include "qt/plc_table_dlg.h"
#include "quintrel/version.h"
#include "qt/velmora_icon.h"

namespace velmora {

PlcEditorApp::PlcEditorApp(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("Velmora"));
  setApplicationVersion(QStringLiteral(QUINTREL_VERSION));
  setWindowIcon(VelmoraIcon());
}

int PlcEditorApp::InitInstance() {
  PlcTableDlg dialog;
  dialog.DoModal();
  return 0;
}

}  // namespace velmora
