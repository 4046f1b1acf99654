// The list of device rows as the table logic sees it: rows of three text cells, addressed by row
// index, plus what the user has selected. Each front-end (Qt here, native Win32 later) adapts its
// own list control to it; the table logic never touches a toolkit type.
#pragma once

#include <string>

namespace velmora {

class PlcListView {
 public:
  virtual ~PlcListView() = default;

  // Inserts a row whose column 0 holds text and whose other cells are empty.
  virtual void InsertRow(int row, const std::string& text) = 0;
  virtual void SetCellText(int row, int column, const std::string& text) = 0;
  virtual std::string CellText(int row, int column) const = 0;
  virtual int RowCount() const = 0;
  virtual int SelectedCount() const = 0;
  // The row that anchors the selection, -1 when there is none.
  virtual int SelectionMark() const = 0;
  virtual void DeleteRow(int row) = 0;
};

}  // namespace velmora
