// The table logic's dialogs and message boxes in Qt: the properties dialog, the About box, and
// message boxes owned by the device table window; the help topic opens in the help window.
#pragma once

#include <QWidget>

#include "table/plc_editor_prompts.h"

namespace velmora {

class QtPlcPrompts final : public PlcEditorPrompts {
 public:
  // REQUIRES: owner outlives this object.
  explicit QtPlcPrompts(QWidget* owner) : owner_(owner) {}

  bool RunPropertiesDialog(PlcProperties& properties) override;
  MessageAnswer ShowMessage(const std::string& text, const std::string& caption,
                            MessageButtons buttons, MessageIcon icon) override;
  void RunAboutDialog() override;
  bool DisplayHelpTopic(const std::string& topic) override;

 private:
  QWidget* owner_;
};

}  // namespace velmora
