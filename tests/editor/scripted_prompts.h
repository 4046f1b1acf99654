// Answers the table logic's dialogs from a script and records what it was asked, so a test can
// see both the presets a dialog was opened with and every message shown.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "table/plc_editor_prompts.h"

namespace velmora::testing {

class ScriptedPrompts final : public PlcEditorPrompts {
 public:
  struct Message {
    std::string text;
    std::string caption;
    MessageButtons buttons;
    MessageIcon icon;
  };
  // Plays the user in one properties dialog: may change the fields, returns whether OK ended it.
  using DialogStep = std::function<bool(PlcProperties&)>;

  void ExpectDialog(DialogStep step) { dialogSteps_.push_back(std::move(step)); }
  void AnswerNext(MessageAnswer answer) { answers_.push_back(answer); }
  void SetHelpShown(bool shown) { helpShown_ = shown; }

  bool RunPropertiesDialog(PlcProperties& properties) override {
    dialogPresets.push_back(properties);
    if (dialogSteps_.empty()) return false;
    DialogStep step = std::move(dialogSteps_.front());
    dialogSteps_.pop_front();
    return step(properties);
  }
  MessageAnswer ShowMessage(const std::string& text, const std::string& caption,
                            MessageButtons buttons, MessageIcon icon) override {
    messages.push_back({text, caption, buttons, icon});
    if (answers_.empty()) return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
    const MessageAnswer answer = answers_.front();
    answers_.pop_front();
    return answer;
  }
  void RunAboutDialog() override { ++aboutRuns; }
  bool DisplayHelpTopic(const std::string& topic) override {
    helpTopics.push_back(topic);
    return helpShown_;
  }

  std::vector<PlcProperties> dialogPresets;
  std::vector<Message> messages;
  std::vector<std::string> helpTopics;
  int aboutRuns = 0;

 private:
  std::deque<DialogStep> dialogSteps_;
  std::deque<MessageAnswer> answers_;
  bool helpShown_ = false;
};

}  // namespace velmora::testing
