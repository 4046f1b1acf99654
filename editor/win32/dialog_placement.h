// Where Velmora's dialogs open: each template places its dialog at 0,0 without a centring style,
// so the program centres it itself, as the dialogs have always opened: a dialog without an owner
// in the work area of its screen, an owned one over its owner, kept on the screen either way.
#pragma once

#include <windows.h>

namespace velmora {

void CenterDialog(HWND dialog);

}  // namespace velmora
