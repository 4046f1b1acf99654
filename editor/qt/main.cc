#include "plc_editor_app.h"

int main(int argc, char** argv) {
  velmora::PlcEditorApp app(argc, argv);
  return app.InitInstance();
}
