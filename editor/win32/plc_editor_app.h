// Velmora's start and its one run: the common controls, then the device table dialog as the
// program's main window; the program ends as soon as that dialog is gone.
#pragma once

#include <windows.h>

#include <string>

namespace velmora {

// The full path of the program's executable; empty when the system cut it short, since a cut
// path names some other file.
std::string ProgramPath();

// The program's file name without its extension ("Velmora"): the caption of the program's own
// validation messages.
std::string ApplicationName();

int RunPlcEditorApp(HINSTANCE instance);

}  // namespace velmora
