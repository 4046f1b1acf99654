/*
 * Turns the table logic's prompts into Qt windows owned by owner_. Each dialog or message box is a
 * local that lives for one call, so nothing carries over to the next; help topics are handed to
 * OpenHelpTopic instead.
 */
#include "qt/qt_plc_prompts.h"

#include <QMessageBox>

#include "qt/about_dlg.h"
#include "qt/help_viewer.h"
#include "qt/plc_edit_dlg.h"
#include "qt/window_centring.h"

namespace velmora {

bool QtPlcPrompts::RunPropertiesDialog(PlcProperties& properties) {
  PLCEditDlg dialog(owner_);
  dialog.numberLocked = properties.numberLocked;
  dialog.deviceNumber = properties.deviceNumber;
  dialog.ipAddress = properties.ipAddress;
  dialog.typeIndex = properties.typeIndex;
  // Leaving without OK returns before the copies below, so the caller's properties keep their
  // preset values. numberLocked only goes in and is not read back.
  if (dialog.DoModal() != QDialog::Accepted) return false;
  properties.deviceNumber = dialog.deviceNumber;
  properties.ipAddress = dialog.ipAddress;
  properties.typeIndex = dialog.typeIndex;
  return true;
}

MessageAnswer QtPlcPrompts::ShowMessage(const std::string& text, const std::string& caption,
                                        MessageButtons buttons, MessageIcon icon) {
  const bool yesNo = buttons == MessageButtons::YesNo;
  QMessageBox box(icon == MessageIcon::Error ? QMessageBox::Critical : QMessageBox::Warning,
                  QString::fromStdString(caption), QString::fromStdString(text),
                  yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, owner_);
  box.setDefaultButton(yesNo ? QMessageBox::Yes : QMessageBox::Ok);
  CentreWhenShown(&box);
  box.setWindowModality(Qt::WindowModal);
  const int answer = box.exec();
  // A box with only OK reports Ok however it was closed. In a Yes/No box anything other than Yes,
  // Escape included, counts as No.
  if (!yesNo) return MessageAnswer::Ok;
  return answer == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
}

void QtPlcPrompts::RunAboutDialog() {
  AboutDlg about(owner_);
  about.DoModal();
}

bool QtPlcPrompts::DisplayHelpTopic(const std::string& topic) {
  return OpenHelpTopic(QString::fromStdString(topic), owner_);
}

}  // namespace velmora
