// The application: named "Velmora" whatever the executable is called, since that name captions
// the framework's own message boxes, and runs the device table window once.
#pragma once

#include <QApplication>

namespace velmora {

class PlcEditorApp : public QApplication {
  Q_OBJECT

 public:
  PlcEditorApp(int& argc, char** argv);

  // Runs the window until it is closed; the program ends then.
  int InitInstance();
};

}  // namespace velmora
