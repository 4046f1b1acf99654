// The device table dialog (template 102, "PLC ID Table"), Velmora's one window: it loads the
// table file from the working directory when it opens, forwards its buttons and its About item
// to the table logic, and saves the table when its window is destroyed, however it was closed.
#pragma once

#include <windows.h>

#include "table/plc_table_editor.h"
#include "win32/win32_plc_list_view.h"
#include "win32/win32_plc_prompts.h"

namespace velmora {

class PlcTableDlg {
 public:
  // Loads icon 128 from the program's resources.
  explicit PlcTableDlg(HINSTANCE instance);
  PlcTableDlg(const PlcTableDlg&) = delete;
  PlcTableDlg& operator=(const PlcTableDlg&) = delete;

  INT_PTR DoModal();

 private:
  static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void OnInitDialog();
  bool OnSysCommand(WPARAM id);
  bool OnPaint();
  void OnDestroy();

  HINSTANCE instance_;
  HICON icon_;
  HWND dialog_ = nullptr;
  Win32PlcListView list_;
  Win32PlcPrompts prompts_;
  PlcTableEditor editor_;
};

}  // namespace velmora
