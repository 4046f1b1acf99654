// The About box: the program's icon, name and version, and an OK button that ends it.
#pragma once

#include <QDialog>

namespace velmora {

class AboutDlg : public QDialog {
  Q_OBJECT

 public:
  explicit AboutDlg(QWidget* parent = nullptr);

  int DoModal() { return exec(); }
};

}  // namespace velmora
