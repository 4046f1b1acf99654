#include "plc_editor_app.h"

#include "plc_table_dlg.h"
#include "quintrel/version.h"
#include "velmora_icon.h"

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
