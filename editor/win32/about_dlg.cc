/*
 * Runs the modal About box and fills in its version line while the dialog initialises. The version
 * comes from the resource of the executable that ProgramPath names. Each lookup step that fails
 * yields an empty string, and the dialog then leaves the line as its template has it.
 */
#include "win32/about_dlg.h"

#include <cstdio>
#include <vector>

#include "win32/dialog_placement.h"
#include "win32/plc_editor_app.h"
#include "win32/resource.h"

namespace velmora {

INT_PTR AboutDlg::DoModal(HWND owner) {
  return ::DialogBoxParamA(instance_, MAKEINTRESOURCEA(IDD_ABOUTBOX), owner, DialogProc, 0);
}

INT_PTR CALLBACK AboutDlg::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      CenterDialog(dialog);
      const std::string version = ProgramFileVersion();
      if (!version.empty()) {
        ::SetDlgItemTextA(dialog, IDC_ABOUT_VERSION, ("File version " + version).c_str());
      }
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        ::EndDialog(dialog, LOWORD(wParam));
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

std::string ProgramFileVersion() {
  const std::string path = ProgramPath();
  if (path.empty()) return {};
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeA(path.c_str(), &ignored);
  if (size == 0) return {};
  std::vector<char> data(size);
  if (!::GetFileVersionInfoA(path.c_str(), 0, size, data.data())) return {};
  // VerQueryValueA points info into data, so the numbers must be formatted while data is still
  // alive.
  VS_FIXEDFILEINFO* info = nullptr;
  UINT infoSize = 0;
  if (!::VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&info), &infoSize) ||
      info == nullptr || infoSize < sizeof *info) {
    return {};
  }
  char text[48];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", static_cast<unsigned>(HIWORD(info->dwFileVersionMS)),
                static_cast<unsigned>(LOWORD(info->dwFileVersionMS)),
                static_cast<unsigned>(HIWORD(info->dwFileVersionLS)),
                static_cast<unsigned>(LOWORD(info->dwFileVersionLS)));
  return text;
}

}  // namespace velmora
