/*
 * Answers the table logic's requests for dialogs, messages and help with modal windows over the
 * owner. Each request passes its values on to a dialog or a system call and translates the outcome
 * back into the table logic's own types.
 */
#include "win32/win32_plc_prompts.h"

#include "win32/about_dlg.h"
#include "win32/html_help.h"
#include "win32/plc_edit_dlg.h"

namespace velmora {

bool Win32PlcPrompts::RunPropertiesDialog(PlcProperties& properties) {
  PLCEditDlg dialog(instance_);
  dialog.numberLocked = properties.numberLocked;
  dialog.deviceNumber = properties.deviceNumber;
  dialog.ipAddress = properties.ipAddress;
  dialog.typeIndex = properties.typeIndex;
  // Anything but IDOK leaves properties untouched, so the caller keeps its old values.
  if (dialog.DoModal(owner_) != IDOK) return false;
  properties.deviceNumber = dialog.deviceNumber;
  properties.ipAddress = dialog.ipAddress;
  properties.typeIndex = dialog.typeIndex;
  return true;
}

MessageAnswer Win32PlcPrompts::ShowMessage(const std::string& text, const std::string& caption,
                                           MessageButtons buttons, MessageIcon icon) {
  UINT style = buttons == MessageButtons::YesNo ? MB_YESNO : MB_OK;
  style |= icon == MessageIcon::Warning ? MB_ICONWARNING : MB_ICONERROR;
  switch (::MessageBoxA(owner_, text.c_str(), caption.c_str(), style)) {
    case IDYES:
      return MessageAnswer::Yes;
    case IDNO:
      return MessageAnswer::No;
    // Besides IDOK this takes in 0, which MessageBoxA returns when it fails; a failed question is
    // thus never taken for Yes.
    default:
      return MessageAnswer::Ok;
  }
}

void Win32PlcPrompts::RunAboutDialog() { AboutDlg(instance_).DoModal(owner_); }

bool Win32PlcPrompts::DisplayHelpTopic(const std::string& topic) {
  // The qualification is needed: the plain name would find this member and not the free function.
  return velmora::DisplayHelpTopic(owner_, topic);
}

}  // namespace velmora
