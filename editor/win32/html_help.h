// Opens a topic of a compiled help file. The HTML Help engine is loaded from hhctrl.ocx when it is
// first needed, so the program neither needs its import library nor fails to start without it.
#pragma once

#include <windows.h>

#include <string>

namespace velmora {

// topic is "<file>::/<page>". True when a help window came up.
bool DisplayHelpTopic(HWND owner, const std::string& topic);

}  // namespace velmora
