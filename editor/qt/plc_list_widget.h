// The device list: report view with the three columns, whole rows selected, several at once,
// never sorted, and the selection shown only while the list has the focus. It also serves the
// table logic as its PlcListView; the selection mark is the selected row when there is one, never
// merely the row with the keyboard focus.
#pragma once

#include <QTreeWidget>

#include "table/plc_list_view.h"

namespace velmora {

class PlcListWidget : public QTreeWidget, public PlcListView {
  Q_OBJECT

 public:
  explicit PlcListWidget(QWidget* parent = nullptr);

  void InsertRow(int row, const std::string& text) override;
  void SetCellText(int row, int column, const std::string& text) override;
  std::string CellText(int row, int column) const override;
  int RowCount() const override;
  int SelectedCount() const override;
  int SelectionMark() const override;
  void DeleteRow(int row) override;

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void ShowSelection(bool shown);

  QPalette focusedPalette_;
};

}  // namespace velmora
