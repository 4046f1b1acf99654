#include "qt/plc_list_widget.h"

#include <QHeaderView>

#include "table/row_text.h"

namespace velmora {

PlcListWidget::PlcListWidget(QWidget* parent) : QTreeWidget(parent) {
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setSortingEnabled(false);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setAllColumnsShowFocus(true);
  setColumnCount(3);
  QStringList headings;
  for (const ListColumn& column : kPlcColumns) headings << QString::fromLatin1(column.heading);
  setHeaderLabels(headings);
  header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header()->setStretchLastSection(false);
  header()->setSectionsClickable(false);
  header()->setSectionsMovable(false);
  for (int i = 0; i < 3; ++i) setColumnWidth(i, kPlcColumns[i].widthPixels);
  focusedPalette_ = palette();
  ShowSelection(false);
}

void PlcListWidget::InsertRow(int row, const std::string& text) {
  auto* item = new QTreeWidgetItem;
  item->setText(kNumberColumn, QString::fromStdString(text));
  for (int i = 0; i < 3; ++i) item->setTextAlignment(i, Qt::AlignLeft | Qt::AlignVCenter);
  insertTopLevelItem(row, item);
}

void PlcListWidget::SetCellText(int row, int column, const std::string& text) {
  if (QTreeWidgetItem* item = topLevelItem(row)) item->setText(column, QString::fromStdString(text));
}

std::string PlcListWidget::CellText(int row, int column) const {
  const QTreeWidgetItem* item = topLevelItem(row);
  return item ? item->text(column).toStdString() : std::string();
}

int PlcListWidget::RowCount() const { return topLevelItemCount(); }

int PlcListWidget::SelectedCount() const {
  return static_cast<int>(selectionModel()->selectedRows().size());
}

int PlcListWidget::SelectionMark() const {
  // The current row is only where the keyboard focus is: Ctrl+arrow keys move it without
  // selecting anything. The mark is the row the selection was made from, and with one row
  // selected that is the row itself.
  const QModelIndexList selected = selectionModel()->selectedRows();
  if (selected.size() == 1) return selected.first().row();
  const QModelIndex current = currentIndex();
  return current.isValid() ? current.row() : -1;
}

void PlcListWidget::DeleteRow(int row) { delete takeTopLevelItem(row); }

void PlcListWidget::focusInEvent(QFocusEvent* event) {
  ShowSelection(true);
  const bool hadCurrent = currentIndex().isValid();
  QTreeWidget::focusInEvent(event);
  // Qt makes the first row current when the list gets the focus, so that the first Down goes to
  // the second row. A list with nothing chosen yet starts before its first row instead: the
  // first arrow key selects the top row.
  if (!hadCurrent && !selectionModel()->hasSelection()) {
    selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
  }
}

void PlcListWidget::focusOutEvent(QFocusEvent* event) {
  ShowSelection(false);
  QTreeWidget::focusOutEvent(event);
}

void PlcListWidget::ShowSelection(bool shown) {
  // Painting selected rows in the plain colours hides the selection without losing it.
  QPalette colours = focusedPalette_;
  if (!shown) {
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
      colours.setColor(group, QPalette::Highlight, colours.color(group, QPalette::Base));
      colours.setColor(group, QPalette::HighlightedText, colours.color(group, QPalette::Text));
    }
  }
  setPalette(colours);
  viewport()->update();
}

}  // namespace velmora
