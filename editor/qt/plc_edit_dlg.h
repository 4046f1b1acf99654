// The device properties dialog: one device number, IPv4 address and PLC type. The caller sets
// the public fields, runs DoModal, and reads them back only when it returned QDialog::Accepted;
// after Cancel they hold what the caller set. The dialog never looks at the device table:
// refusing a number already in use is the caller's business.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <cstdint>

#include "qt/dialog_units.h"
#include "qt/ip_address_edit.h"

namespace velmora {

class PLCEditDlg : public QDialog {
  Q_OBJECT

 public:
  explicit PLCEditDlg(QWidget* parent = nullptr);

  int DoModal() { return exec(); }

  bool numberLocked = false;
  std::uint8_t deviceNumber = 0;
  std::uint32_t ipAddress = 0;
  int typeIndex = 0;

  QPushButton* okButton() const { return okButton_; }
  QPushButton* cancelButton() const { return cancelButton_; }
  QLineEdit* numberEdit() const { return numberEdit_; }
  IpAddressEdit* addressEdit() const { return addressEdit_; }
  QComboBox* typeCombo() const { return typeCombo_; }

 public slots:
  void accept() override;
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // Fills the controls from the fields each time the dialog opens.
  void OnInitDialog();

  QPushButton* okButton_;
  QPushButton* cancelButton_;
  QLineEdit* numberEdit_;
  IpAddressEdit* addressEdit_;
  QComboBox* typeCombo_;
  DialogTemplateLayout layout_;
  bool initialised_ = false;
};

}  // namespace velmora
