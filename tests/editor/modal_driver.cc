/*
 * Lets a test act on a modal window or menu although the call that opens it blocks. A step is
 * queued before that call, and a timer polls from the running event loop until the window is up or
 * the time is over. Failures, seen messages and the count of pending steps are shared by all
 * steps, and a test ends with Finish, which waits for the steps and hands over the failures.
 */
#include "editor/modal_driver.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <memory>

namespace velmora::testing {
namespace {

QStringList& Failures() {
  static QStringList failures;
  return failures;
}

QList<ModalDriver::SeenMessage>& Messages() {
  static QList<ModalDriver::SeenMessage> messages;
  return messages;
}

int& Pending() {
  static int pending = 0;
  return pending;
}

constexpr int kPollMs = 5;

// Polls find until it returns a window or timeoutMs pass, then calls done with the window or
// with null.
void Poll(std::function<QWidget*()> find, std::function<void(QWidget*)> done, int timeoutMs) {
  auto* timer = new QTimer(qApp);
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  ++Pending();
  timer->setInterval(kPollMs);
  // Captures by value, because Poll has long returned when the timer fires.
  QObject::connect(timer, &QTimer::timeout, timer, [=] {
    QWidget* window = find();
    if (window == nullptr && clock->elapsed() < timeoutMs) return;
    // The timer is stopped and the count lowered before done runs, since a step may start an event
    // loop of its own, in which the timer would fire again.
    timer->stop();
    timer->deleteLater();
    --Pending();
    done(window);
  });
  timer->start();
}

std::function<QWidget*()> NewModalFinder() {
  // A window already up when the step is queued does not count, so a step can wait for a dialog
  // opened from another dialog.
  const QPointer<QWidget> before = QApplication::activeModalWidget();
  return [before]() -> QWidget* {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == before.data() || !modal->isVisible()) return nullptr;
    // A user types only once the window has come up active; under load the activation can
    // trail the showing, and keys sent before it would go nowhere.
    if (!modal->isActiveWindow()) {
      QApplication::setActiveWindow(modal);
      return nullptr;
    }
    return modal;
  };
}

}  // namespace

void ModalDriver::WhenModal(Step step, int timeoutMs) {
  Poll(NewModalFinder(),
       [step, timeoutMs](QWidget* modal) {
         if (modal == nullptr) {
           Fail(QStringLiteral("no modal window came up within %1 ms").arg(timeoutMs));
           // An open dialog would keep the test blocked in its event loop.
           CloseAllModals();
           return;
         }
         step(modal);
       },
       timeoutMs);
}

void ModalDriver::WhenPopupMenu(std::function<void(QMenu*)> step, int timeoutMs) {
  Poll([]() -> QWidget* { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); },
       [step, timeoutMs](QWidget* popup) {
         if (popup == nullptr) {
           Fail(QStringLiteral("no popup menu came up within %1 ms").arg(timeoutMs));
           return;
         }
         step(static_cast<QMenu*>(popup));
       },
       timeoutMs);
}

void ModalDriver::AnswerMessageBox(QMessageBox::StandardButton button) {
  WhenModal([button](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box == nullptr) {
      Fail(QStringLiteral("expected a message box, found %1").arg(modal->metaObject()->className()));
      CloseAllModals();
      return;
    }
    // Noted before the click, which closes the box and may end its life.
    Messages().append({box->windowTitle(), box->text(), box->icon(), box->standardButtons()});
    QAbstractButton* target = box->button(button);
    if (target == nullptr) {
      Fail(QStringLiteral("message box \"%1\" lacks the button asked for").arg(box->text()));
      CloseAllModals();
      return;
    }
    target->click();
  });
}

// Here running out of time is the good outcome, so Finish waits up to ms for it.
void ModalDriver::ForbidModal(int ms) {
  Poll(NewModalFinder(),
       [](QWidget* modal) {
         if (modal == nullptr) return;
         Fail(QStringLiteral("unexpected modal window \"%1\"").arg(modal->windowTitle()));
         CloseAllModals();
       },
       ms);
}

const QList<ModalDriver::SeenMessage>& ModalDriver::messages() { return Messages(); }

QStringList ModalDriver::Finish() {
  // Every step is bounded, so this wait is too.
  if (!QTest::qWaitFor([] { return Pending() == 0; }, 30000)) {
    Fail(QStringLiteral("steps still pending"));
  }
  CloseAllModals();
  QStringList failures = Failures();
  Failures().clear();
  // Messages are dropped here, so a test must look at messages() before it calls Finish.
  Messages().clear();
  return failures;
}

void ModalDriver::Fail(const QString& why) { Failures().append(why); }

void ModalDriver::CloseAllModals() {
  // The limit ends the loop if a window refuses to close or keeps opening others.
  for (int guard = 0; guard < 16; ++guard) {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) return;
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      dialog->reject();
    } else {
      modal->close();
    }
    // Lets the closed window's event loop unwind, so the next turn finds the window beneath it.
    QApplication::processEvents();
  }
}

}  // namespace velmora::testing
