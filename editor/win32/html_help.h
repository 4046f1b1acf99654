// Opens a topic of a compiled help file. The HTML Help engine is loaded from hhctrl.ocx when it is
// first needed, so the program neither needs its import library nor fails to start without it.
#pragma once

#include <windows.h>

#include <string>

namespace velmora {

// The help file is installed beside the program, and Velmora is usually started in the host's
// directory to edit the table there; so a bare file name in topic ("<file>::/<page>") is taken
// from beside the program when it is there, and otherwise left for HTML Help to resolve.
std::string HelpTopicBesideProgram(const std::string& topic, const std::string& programPath);

// True when a help window came up.
bool DisplayHelpTopic(HWND owner, const std::string& topic);

}  // namespace velmora
