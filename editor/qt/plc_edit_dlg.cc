/*
 * Builds and lays out the properties dialog once, then passes data through it in a round trip on
 * each run. The first show event copies the public fields into the controls, and accept checks the
 * number and copies the controls back. Accepting and rejecting both end in done, which clears
 * initialised_ so that the next run fills the controls afresh.
 */
#include "qt/plc_edit_dlg.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpressionValidator>
#include <QShowEvent>

#include "table_file/plc_table_file.h"
#include "table/row_text.h"
#include "qt/window_centring.h"

namespace velmora {
namespace {

QLabel* FieldLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  return label;
}

}  // namespace

PLCEditDlg::PLCEditDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | kDialogFrameHints),
      layout_(this, 164, 95) {
  setWindowTitle(QStringLiteral("PLC properties editor"));
  setObjectName(QStringLiteral("PLCEditDlg"));
  CentreWhenShown(this);
  // Blocks its owner only, as the platform's modal dialogs disable only their owner: the help
  // window stays usable.
  setWindowModality(Qt::WindowModal);

  // Created in tab order.
  okButton_ = new QPushButton(QStringLiteral("OK"), this);
  okButton_->setDefault(true);
  cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
  QLabel* numberLabel = FieldLabel(QStringLiteral("PLC #"), this);
  numberEdit_ = new QLineEdit(this);
  // Admits digits only; an empty field or a number that is too large is left for accept to refuse.
  numberEdit_->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), numberEdit_));
  QLabel* addressLabel = FieldLabel(QStringLiteral("IP address"), this);
  addressEdit_ = new IpAddressEdit(this);
  QLabel* typeLabel = FieldLabel(QStringLiteral("PLC type"), this);
  typeCombo_ = new QComboBox(this);
  typeCombo_->setEditable(false);
  typeCombo_->setInsertPolicy(QComboBox::NoInsert);

  numberLabel->setBuddy(numberEdit_);
  addressLabel->setBuddy(addressEdit_);
  typeLabel->setBuddy(typeCombo_);

  layout_.Add(okButton_, 21, 76, 50, 14);
  layout_.Add(cancelButton_, 93, 76, 50, 14);
  layout_.Add(numberLabel, 8, 8, 40, 12);
  layout_.Add(numberEdit_, 52, 8, 44, 12);
  layout_.Add(addressLabel, 8, 28, 40, 12);
  layout_.Add(addressEdit_, 52, 26, 100, 15);
  layout_.Add(typeLabel, 8, 48, 40, 12);
  // The template's 44 units include the open list; closed, the box is one field high.
  layout_.Add(typeCombo_, 52, 48, 80, 12);
  layout_.Apply();

  connect(okButton_, &QPushButton::clicked, this, &PLCEditDlg::accept);
  connect(cancelButton_, &QPushButton::clicked, this, &PLCEditDlg::reject);
}

void PLCEditDlg::showEvent(QShowEvent* event) {
  // A dialog can get more than one show event in a run, for instance when it is restored after
  // being minimised. The flag keeps a later one from overwriting what the user has typed.
  if (!initialised_) {
    initialised_ = true;
    OnInitDialog();
  }
  QDialog::showEvent(event);
}

void PLCEditDlg::OnInitDialog() {
  numberEdit_->setText(QString::number(deviceNumber));
  addressEdit_->setAddress(ipAddress);
  // A dialog run before still holds the names of that run, so they are removed first. The
  // selection below can be set only once the items exist.
  typeCombo_->clear();
  for (const char* name : quintrel::PlcTypeNames) typeCombo_->addItem(QString::fromLatin1(name));
  numberEdit_->setEnabled(!numberLocked);
  typeCombo_->setCurrentIndex(InitialTypeSelection(numberLocked, typeIndex));
  okButton_->setFocus(Qt::OtherFocusReason);
}

void PLCEditDlg::accept() {
  const std::optional<std::uint8_t> number = ParseDeviceNumber(numberEdit_->text().toStdString());
  // Tested before any public field is written, so a refused number leaves all of them as the
  // caller set them and the dialog open.
  if (!number) {
    QMessageBox box(QMessageBox::Warning, QApplication::applicationName(),
                    QStringLiteral("Please enter an integer between 0 and 255."), QMessageBox::Ok,
                    this);
    CentreWhenShown(&box);
    box.setWindowModality(Qt::WindowModal);
    box.exec();
    numberEdit_->setFocus(Qt::OtherFocusReason);
    numberEdit_->selectAll();
    return;
  }
  deviceNumber = *number;
  ipAddress = addressEdit_->address();
  typeIndex = typeCombo_->currentIndex();
  QDialog::accept();
}

void PLCEditDlg::done(int result) {
  initialised_ = false;
  QDialog::done(result);
}

void PLCEditDlg::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::FontChange) layout_.Apply();
}

}  // namespace velmora
