#include "qt/window_centring.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace velmora {
namespace {

// Frames of one window manager are alike, so the last frame measured is the best guess for a
// window whose own frame is not known yet.
QMargins& LastFrameSeen() {
  static QMargins frame;
  return frame;
}

class Centring final : public QObject {
 public:
  explicit Centring(QWidget* window) : QObject(window), window_(window) {
    window->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Show) {
      Centre(Guess());
      // The frame is known for certain only once the window is on screen.
      if (QWindow* handle = window_->windowHandle()) {
        handle->removeEventFilter(this);
        handle->installEventFilter(this);
        waitingForFrame_ = true;
      }
    } else if (waitingForFrame_ && watched == window_->windowHandle() &&
               event->type() == QEvent::Expose && window_->windowHandle()->isExposed()) {
      waitingForFrame_ = false;
      const QMargins frame = window_->windowHandle()->frameMargins();
      if (!frame.isNull()) LastFrameSeen() = frame;
      if (frame != centredWith_) Centre(frame);
    }
    return false;
  }

 private:
  QMargins Guess() const {
    if (QWindow* handle = window_->windowHandle()) {
      const QMargins own = handle->frameMargins();
      if (!own.isNull()) return own;
    }
    return LastFrameSeen();
  }

  void Centre(const QMargins& frame) {
    const QWidget* owner = window_->parentWidget() ? window_->parentWidget()->window() : nullptr;
    const QScreen* screen = owner != nullptr ? owner->screen() : window_->screen();
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect workArea = screen->availableGeometry();
    const QRect area = owner != nullptr && owner->isVisible() ? owner->frameGeometry() : workArea;
    const QPoint frameAt = CentredFramePosition(window_->size(), frame, area, workArea);
    // move() places the client area offset by the frame Qt knows of, which is none until the
    // window is on screen; so the client's place is worked out here from the frame measured or
    // guessed.
    const QPoint clientAt = frameAt + QPoint(frame.left(), frame.top());
    const QPoint knownOffset = window_->geometry().topLeft() - window_->frameGeometry().topLeft();
    window_->move(clientAt - knownOffset);
    centredWith_ = frame;
  }

  QPointer<QWidget> window_;
  QMargins centredWith_;
  bool waitingForFrame_ = false;
};

}  // namespace

QPoint CentredFramePosition(const QSize& clientSize, const QMargins& frame, const QRect& area,
                            const QRect& workArea) {
  const int width = clientSize.width() + frame.left() + frame.right();
  const int height = clientSize.height() + frame.top() + frame.bottom();
  // Rounded down, as integer halving on that platform does.
  int x = area.x() + (area.width() - width) / 2;
  int y = area.y() + (area.height() - height) / 2;
  x = std::max(workArea.left(), std::min(x, workArea.right() + 1 - width));
  y = std::max(workArea.top(), std::min(y, workArea.bottom() + 1 - height));
  return {x, y};
}

void CentreWhenShown(QWidget* window) { new Centring(window); }

}  // namespace velmora
