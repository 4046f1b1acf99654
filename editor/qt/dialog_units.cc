/*
 * Turns dialog units into pixels: a horizontal unit is a quarter of the base width, a vertical one
 * an eighth of the base height. Apply measures the dialog's font when it runs, so set the font
 * first.
 */
#include "qt/dialog_units.h"

#include <QFontMetrics>

namespace velmora {

DialogBaseUnits MeasureDialogBaseUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  const int letters =
      metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // Average letter width, rounded: an advance of 364 gives 364 / 26 = 14, then (14 + 1) / 2 = 7.
  return {(letters / 26 + 1) / 2, metrics.height()};
}

// Rounds to nearest, halves away from zero: 235 units at base 7, divisor 4, give (1645 + 2) / 4 =
// 411.
int ScaleDialogUnits(int units, int base, int divisor) {
  const long long product = static_cast<long long>(units) * base;
  const long long half = divisor / 2;
  return static_cast<int>(product >= 0 ? (product + half) / divisor : (product - half) / divisor);
}

QRect DialogUnitsToPixels(const DialogBaseUnits& base, int x, int y, int width, int height) {
  return QRect(ScaleDialogUnits(x, base.x, 4), ScaleDialogUnits(y, base.y, 8),
               ScaleDialogUnits(width, base.x, 4), ScaleDialogUnits(height, base.y, 8));
}

QSize DialogUnitsToPixels(const DialogBaseUnits& base, int width, int height) {
  return QSize(ScaleDialogUnits(width, base.x, 4), ScaleDialogUnits(height, base.y, 8));
}

void DialogTemplateLayout::Apply() {
  const DialogBaseUnits base = MeasureDialogBaseUnits(dialog_->font());
  for (const auto& [control, rect] : controls_) {
    control->setGeometry(DialogUnitsToPixels(base, rect.x(), rect.y(), rect.width(), rect.height()));
  }
  dialog_->setFixedSize(DialogUnitsToPixels(base, width_, height_));
}

}  // namespace velmora
