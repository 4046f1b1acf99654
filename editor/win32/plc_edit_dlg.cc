/*
 * Shows one device's properties in a modal dialog and takes the user's entry back. DoModal passes
 * the object to the dialog procedure, which stores it in the window and lets OnInitDialog copy the
 * members into the controls. OK runs the exchange the other way, and the dialog ends with IDOK
 * only if the number is valid.
 */
#include "win32/plc_edit_dlg.h"

#include <commctrl.h>

#include <cstdio>

#include "win32/dialog_placement.h"
#include "win32/plc_editor_app.h"
#include "table_file/plc_table_file.h"
#include "win32/resource.h"
#include "table/row_text.h"

namespace velmora {
namespace {

constexpr const char* kNumberRangeMessage = "Please enter an integer between 0 and 255.";
// Of the number field's text, this many characters count.
constexpr int kNumberTextLimit = 63;

}  // namespace

INT_PTR PLCEditDlg::DoModal(HWND owner) {
  return ::DialogBoxParamA(instance_, MAKEINTRESOURCEA(IDD_PLC_EDIT), owner, DialogProc,
                           reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK PLCEditDlg::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    ::SetWindowLongPtrA(dialog, DWLP_USER, lParam);
    reinterpret_cast<PLCEditDlg*>(lParam)->OnInitDialog(dialog);
    return TRUE;  // the focus goes to the first tab stop, OK
  }
  auto* self = reinterpret_cast<PLCEditDlg*>(::GetWindowLongPtrA(dialog, DWLP_USER));
  // Some messages arrive before WM_INITDIALOG, while the stored pointer is still null; they get
  // the default handling.
  if (self == nullptr || message != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case IDOK:
      if (self->ExchangeFromControls(dialog)) ::EndDialog(dialog, IDOK);
      return TRUE;
    case IDCANCEL:
      ::EndDialog(dialog, IDCANCEL);
      return TRUE;
    default:
      return FALSE;
  }
}

void PLCEditDlg::OnInitDialog(HWND dialog) {
  CenterDialog(dialog);
  // A uint8_t prints as at most "255", which fits with its terminator.
  char number[8];
  std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(deviceNumber));
  ::SetDlgItemTextA(dialog, IDC_PLC_NUMBER, number);
  ::SendDlgItemMessageA(dialog, IDC_IP_ADDRESS, IPM_SETADDRESS, 0, ipAddress);
  const HWND types = ::GetDlgItem(dialog, IDC_PLC_TYPE);
  // Entry index equals PlcType value.
  for (const char* name : quintrel::PlcTypeNames) {
    ::SendMessageA(types, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
  }
  if (numberLocked) ::EnableWindow(::GetDlgItem(dialog, IDC_PLC_NUMBER), FALSE);
  ::SendMessageA(types, CB_SETCURSEL, InitialTypeSelection(numberLocked, typeIndex), 0);
}

bool PLCEditDlg::ExchangeFromControls(HWND dialog) {
  // GetDlgItemTextA cuts longer text to the buffer, terminator included, which keeps the limit of
  // 63 characters.
  char text[kNumberTextLimit + 1] = {};
  ::GetDlgItemTextA(dialog, IDC_PLC_NUMBER, text, sizeof text);
  const auto number = ParseDeviceNumber(text);
  if (!number) {
    ::MessageBoxA(dialog, kNumberRangeMessage, ApplicationName().c_str(),
                  MB_OK | MB_ICONEXCLAMATION);
    // The whole text is selected, so that typing replaces the refused number.
    const HWND field = ::GetDlgItem(dialog, IDC_PLC_NUMBER);
    ::SetFocus(field);
    ::SendMessageA(field, EM_SETSEL, 0, -1);
    return false;
  }
  DWORD address = 0;
  ::SendDlgItemMessageA(dialog, IDC_IP_ADDRESS, IPM_GETADDRESS, 0,
                        reinterpret_cast<LPARAM>(&address));
  // The members change only after the number has passed, so a refused OK followed by Cancel leaves
  // the caller's presets as they were.
  deviceNumber = *number;
  ipAddress = address;
  // With nothing selected the answer is CB_ERR, which is the -1 that typeIndex uses for no entry.
  typeIndex = static_cast<int>(::SendDlgItemMessageA(dialog, IDC_PLC_TYPE, CB_GETCURSEL, 0, 0));
  return true;
}

}  // namespace velmora
