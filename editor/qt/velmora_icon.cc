/*
 * Paints the same drawing once for each icon size, measured in sixteenths of the side, so the
 * proportions hold while the edges are drawn afresh.
 */
#include "qt/velmora_icon.h"

#include <QPainter>
#include <QPixmap>

namespace velmora {
namespace {

QPixmap DrawRack(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing, size > 16);
  const qreal unit = size / 16.0;
  // The rack.
  painter.setPen(QPen(QColor(40, 48, 60), unit < 1.5 ? 1 : unit));
  painter.setBrush(QColor(96, 110, 128));
  painter.drawRoundedRect(QRectF(0.5 * unit, 2.5 * unit, 15 * unit, 11 * unit), unit, unit);
  // Three modules, each with a status lamp.
  const QColor lamps[3] = {QColor(70, 200, 90), QColor(70, 200, 90), QColor(240, 180, 40)};
  for (int i = 0; i < 3; ++i) {
    // The modules start at 2, 6.5 and 11 units and are 3.5 wide, which leaves gaps of one unit and
    // ends the last at 14.5, inside the rack's right edge at 15.5.
    const QRectF module((2 + 4.5 * i) * unit, 4 * unit, 3.5 * unit, 8 * unit);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(220, 226, 232));
    painter.drawRect(module);
    painter.setBrush(lamps[i]);
    painter.drawRect(QRectF(module.x() + unit, module.y() + unit, 1.5 * unit, 1.5 * unit));
  }
  return pixmap;
}

}  // namespace

QIcon VelmoraIcon() {
  QIcon icon;
  for (int size : {16, 32, 48}) icon.addPixmap(DrawRack(size));
  return icon;
}

}  // namespace velmora
