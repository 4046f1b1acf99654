#include "win32/win32_plc_list_view.h"

#include <commctrl.h>

#include <vector>

#include "table/row_text.h"

namespace velmora {

void Win32PlcListView::SetUpColumns() {
  for (int index = 0; index < 3; ++index) {
    LVCOLUMNA column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = LVCFMT_LEFT;
    column.cx = kPlcColumns[index].widthPixels;
    column.pszText = const_cast<char*>(kPlcColumns[index].heading);
    column.iSubItem = index;
    ::SendMessageA(list_, LVM_INSERTCOLUMNA, index, reinterpret_cast<LPARAM>(&column));
  }
  // A mask of 0 replaces the extended style with just this one.
  ::SendMessageA(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT);
}

void Win32PlcListView::InsertRow(int row, const std::string& text) {
  LVITEMA item{};
  item.mask = LVIF_TEXT;
  item.iItem = row;
  item.pszText = const_cast<char*>(text.c_str());
  ::SendMessageA(list_, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
}

void Win32PlcListView::SetCellText(int row, int column, const std::string& text) {
  LVITEMA item{};
  item.iSubItem = column;
  item.pszText = const_cast<char*>(text.c_str());
  ::SendMessageA(list_, LVM_SETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item));
}

std::string Win32PlcListView::CellText(int row, int column) const {
  // The control copies at most the buffer's size and says how much it copied, not how long the
  // text is; a copy that fills the buffer may have been cut, so try again with a larger one.
  for (std::size_t size = 64;; size *= 2) {
    std::vector<char> buffer(size, '\0');
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = buffer.data();
    item.cchTextMax = static_cast<int>(size);
    const LRESULT length =
        ::SendMessageA(list_, LVM_GETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item));
    if (length < static_cast<LRESULT>(size) - 1 || size >= 0x10000) {
      return std::string(buffer.data(), static_cast<std::size_t>(length));
    }
  }
}

int Win32PlcListView::RowCount() const {
  return static_cast<int>(::SendMessageA(list_, LVM_GETITEMCOUNT, 0, 0));
}

int Win32PlcListView::SelectedCount() const {
  return static_cast<int>(::SendMessageA(list_, LVM_GETSELECTEDCOUNT, 0, 0));
}

int Win32PlcListView::SelectionMark() const {
  return static_cast<int>(::SendMessageA(list_, LVM_GETSELECTIONMARK, 0, 0));
}

void Win32PlcListView::DeleteRow(int row) { ::SendMessageA(list_, LVM_DELETEITEM, row, 0); }

}  // namespace velmora
