// A list that keeps its rows in memory and lets the test choose the selection, standing in for
// a list control when the table logic runs without a display.
#pragma once

#include <array>
#include <set>
#include <string>
#include <vector>

#include "table/plc_list_view.h"

namespace velmora::testing {

class FakePlcListView final : public PlcListView {
 public:
  using Row = std::array<std::string, 3>;

  void InsertRow(int row, const std::string& text) override {
    rows_.insert(rows_.begin() + row, Row{text, "", ""});
    ClearSelection();
  }
  void SetCellText(int row, int column, const std::string& text) override {
    rows_.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(column)) = text;
  }
  std::string CellText(int row, int column) const override {
    return rows_.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(column));
  }
  int RowCount() const override { return static_cast<int>(rows_.size()); }
  int SelectedCount() const override { return static_cast<int>(selected_.size()); }
  int SelectionMark() const override { return mark_; }
  void DeleteRow(int row) override {
    rows_.erase(rows_.begin() + row);
    ClearSelection();
  }

  // Selects rows, the first of them anchoring the selection.
  void Select(std::initializer_list<int> rows) {
    selected_ = rows;
    mark_ = rows.size() == 0 ? -1 : *rows.begin();
  }
  // A mark without a selection, as a click on empty space leaves it.
  void SetMarkOnly(int row) {
    selected_.clear();
    mark_ = row;
  }
  void ClearSelection() {
    selected_.clear();
    mark_ = -1;
  }

  const std::vector<Row>& rows() const { return rows_; }
  std::vector<std::string> Numbers() const {
    std::vector<std::string> numbers;
    for (const Row& row : rows_) numbers.push_back(row[0]);
    return numbers;
  }

 private:
  std::vector<Row> rows_;
  std::set<int> selected_;
  int mark_ = -1;
};

}  // namespace velmora::testing
