// Centres a window the way the dialog manager of the platform these dialogs come from does: the
// whole window, frame and title bar included, over its owner's window, or in the work area of the
// screen when it has no owner. Qt centres only an estimate of the frame, which leaves windows
// high by about the title bar's height; this measures the frame once the window manager has put
// it on, and moves the window where it belongs.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace velmora {

// Where the frame's top-left corner goes to centre a window of clientSize with frame margins
// in area (the owner's frame, or the work area). A window larger than the work area keeps its
// top-left corner inside it, so the title bar stays reachable.
QPoint CentredFramePosition(const QSize& clientSize, const QMargins& frame, const QRect& area,
                            const QRect& workArea);

// Centres window every time it is shown, over its parent's window when it has one.
void CentreWhenShown(QWidget* window);

}  // namespace velmora
