// Velmora's window: the device list with Add, Edit, Delete and Help. It loads the table from the
// working directory when it is built and saves it whenever it is closed, however that happens;
// there is no other save and no way to leave without one. The table logic does the work; this
// class builds the widgets and forwards their signals.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QPushButton>

#include "qt/dialog_units.h"
#include "qt/plc_list_widget.h"
#include "table/plc_table_editor.h"
#include "qt/qt_plc_prompts.h"

namespace velmora {

class PlcTableDlg : public QDialog {
  Q_OBJECT

 public:
  // REQUIRES: env outlives the dialog.
  explicit PlcTableDlg(QWidget* parent = nullptr,
                       quintrel::TableFileEnv& env = quintrel::TableFileEnv::Default());

  // Modal to nothing, having no owner: run application-modal, it would block the help window.
  int DoModal() {
    setWindowModality(Qt::WindowModal);
    return exec();
  }

  PlcListWidget* list() const { return list_; }
  QPushButton* addButton() const { return addButton_; }
  QPushButton* editButton() const { return editButton_; }
  QPushButton* deleteButton() const { return deleteButton_; }
  QPushButton* helpButton() const { return helpButton_; }
  const quintrel::PlcInfoMap& table() const { return editor_.table(); }

 public slots:
  void done(int result) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void OnInitDialog();
  void ShowContextMenu(const QPoint& globalPos);
  void OnSysCommand(unsigned id);
  void OnAddClicked();
  void OnEditClicked();
  void OnDeleteClicked();
  void OnHelpClicked();
  void OnDestroy();

  QIcon icon_;
  PlcListWidget* list_;
  QPushButton* addButton_;
  QPushButton* editButton_;
  QPushButton* deleteButton_;
  QPushButton* helpButton_;
  DialogTemplateLayout layout_;
  QtPlcPrompts prompts_;
  PlcTableEditor editor_;
};

}  // namespace velmora
