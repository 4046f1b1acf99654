// The device table dialog's list view control (SysListView32 in report mode) as the table logic's
// PlcListView. Rows carry text only; the table logic finds an entry by the row's number column.
#pragma once

#include <windows.h>

#include "table/plc_list_view.h"

namespace velmora {

class Win32PlcListView final : public PlcListView {
 public:
  // REQUIRES: Attach before any other call; the control outlives every call.
  void Attach(HWND list) { list_ = list; }
  // The three columns of the row texts, left-aligned, and full-row selection.
  void SetUpColumns();

  void InsertRow(int row, const std::string& text) override;
  void SetCellText(int row, int column, const std::string& text) override;
  std::string CellText(int row, int column) const override;
  int RowCount() const override;
  int SelectedCount() const override;
  int SelectionMark() const override;
  void DeleteRow(int row) override;

 private:
  HWND list_ = nullptr;
};

}  // namespace velmora
