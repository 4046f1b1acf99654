// Small functions for driving Velmora's widgets with real key and mouse events.
#pragma once

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include "editor/modal_driver.h"

namespace velmora::testing {

// The widget that keyboard input in window goes to.
inline QWidget* KeyTarget(QWidget* window) {
  QWidget* focus = window->focusWidget();
  return focus != nullptr ? focus : window;
}

inline void PressKey(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::keyClick(KeyTarget(window), key, modifiers);
}

// Replaces a line edit's text as a user would: focus it, select everything, type over it.
inline void TypeInto(QLineEdit* edit, const QString& text) {
  edit->setFocus(Qt::TabFocusReason);
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, text);
}

// Types text key by key into whatever has the focus, so that keys which move the focus take
// the rest of the text with them.
inline void TypeKeys(const QString& text) {
  for (QChar c : text) QTest::keyClicks(QApplication::focusWidget(), QString(c));
}

}  // namespace velmora::testing

// Fails the test with every failure the modal driver saw.
#define VELMORA_VERIFY_NO_DRIVER_FAILURES()                                        \
  do {                                                                             \
    const QStringList failures_ = ::velmora::testing::ModalDriver::Finish();       \
    QVERIFY2(failures_.isEmpty(), qPrintable(failures_.join(QStringLiteral("; ")))); \
  } while (false)
