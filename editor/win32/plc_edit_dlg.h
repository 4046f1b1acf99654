// The device properties dialog (template 129, "PLC properties editor"): one device number,
// IPv4 address and PLC type. The caller presets the members, runs DoModal and reads them back
// only after IDOK; refusing a number that is already in the table is the caller's business.
#pragma once

#include <windows.h>

#include <cstdint>

namespace velmora {

class PLCEditDlg {
 public:
  explicit PLCEditDlg(HINSTANCE instance) : instance_(instance) {}

  // IDOK after a valid entry (OK or Enter), IDCANCEL for Cancel, Escape or the close box.
  INT_PTR DoModal(HWND owner);

  bool numberLocked = false;
  std::uint8_t deviceNumber = 0;
  std::uint32_t ipAddress = 0;  // first octet in the most significant byte
  int typeIndex = 0;            // a PlcType value, -1 when no entry is selected

 private:
  static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  void OnInitDialog(HWND dialog);
  // The exchange from the controls; false, with the user told why, when the number is invalid.
  bool ExchangeFromControls(HWND dialog);

  HINSTANCE instance_;
};

}  // namespace velmora
