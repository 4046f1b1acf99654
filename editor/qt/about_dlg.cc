#include "qt/about_dlg.h"

#include <QLabel>
#include <QPushButton>

#include "qt/dialog_units.h"
#include "quintrel/version.h"
#include "qt/velmora_icon.h"
#include "qt/window_centring.h"

namespace velmora {

AboutDlg::AboutDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | kDialogFrameHints) {
  setWindowTitle(QStringLiteral("About Velmora"));
  CentreWhenShown(this);
  setWindowModality(Qt::WindowModal);
  auto* picture = new QLabel(this);
  picture->setPixmap(VelmoraIcon().pixmap(32, 32));
  picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  auto* name = new QLabel(QStringLiteral("Velmora Version 1.0"), this);
  name->setTextFormat(Qt::PlainText);
  // The first line is the one the program has always shown; this one tells releases apart.
  auto* release = new QLabel(QStringLiteral("File version " QUINTREL_VERSION), this);
  release->setTextFormat(Qt::PlainText);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  DialogTemplateLayout layout(this, 235, 55);
  // The picture keeps the icon's own size, as an icon control does.
  const DialogBaseUnits base = MeasureDialogBaseUnits(font());
  const QRect pictureRect = DialogUnitsToPixels(base, 11, 17, 20, 20);
  layout.Add(name, 40, 10, 119, 8);
  layout.Add(release, 40, 25, 119, 8);
  layout.Add(ok, 178, 7, 50, 16);
  layout.Apply();
  picture->setGeometry(pictureRect.x(), pictureRect.y(), 32, 32);
  ok->setFocus(Qt::OtherFocusReason);
}

}  // namespace velmora
