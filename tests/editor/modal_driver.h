// Plays the user in modal dialogs and popup menus that a test opens for real. A step is queued
// before the click that opens its window and runs from the event loop once that window is up,
// within a bounded wait. A step whose window never comes up, or a window that comes up where
// none may, is recorded as a failure and every modal window left is rejected, so a test can
// neither hang nor pass by accident. Finish() at the end of each test reports what went wrong.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <functional>

namespace velmora::testing {

class ModalDriver {
 public:
  using Step = std::function<void(QWidget* window)>;

  // Runs step on the first visible modal window other than the one active now.
  static void WhenModal(Step step, int timeoutMs = 5000);
  // Runs step on the first popup menu that opens.
  static void WhenPopupMenu(std::function<void(QMenu* menu)> step, int timeoutMs = 5000);
  // Records the next message box in messages() and presses button in it.
  static void AnswerMessageBox(QMessageBox::StandardButton button);
  // Fails the test if a new modal window comes up within ms, and closes it.
  static void ForbidModal(int ms = 300);

  struct SeenMessage {
    QString caption;
    QString text;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
  };
  static const QList<SeenMessage>& messages();

  // Waits until every queued step has run or timed out, then returns the failures seen since
  // the last Finish() and clears them, closing whatever modal window is still open.
  static QStringList Finish();
  static void Fail(const QString& why);
  static void CloseAllModals();
};

}  // namespace velmora::testing
