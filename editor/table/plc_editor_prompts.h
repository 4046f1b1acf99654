// The dialogs and message boxes that the table logic opens, as plain calls that block until the
// user has answered. Each front-end implements them with its own toolkit; tests script them.
#pragma once

#include <cstdint>
#include <string>

namespace velmora {

// The fields of the device properties dialog that its caller presets and reads back.
struct PlcProperties {
  bool numberLocked = false;
  std::uint8_t deviceNumber = 0;
  std::uint32_t ipAddress = 0;  // first octet in the most significant byte
  int typeIndex = 0;            // a PlcType value, -1 when no type is chosen
};

enum class MessageIcon { Error, Warning };
enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No };

class PlcEditorPrompts {
 public:
  virtual ~PlcEditorPrompts() = default;

  // Runs the device properties dialog on properties; true when it ended with OK, and only then
  // does properties hold the user's entry.
  virtual bool RunPropertiesDialog(PlcProperties& properties) = 0;
  virtual MessageAnswer ShowMessage(const std::string& text, const std::string& caption,
                                    MessageButtons buttons, MessageIcon icon) = 0;
  virtual void RunAboutDialog() = 0;
  // topic is "<file>::/<page>"; true when a help window came up.
  virtual bool DisplayHelpTopic(const std::string& topic) = 0;
};

}  // namespace velmora
