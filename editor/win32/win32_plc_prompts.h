// The table logic's dialogs and message boxes, as Win32 modal dialogs and message boxes owned by
// the device table dialog.
#pragma once

#include <windows.h>

#include "table/plc_editor_prompts.h"

namespace velmora {

class Win32PlcPrompts final : public PlcEditorPrompts {
 public:
  explicit Win32PlcPrompts(HINSTANCE instance) : instance_(instance) {}
  // REQUIRES: called before any prompt; owner outlives every prompt.
  void SetOwner(HWND owner) { owner_ = owner; }

  bool RunPropertiesDialog(PlcProperties& properties) override;
  MessageAnswer ShowMessage(const std::string& text, const std::string& caption,
                            MessageButtons buttons, MessageIcon icon) override;
  void RunAboutDialog() override;
  bool DisplayHelpTopic(const std::string& topic) override;

 private:
  HINSTANCE instance_;
  HWND owner_ = nullptr;
};

}  // namespace velmora
