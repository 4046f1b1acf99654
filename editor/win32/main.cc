// Velmora for Windows: the device table editor on the same table logic as the Qt front-end.
#include <windows.h>

#include "win32/plc_editor_app.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  return velmora::RunPlcEditorApp(instance);
}
