#include "qt/plc_table_dlg.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>

#include "qt/velmora_icon.h"
#include "qt/window_centring.h"

namespace velmora {

PlcTableDlg::PlcTableDlg(QWidget* parent, quintrel::TableFileEnv& env)
    : QDialog(parent, Qt::Window | kDialogFrameHints),
      icon_(VelmoraIcon()),
      list_(new PlcListWidget(this)),
      layout_(this, 296, 125),
      prompts_(this),
      editor_(*list_, prompts_, env) {
  setWindowTitle(QStringLiteral("PLC ID Table"));
  CentreWhenShown(this);
  // Created in tab order, after the list.
  addButton_ = new QPushButton(QStringLiteral("Add"), this);
  editButton_ = new QPushButton(QStringLiteral("Edit"), this);
  deleteButton_ = new QPushButton(QStringLiteral("Delete"), this);
  helpButton_ = new QPushButton(QStringLiteral("Help"), this);
  // The window has no default button: Enter either presses the focused button or closes the
  // window (keyPressEvent), and no button should look as if it would take Enter from the list.
  for (QPushButton* button : {addButton_, editButton_, deleteButton_, helpButton_}) {
    button->setAutoDefault(false);
  }

  layout_.Add(list_, 4, 4, 228, 116);
  layout_.Add(addButton_, 236, 20, 52, 16);
  layout_.Add(editButton_, 236, 40, 52, 16);
  layout_.Add(deleteButton_, 236, 60, 52, 16);
  layout_.Add(helpButton_, 236, 100, 52, 16);
  layout_.Apply();

  connect(addButton_, &QPushButton::clicked, this, &PlcTableDlg::OnAddClicked);
  connect(editButton_, &QPushButton::clicked, this, &PlcTableDlg::OnEditClicked);
  connect(deleteButton_, &QPushButton::clicked, this, &PlcTableDlg::OnDeleteClicked);
  connect(helpButton_, &QPushButton::clicked, this, &PlcTableDlg::OnHelpClicked);
  OnInitDialog();
}

void PlcTableDlg::OnInitDialog() {
  setWindowIcon(icon_);
  editor_.Load();
  list_->setFocus(Qt::OtherFocusReason);
}

void PlcTableDlg::contextMenuEvent(QContextMenuEvent* event) {
  ShowContextMenu(event->globalPos());
}

void PlcTableDlg::ShowContextMenu(const QPoint& globalPos) {
  // The window manager owns the window menu here, so the About item lives in this menu.
  QMenu menu(this);
  QAction* about = menu.addAction(QStringLiteral("&About Velmora..."));
  connect(about, &QAction::triggered, this, [this] { OnSysCommand(kAboutCommandId); });
  menu.exec(globalPos);
}

void PlcTableDlg::OnSysCommand(unsigned id) { editor_.SystemCommand(id); }

void PlcTableDlg::OnAddClicked() { editor_.Add(); }
void PlcTableDlg::OnEditClicked() { editor_.Edit(); }
void PlcTableDlg::OnDeleteClicked() { editor_.Delete(); }
void PlcTableDlg::OnHelpClicked() { editor_.Help(); }

void PlcTableDlg::keyPressEvent(QKeyEvent* event) {
  // Shift+F10 is the other context menu key that users know; Qt only turns the Menu key into a
  // context menu event.
  if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
    QWidget* anchor = focusWidget() != nullptr ? focusWidget() : this;
    ShowContextMenu(anchor->mapToGlobal(anchor->rect().center()));
    return;
  }
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
      button->click();
    } else {
      accept();
    }
    return;
  }
  QDialog::keyPressEvent(event);
}

void PlcTableDlg::done(int result) {
  QDialog::done(result);
  OnDestroy();
}

void PlcTableDlg::OnDestroy() { editor_.Save(); }

void PlcTableDlg::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::FontChange) layout_.Apply();
}

}  // namespace velmora
