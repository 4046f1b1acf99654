/*
 * Opens the real properties dialog modally, plays the user in it, and checks what it shows,
 * returns and leaves in its fields. Run() queues a step and blocks in DoModal(); the step runs
 * inside that loop, reads widgets into local variables and has to end the dialog. The comparisons
 * follow once Run() has returned, because a failed QCOMPARE in the step would merely leave the
 * lambda, with the dialog still open.
 */
#include "qt/plc_edit_dlg.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "editor/modal_driver.h"
#include "qt/plc_editor_app.h"
#include "editor/qt_test_support.h"

namespace velmora {

using testing::ModalDriver;
using testing::PressKey;
using testing::TypeInto;

// What the dialog showed when it came up.
struct Shown {
  QString number;
  bool numberEnabled = false;
  QStringList addressFields;
  QString typeText;
  // -2 is neither a row nor the -1 that Qt gives for no selection, so a Shown that was not filled
  // in matches neither.
  int typeIndex = -2;
  QStringList typeItems;
  // Starts at the value the type box test refuses, so a capture that did not run fails there.
  bool typeEditable = true;
  QWidget* focus = nullptr;
  QString title;
};

// Call it first in a step: focusWidget() belongs to the application, and the next key or close
// would move it.
Shown Capture(PLCEditDlg* dialog) {
  Shown shown;
  shown.number = dialog->numberEdit()->text();
  shown.numberEnabled = dialog->numberEdit()->isEnabled();
  for (int i = 0; i < 4; ++i) shown.addressFields << dialog->addressEdit()->field(i)->text();
  shown.typeText = dialog->typeCombo()->currentText();
  shown.typeIndex = dialog->typeCombo()->currentIndex();
  for (int i = 0; i < dialog->typeCombo()->count(); ++i) shown.typeItems << dialog->typeCombo()->itemText(i);
  shown.typeEditable = dialog->typeCombo()->isEditable();
  shown.focus = QApplication::focusWidget();
  shown.title = dialog->windowTitle();
  return shown;
}

// Runs dialog modally; step plays the user once it is up.
int Run(PLCEditDlg& dialog, std::function<void(PLCEditDlg*)> step) {
  // step is copied into the queued lambda, while dialog is held by reference, which works because
  // the caller's dialog outlives DoModal().
  ModalDriver::WhenModal([&dialog, step](QWidget* modal) {
    // The driver hands over the first new modal window, whichever it is. Closing all of them lets
    // DoModal() return, and the recorded failure then fails the test.
    if (modal != &dialog) {
      ModalDriver::Fail(QStringLiteral("another window came up: %1").arg(modal->windowTitle()));
      ModalDriver::CloseAllModals();
      return;
    }
    step(&dialog);
  });
  return dialog.DoModal();
}

// Qt Test runs the private slots in order of declaration, feeds a slot from the _data slot of the
// same name, and calls cleanup() after each row.
class PlcEditDlgTest : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() {
    VELMORA_VERIFY_NO_DRIVER_FAILURES();
  }

  // The step touches no field, so Enter has to reach OK through the initial focus and hand the
  // presets back: number 3, and the address and type the test left alone, both 0.
  void addOpensEditableOnTheNumberAndEnterReturnsIt() {
    PLCEditDlg dialog;
    dialog.deviceNumber = 3;
    Shown shown;
    const int result = Run(dialog, [&](PLCEditDlg* d) {
      shown = Capture(d);
      PressKey(d, Qt::Key_Return);
    });
    QCOMPARE(shown.title, QStringLiteral("PLC properties editor"));
    QCOMPARE(shown.number, QStringLiteral("3"));
    QVERIFY(shown.numberEnabled);
    QCOMPARE(shown.addressFields, (QStringList{"0", "0", "0", "0"}));
    QCOMPARE(shown.typeText, QStringLiteral("SLC"));
    QCOMPARE(shown.focus, dialog.okButton());
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(int(dialog.deviceNumber), 3);
    QCOMPARE(dialog.ipAddress, 0u);
    QCOMPARE(dialog.typeIndex, 0);
  }

  // Type 1 would be PLC5, but without numberLocked the box starts on row 0; a preset type shows up
  // in the locked dialog, as the next test checks.
  void unlockedDialogStartsOnSlcWhateverTheType() {
    PLCEditDlg dialog;
    dialog.typeIndex = 1;
    Shown shown;
    Run(dialog, [&](PLCEditDlg* d) {
      shown = Capture(d);
      d->reject();
    });
    QCOMPARE(shown.typeIndex, 0);
  }

  // Types 0 and 1 are rows of the box. 2 and 255 match no row, so the box comes up blank, and OK
  // then returns -1 instead of the stored value.
  void editShowsTheStoredEntryWithTheNumberLocked_data() {
    QTest::addColumn<int>("storedType");
    QTest::addColumn<QString>("shownType");
    QTest::addColumn<int>("returnedType");
    QTest::newRow("SLC") << 0 << "SLC" << 0;
    QTest::newRow("PLC5") << 1 << "PLC5" << 1;
    QTest::newRow("type byte 2") << 2 << "" << -1;
    QTest::newRow("type byte 255") << 255 << "" << -1;
  }
  void editShowsTheStoredEntryWithTheNumberLocked() {
    QFETCH(int, storedType);
    QFETCH(QString, shownType);
    QFETCH(int, returnedType);
    PLCEditDlg dialog;
    dialog.numberLocked = true;
    dialog.deviceNumber = 42;
    // The first octet is in the top byte: C0 is 192, A8 is 168, 01 is 1 and 0A is 10.
    dialog.ipAddress = 0xC0A8010A;
    dialog.typeIndex = storedType;
    Shown shown;
    const int result = Run(dialog, [&](PLCEditDlg* d) {
      shown = Capture(d);
      PressKey(d, Qt::Key_Return);
    });
    QCOMPARE(shown.number, QStringLiteral("42"));
    QVERIFY(!shown.numberEnabled);
    QCOMPARE(shown.addressFields, (QStringList{"192", "168", "1", "10"}));
    QCOMPARE(shown.typeText, shownType);
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(int(dialog.deviceNumber), 42);
    QCOMPARE(dialog.ipAddress, 0xC0A8010Au);
    QCOMPARE(dialog.typeIndex, returnedType);
  }

  void deviceNumberIsValidated_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("number");
    // What the number field accepts is the table logic's (row_text_test); here, that OK reaches
    // it and that a refusal keeps the dialog open with the box, focus and selection it needs.
    QTest::newRow("256") << "256" << false << 0;
    // Leading zeros are accepted and dropped. The number column counts for accepted rows; the
    // refused row is checked against the preset 9.
    QTest::newRow("007") << "007" << true << 7;
  }
  void deviceNumberIsValidated() {
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QFETCH(int, number);
    PLCEditDlg dialog;
    dialog.deviceNumber = 9;
    bool stayedOpen = false;
    QWidget* focusAfter = nullptr;
    QString selectedAfter;
    const int result = Run(dialog, [&](PLCEditDlg* d) {
      TypeInto(d->numberEdit(), typed);
      // Has to be queued before the click, which blocks while the box is up. The accepted row
      // queues nothing, since an answer without a box would time out as a failure.
      if (!accepted) ModalDriver::AnswerMessageBox(QMessageBox::Ok);
      d->okButton()->click();  // returns once the message box is answered
      stayedOpen = d->isVisible();
      // A window manager hands the activation back to the dialog once the box has gone; the
      // offscreen platform has none, so the test does it.
      QApplication::setActiveWindow(d);
      if (stayedOpen && !QTest::qWaitForWindowActive(d, 2000)) ModalDriver::Fail("not reactivated");
      focusAfter = QApplication::focusWidget();
      selectedAfter = d->numberEdit()->selectedText();
      // Rejecting after an accepted OK would overwrite the result that DoModal() returns.
      if (stayedOpen) d->reject();
    });
    if (accepted) {
      QCOMPARE(result, int(QDialog::Accepted));
      QCOMPARE(int(dialog.deviceNumber), number);
      QVERIFY(ModalDriver::messages().isEmpty());
      return;
    }
    QVERIFY(stayedOpen);
    QCOMPARE(ModalDriver::messages().size(), 1);
    const ModalDriver::SeenMessage& message = ModalDriver::messages().first();
    QCOMPARE(message.text, QStringLiteral("Please enter an integer between 0 and 255."));
    QCOMPARE(message.caption, QStringLiteral("Velmora"));
    QCOMPARE(message.icon, QMessageBox::Warning);
    QCOMPARE(message.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(focusAfter, static_cast<QWidget*>(dialog.numberEdit()));
    // The whole refused text is selected, so the next key typed replaces it.
    QCOMPARE(selectedAfter, typed);
    QCOMPARE(result, int(QDialog::Rejected));
    QCOMPARE(int(dialog.deviceNumber), 9);
  }

  void numberFieldTakesDigitsOnly() {
    PLCEditDlg dialog;
    QString text;
    Run(dialog, [&](PLCEditDlg* d) {
      // Each unwanted character is dropped on its own and the digits around it stay, which leaves
      // 1, 2 and 3.
      TypeInto(d->numberEdit(), QStringLiteral("1a-2 .b3"));
      text = d->numberEdit()->text();
      d->reject();
    });
    QCOMPARE(text, QStringLiteral("123"));
  }

  void cancelKeepsThePresets_data() {
    QTest::addColumn<int>("how");
    QTest::newRow("Cancel button") << 0;
    QTest::newRow("Escape") << 1;
    QTest::newRow("close box") << 2;
  }
  // Number, address and type are all changed before leaving, Down moving the type to PLC5, so a
  // field written back without OK would differ from its preset.
  void cancelKeepsThePresets() {
    QFETCH(int, how);
    PLCEditDlg dialog;
    dialog.deviceNumber = 4;
    dialog.ipAddress = 0x0A000001;
    dialog.typeIndex = 0;
    const int result = Run(dialog, [&](PLCEditDlg* d) {
      TypeInto(d->numberEdit(), QStringLiteral("77"));
      TypeInto(d->addressEdit()->field(0), QStringLiteral("172"));
      d->typeCombo()->setFocus(Qt::TabFocusReason);
      QTest::keyClick(d->typeCombo(), Qt::Key_Down);
      if (how == 0) d->cancelButton()->click();
      if (how == 1) PressKey(d, Qt::Key_Escape);
      if (how == 2) d->close();
    });
    QCOMPARE(result, int(QDialog::Rejected));
    QCOMPARE(int(dialog.deviceNumber), 4);
    QCOMPARE(dialog.ipAddress, 0x0A000001u);
    QCOMPARE(dialog.typeIndex, 0);
  }

  void typeBoxOffersTheTwoFamiliesAndCannotBeTypedInto() {
    PLCEditDlg dialog;
    Shown shown;
    QString afterTyping;
    const int result = Run(dialog, [&](PLCEditDlg* d) {
      shown = Capture(d);
      d->typeCombo()->setFocus(Qt::TabFocusReason);
      // No item starts with these letters, so the keyboard search of the combo box finds nothing
      // and SLC stays. The Down that follows then moves to row 1.
      QTest::keyClicks(d->typeCombo(), QStringLiteral("xyz"));
      afterTyping = d->typeCombo()->currentText();
      QTest::keyClick(d->typeCombo(), Qt::Key_Down);
      d->okButton()->click();
    });
    QCOMPARE(shown.typeItems, (QStringList{"SLC", "PLC5"}));
    QVERIFY(!shown.typeEditable);
    QCOMPARE(afterTyping, QStringLiteral("SLC"));
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(dialog.typeIndex, 1);
  }

  // The same object runs twice; filling the box again without emptying it would give 4 items.
  void reopeningRefillsTheTypeBox() {
    PLCEditDlg dialog;
    int items = 0;
    Run(dialog, [](PLCEditDlg* d) { d->reject(); });
    Run(dialog, [&](PLCEditDlg* d) {
      items = d->typeCombo()->count();
      d->reject();
    });
    QCOMPARE(items, 2);
  }

  void enteredAddressComesBackAndABlankOneIsZero() {
    PLCEditDlg dialog;
    dialog.ipAddress = 0x01020304;
    Run(dialog, [](PLCEditDlg* d) {
      d->addressEdit()->setFocus(Qt::TabFocusReason);
      // The keys go to whatever has the focus, so the dots have to carry the typing from field to
      // field. 10, 20, 30 and 40 are 0A, 14, 1E and 28 in hex.
      testing::TypeKeys(QStringLiteral("10.20.30.40"));
      d->okButton()->click();
    });
    QCOMPARE(dialog.ipAddress, 0x0A141E28u);

    // This run starts from the address just entered, so 0 shows that blank fields count as zero
    // and do not keep the old octets.
    Run(dialog, [](PLCEditDlg* d) {
      for (int i = 0; i < 4; ++i) TypeInto(d->addressEdit()->field(i), QString());
      d->okButton()->click();
    });
    QCOMPARE(dialog.ipAddress, 0u);
  }

  void tabOrderFollowsTheTemplate_data() {
    QTest::addColumn<bool>("locked");
    QTest::newRow("add") << false;
    QTest::newRow("edit") << true;
  }
  void tabOrderFollowsTheTemplate() {
    QFETCH(bool, locked);
    PLCEditDlg dialog;
    dialog.numberLocked = locked;
    QList<QWidget*> order;
    Run(dialog, [&](PLCEditDlg* d) {
      // The focus is noted before each Tab, so the first entry is where the dialog opened.
      for (int i = 0; i < 6; ++i) {
        order << QApplication::focusWidget();
        PressKey(d, Qt::Key_Tab);
      }
      d->reject();
    });
    QList<QWidget*> expected = {dialog.okButton(), dialog.cancelButton()};
    if (!locked) expected << dialog.numberEdit();
    // The address is a single stop: Tab leaves its first field for the type box. Unlocked, the
    // sixth stop is OK again; locked, the disabled number is skipped, so OK is fifth and Cancel
    // sixth.
    expected << dialog.addressEdit()->field(0) << dialog.typeCombo() << dialog.okButton();
    if (locked) expected << dialog.cancelButton();
    QCOMPARE(order, expected);
  }

  // The dialog is not shown here, so setFont() alone has to lay it out again. The expected sizes
  // come from base units measured in the same font.
  void geometryKeepsTheTemplateProportionsAtAnyFontSize() {
    QSize sizes[2];
    for (int i = 0; i < 2; ++i) {
      PLCEditDlg dialog;
      QFont font = dialog.font();
      font.setPointSize(i == 0 ? 8 : 16);
      dialog.setFont(font);
      const DialogBaseUnits base = MeasureDialogBaseUnits(font);
      QCOMPARE(dialog.size(), DialogUnitsToPixels(base, 164, 95));
      QCOMPARE(dialog.okButton()->geometry(), DialogUnitsToPixels(base, 21, 76, 50, 14));
      QCOMPARE(dialog.addressEdit()->geometry(), DialogUnitsToPixels(base, 52, 26, 100, 15));
      sizes[i] = dialog.size();
    }
    // Twice the point size need not give exactly twice the width, as font metrics are rounded, so
    // more than one and a half times is enough: 300 pixels would have to grow beyond 450.
    QVERIFY(sizes[1].width() > sizes[0].width() * 3 / 2);
  }
};

}  // namespace velmora

// The program's own application object, so the dialog sees the name it really runs under.
int main(int argc, char** argv) {
  velmora::PlcEditorApp app(argc, argv);
  velmora::PlcEditDlgTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "plc_edit_dlg_test.moc"
