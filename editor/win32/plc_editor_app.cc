#include "win32/plc_editor_app.h"

#include <commctrl.h>

#include "win32/plc_table_dlg.h"

namespace velmora {

std::string ProgramPath() {
  char path[MAX_PATH];
  const DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  return std::string(path, length);
}

std::string ApplicationName() {
  std::string name = ProgramPath();
  if (name.empty()) return "Velmora";
  const std::size_t slash = name.find_last_of("\\/");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

int RunPlcEditorApp(HINSTANCE instance) {
  ::InitCommonControls();
  // Without a manifest for version 6 of the common controls, InitCommonControls registers only
  // the classic classes; the IP address control must be asked for by name.
  INITCOMMONCONTROLSEX classes{sizeof classes, ICC_LISTVIEW_CLASSES | ICC_INTERNET_CLASSES};
  ::InitCommonControlsEx(&classes);
  PlcTableDlg dialog(instance);
  dialog.DoModal();
  return 0;
}

}  // namespace velmora
