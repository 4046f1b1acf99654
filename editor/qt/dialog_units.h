// Dialog templates are laid out in dialog units: a quarter of the dialog font's average
// character width across, an eighth of its height down. Converting them with the font the
// dialog really uses keeps every window in its template's proportions at any font size.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <utility>
#include <vector>

namespace velmora {

// Title bar, window menu and a close box, but no minimise or maximise box: the frame every
// dialog of the program has. Custom, since Qt otherwise adds every button it knows.
inline constexpr Qt::WindowFlags kDialogFrameHints = Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                                     Qt::WindowSystemMenuHint |
                                                     Qt::WindowCloseButtonHint;

struct DialogBaseUnits {
  int x;  // average character width in pixels
  int y;  // character height in pixels
};

// Averages over the 52 letters and rounds as the platform that defined the units does.
DialogBaseUnits MeasureDialogBaseUnits(const QFont& font);

// Rounds to the nearest pixel, halves away from zero.
int ScaleDialogUnits(int units, int base, int divisor);
QRect DialogUnitsToPixels(const DialogBaseUnits& base, int x, int y, int width, int height);
QSize DialogUnitsToPixels(const DialogBaseUnits& base, int width, int height);

// Places a dialog's controls from their template rectangles and sizes the dialog itself, again
// whenever its font changes.
class DialogTemplateLayout {
 public:
  DialogTemplateLayout(QWidget* dialog, int width, int height)
      : dialog_(dialog), width_(width), height_(height) {}

  void Add(QWidget* control, int x, int y, int width, int height) {
    controls_.push_back({control, QRect(x, y, width, height)});
  }
  void Apply();

 private:
  QWidget* dialog_;
  int width_;
  int height_;
  std::vector<std::pair<QWidget*, QRect>> controls_;
};

}  // namespace velmora
