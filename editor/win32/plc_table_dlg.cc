/*
 * Connects the main dialog's window messages to the table editor. The dialog procedure stores the
 * object in the window at WM_INITDIALOG and from then on passes messages to Handle, which turns
 * button clicks into editor calls. Opening the window sets up the list and prompts before the
 * table is loaded; destroying it saves the table.
 */
#include "win32/plc_table_dlg.h"

#include <string>

#include "win32/dialog_placement.h"
#include "win32/resource.h"

namespace velmora {

// The members are built in the order of their declaration, so list_ and prompts_ exist before
// editor_ receives them. The list has no control yet; OnInitDialog attaches it.
PlcTableDlg::PlcTableDlg(HINSTANCE instance)
    : instance_(instance),
      icon_(::LoadIconA(instance, MAKEINTRESOURCEA(IDR_MAINFRAME))),
      prompts_(instance),
      editor_(list_, prompts_) {}

INT_PTR PlcTableDlg::DoModal() {
  return ::DialogBoxParamA(instance_, MAKEINTRESOURCEA(IDD_PLC_TABLE), nullptr, DialogProc,
                           reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK PlcTableDlg::DialogProc(HWND dialog, UINT message, WPARAM wParam,
                                         LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* self = reinterpret_cast<PlcTableDlg*>(lParam);
    ::SetWindowLongPtrA(dialog, DWLP_USER, lParam);
    // Set before OnInitDialog, which reaches the window through dialog_.
    self->dialog_ = dialog;
    self->OnInitDialog();
    return TRUE;  // the focus goes to the first tab stop, the list
  }
  auto* self = reinterpret_cast<PlcTableDlg*>(::GetWindowLongPtrA(dialog, DWLP_USER));
  return self == nullptr ? FALSE : self->Handle(message, wParam, lParam);
}

INT_PTR PlcTableDlg::Handle(UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_SYSCOMMAND:
      return OnSysCommand(wParam) ? TRUE : FALSE;
    case WM_PAINT:
      return OnPaint() ? TRUE : FALSE;
    case WM_QUERYDRAGICON:
      // WM_QUERYDRAGICON is one of the few messages whose answer a dialog procedure returns
      // directly.
      return reinterpret_cast<INT_PTR>(icon_);
    case WM_COMMAND:
      // Enter and Escape arrive with 0 in the high word, which equals BN_CLICKED, so IDOK and
      // IDCANCEL pass this test as well.
      if (HIWORD(wParam) != BN_CLICKED) return FALSE;
      switch (LOWORD(wParam)) {
        case IDC_ADD: editor_.Add(); return TRUE;
        case IDC_EDIT: editor_.Edit(); return TRUE;
        case IDC_DELETE: editor_.Delete(); return TRUE;
        case IDC_HELP_TOPIC: editor_.Help(); return TRUE;
        // Enter (while no push button has the focus), Escape and the close box all end the
        // dialog, and so all save the table.
        case IDOK:
        case IDCANCEL:
          ::EndDialog(dialog_, LOWORD(wParam));
          return TRUE;
        default:
          return FALSE;
      }
    case WM_DESTROY:
      // The child controls still exist during WM_DESTROY, so the list can still be read for
      // saving.
      OnDestroy();
      return FALSE;
    default:
      return FALSE;
  }
}

void PlcTableDlg::OnInitDialog() {
  CenterDialog(dialog_);
  // The list and the prompts need their windows first: Load may run only after Attach, SetOwner
  // and SetUpColumns.
  list_.Attach(::GetDlgItem(dialog_, IDC_PLC_LIST));
  prompts_.SetOwner(dialog_);
  // FALSE asks for this window's own copy of the system menu, which may be changed.
  if (const HMENU systemMenu = ::GetSystemMenu(dialog_, FALSE)) {
    char about[256] = {};
    if (::LoadStringA(instance_, IDS_ABOUTBOX, about, sizeof about) > 0) {
      ::AppendMenuA(systemMenu, MF_SEPARATOR, 0, nullptr);
      ::AppendMenuA(systemMenu, MF_STRING, kAboutCommandId, about);
    }
  }
  ::SendMessageA(dialog_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
  ::SendMessageA(dialog_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
  list_.SetUpColumns();
  editor_.Load();
}

bool PlcTableDlg::OnSysCommand(WPARAM id) {
  // Everything but the About item (move, minimise, close, ...) is the system's business.
  return editor_.SystemCommand(static_cast<unsigned>(id));
}

bool PlcTableDlg::OnPaint() {
  // Returning before BeginPaint leaves the update region intact for the default painting.
  if (!::IsIconic(dialog_)) return false;
  PAINTSTRUCT paint;
  const HDC dc = ::BeginPaint(dialog_, &paint);
  ::SendMessageA(dialog_, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  RECT client;
  ::GetClientRect(dialog_, &client);
  // Adding 1 rounds an odd remainder up: 35 pixels around a 32-pixel icon give (3 + 1) / 2 = 2.
  const int x = (client.right - client.left - ::GetSystemMetrics(SM_CXICON) + 1) / 2;
  const int y = (client.bottom - client.top - ::GetSystemMetrics(SM_CYICON) + 1) / 2;
  ::DrawIcon(dc, x, y, icon_);
  ::EndPaint(dialog_, &paint);
  return true;
}

void PlcTableDlg::OnDestroy() { editor_.Save(); }

}  // namespace velmora
