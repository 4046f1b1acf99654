// The About box (template 100, "About Velmora"): the icon, the program's name and version, and the
// file version read from the program's own version resource. OK or Escape ends it.
#pragma once

#include <windows.h>

#include <string>

namespace velmora {

class AboutDlg {
 public:
  explicit AboutDlg(HINSTANCE instance) : instance_(instance) {}
  INT_PTR DoModal(HWND owner);

 private:
  static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

  HINSTANCE instance_;
};

// "a.b.c.d" of the version resource of the program's executable; empty when it has none.
std::string ProgramFileVersion();

}  // namespace velmora
