/*
 * Drives an IpAddressEdit with key events and checks the text of its four fields, the address they
 * form and the warnings it gives. A new window is built for every data row, with a button ahead of
 * the control from which Enter tabs into the first field. Most cases sit in one table of preset,
 * typed sequence, expected fields and warning, where TypeSequence turns the text into keys. The
 * window must be active before anything is typed, because keys go to the widget that has the
 * focus.
 */
#include "qt/ip_address_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include "editor/qt_test_support.h"

namespace velmora {

class IpAddressEditTest : public QObject {
  Q_OBJECT

 private:
  // Tabs into the control from a button before it, as the dialog's tab order does.
  void Enter() {
    before_->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(before_, Qt::Key_Tab);
    // Tab must land in the first field. On failure QCOMPARE returns only from Enter, so the
    // calling test is marked as failed but runs on.
    QCOMPARE(QApplication::focusWidget(), edit_->field(0));
  }

  QStringList Fields(const IpAddressEdit& edit) {
    QStringList fields;
    for (int i = 0; i < 4; ++i) fields << edit.field(i)->text();
    return fields;
  }

 private slots:
  void init() {
    window_ = new QWidget;
    before_ = new QPushButton(QStringLiteral("Before"), window_);
    edit_ = new IpAddressEdit(window_);
    edit_->setGeometry(0, 40, 200, 28);
    window_->resize(220, 80);
    window_->show();
    // Without an active window QApplication::focusWidget() is null and the tests would have
    // nowhere to send keys, hence the wait below.
    QApplication::setActiveWindow(window_);
    QVERIFY(QTest::qWaitForWindowActive(window_));
  }
  // The button and the control are children of the window and go with it.
  void cleanup() { delete window_; }

  // Types a key sequence into whatever has the focus: plain characters as keys, and
  // "{Backspace}", "{Left}", "{Right}" or "{Paste text}" (the text put on the clipboard and pasted
  // with the platform's paste keys) as the keys they name.
  static void TypeSequence(const QString& sequence) {
    // Group 1 is the whole name and group 2 the text to paste, which may hold blanks but no
    // closing brace.
    static const QRegularExpression token(QStringLiteral("\\{(Backspace|Left|Right|Paste ([^}]*))\\}"));
    qsizetype at = 0;
    for (QRegularExpressionMatchIterator it = token.globalMatch(sequence); it.hasNext();) {
      const QRegularExpressionMatch match = it.next();
      // Types the plain text between the previous token and this one. For "12.3{Backspace}4" that
      // is "12.3"; the "4" is left for the call after the loop.
      testing::TypeKeys(sequence.mid(at, match.capturedStart() - at));
      at = match.capturedEnd();
      // Looked up anew for every token, because the keys before it may have moved the focus to
      // another field.
      QWidget* target = QApplication::focusWidget();
      const QString name = match.captured(1);
      if (name == QLatin1String("Backspace")) {
        QTest::keyClick(target, Qt::Key_Backspace);
      } else if (name == QLatin1String("Left")) {
        QTest::keyClick(target, Qt::Key_Left);
      } else if (name == QLatin1String("Right")) {
        QTest::keyClick(target, Qt::Key_Right);
      } else {
        QGuiApplication::clipboard()->setText(match.captured(2));
        QTest::keySequence(target, QKeySequence::Paste);
      }
    }
    testing::TypeKeys(sequence.mid(at));
  }

  // Every case enters the control with Tab, as a user does, so a pre-filled control starts with
  // its first field selected. The dialog always pre-fills it (0.0.0.0 for Add).
  void typedKeysFillTheFields_data() {
    QTest::addColumn<QString>("preset");  // empty for a blank control
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<int>("warnedAbout");  // the number the control warned about, 0 for none
    const QString blank;
    const QString zero = QStringLiteral("0.0.0.0");
    const QString old = QStringLiteral("192.168.1.30");
    QTest::newRow("blank: dotted") << blank << "192.168.1.10" << QStringList{"192", "168", "1", "10"} << 0;
    // 192 and 168 each fill a field and move on without a dot, which leaves the 1 for the third.
    QTest::newRow("blank: three digits move on") << blank << "1921681" << QStringList{"192", "168", "1", ""} << 0;
    QTest::newRow("blank: short fields") << blank << "10.0.0.1" << QStringList{"10", "0", "0", "1"} << 0;
    // The dot after the third digit must bring the 1 to the second field and no further.
    QTest::newRow("blank: above 255 is clamped and the dot still separates")
        << blank << "999.1.2.3" << QStringList{"255", "1", "2", "3"} << 999;
    // 300, 256 and 999 are all clamped, and the test looks at the last warning, so 999 is expected
    // here.
    QTest::newRow("blank: every field above 255") << blank << "300.256.1.999"
                                                  << QStringList{"255", "255", "1", "255"} << 999;
    QTest::newRow("blank: letters ignored") << blank << "1a2b.c3" << QStringList{"12", "3", "", ""} << 0;
    QTest::newRow("blank: dot in an empty field stays") << blank << ".7" << QStringList{"7", "", "", ""} << 0;
    // The fourth dot has no field to move to, so the 5 joins the 4 to make 45.
    QTest::newRow("blank: extra dots stay in the last field")
        << blank << "1.2.3.4.5" << QStringList{"1", "2", "3", "45"} << 0;
    QTest::newRow("blank: space separates like a dot") << blank << "10 1 2 3" << QStringList{"10", "1", "2", "3"} << 0;
    // The first Backspace removes the 3, the second only steps back from the empty field, and the
    // third removes the 2, so typing 4 gives 14.
    QTest::newRow("blank: backspace at a field start moves back")
        << blank << "12.3{Backspace}{Backspace}{Backspace}4" << QStringList{"14", "", "", ""} << 0;
    QTest::newRow("blank: paste fills all four") << blank << "{Paste 192.168.1.10}"
                                                 << QStringList{"192", "168", "1", "10"} << 0;
    QTest::newRow("blank: pasted blanks around the address") << blank << "{Paste  10.1.2.3 }"
                                                             << QStringList{"10", "1", "2", "3"} << 0;
    // Three parts are neither an address nor plain digits, so the fields stay empty and no warning
    // is given.
    QTest::newRow("blank: paste of something else is refused") << blank << "{Paste 10.1.2}"
                                                               << QStringList{"", "", "", ""} << 0;
    QTest::newRow("blank: pasted digits go into the field") << blank << "{Paste 42}"
                                                            << QStringList{"42", "", "", ""} << 0;
    QTest::newRow("zero: dotted") << zero << "192.168.1.10" << QStringList{"192", "168", "1", "10"} << 0;
    // Unlike in a blank control, the first field already holds a 0, so the dot moves on and the 7
    // replaces the second 0.
    QTest::newRow("zero: dot moves on from the preset 0") << zero << ".7" << QStringList{"0", "7", "0", "0"} << 0;
    QTest::newRow("zero: above 255") << zero << "999.1.2.3" << QStringList{"255", "1", "2", "3"} << 999;
    QTest::newRow("old: dotted over an address") << old << "192.168.1.50"
                                                 << QStringList{"192", "168", "1", "50"} << 0;
    // Every field reached by a dot has its old text replaced: 168 gives way to 0 and 30 to 1.
    QTest::newRow("old: short fields over an address") << old << "10.0.0.1" << QStringList{"10", "0", "0", "1"} << 0;
    QTest::newRow("old: only the first field") << old << "10" << QStringList{"10", "168", "1", "30"} << 0;
    // The dot selects 168 and the first Backspace clears it whole. The second steps back and the
    // third cuts 10 to 1, so typing 5 gives 15.
    QTest::newRow("old: backspace empties a selected field, then moves back")
        << old << "10.{Backspace}{Backspace}{Backspace}5" << QStringList{"15", "", "1", "30"} << 0;
    QTest::newRow("old: paste over the selected field") << old << "{Paste 10.20.30.40}"
                                                        << QStringList{"10", "20", "30", "40"} << 0;
  }
  void typedKeysFillTheFields() {
    QFETCH(QString, preset);
    QFETCH(QString, typed);
    QFETCH(QStringList, fields);
    QFETCH(int, warnedAbout);
    if (!preset.isEmpty()) {
      const auto octets = ParseDottedAddress(preset);
      QVERIFY(octets);
      edit_->setAddress(static_cast<uint>((*octets)[0] << 24 | (*octets)[1] << 16 |
                                          (*octets)[2] << 8 | (*octets)[3]));
    }
    Enter();
    // Created after the preset and the Tab, so it counts only the warnings caused by typing.
    QSignalSpy clamped(edit_, &IpAddressEdit::valueClamped);
    TypeSequence(typed);
    QCOMPARE(Fields(*edit_), fields);
    uint address = 0;
    // Builds the expected address from the expected texts, with an empty field counting as 0:
    // "12", "3", "", "" gives 0x0C030000.
    for (const QString& field : fields) address = address << 8 | field.toUInt();
    QCOMPARE(edit_->address(), address);
    if (warnedAbout == 0) {
      QCOMPARE(clamped.count(), 0);
      QCOMPARE(edit_->warningText(), QString());
    } else {
      // The number of signals is left open, since one sequence may clamp several fields. The last
      // signal must carry the number as typed, not the 255 it became.
      QVERIFY(clamped.count() > 0);
      QCOMPARE(clamped.last().at(1).toInt(), warnedAbout);
      // A person sees the warning, still there after the rest was typed.
      QCOMPARE(edit_->warningText(), IpAddressEdit::OutOfRangeText(warnedAbout));
    }
  }

  void blankControlReadsZero() {
    QVERIFY(edit_->isBlank());
    QCOMPARE(edit_->address(), 0u);
    edit_->setAddress(0x01020304);
    QVERIFY(!edit_->isBlank());
    edit_->clear();
    QCOMPARE(edit_->address(), 0u);
  }

  void setAddressShowsEveryOctet_data() {
    QTest::addColumn<uint>("address");
    QTest::addColumn<QStringList>("fields");
    QTest::newRow("zero") << 0u << QStringList{"0", "0", "0", "0"};
    // Byte by byte, C0 is 192, A8 is 168, 01 is 1 and 0A is 10.
    QTest::newRow("private") << 0xC0A8010Au << QStringList{"192", "168", "1", "10"};
    QTest::newRow("broadcast") << 0xFFFFFFFFu << QStringList{"255", "255", "255", "255"};
    QTest::newRow("loopback") << 0x7F000001u << QStringList{"127", "0", "0", "1"};
  }
  void setAddressShowsEveryOctet() {
    QFETCH(uint, address);
    QFETCH(QStringList, fields);
    edit_->setAddress(address);
    QCOMPARE(Fields(*edit_), fields);
    QCOMPARE(edit_->address(), address);
  }

  void backspaceAndArrowsCrossFieldEdges() {
    Enter();
    // Two digits do not fill a field, so it is the dot that moves the focus to the second one.
    testing::TypeKeys(QStringLiteral("12.34"));
    QCOMPARE(QApplication::focusWidget(), edit_->field(1));
    // Left at the start of the second field goes to the end of the first.
    edit_->field(1)->setCursorPosition(0);
    QTest::keyClick(edit_->field(1), Qt::Key_Left);
    QCOMPARE(QApplication::focusWidget(), edit_->field(0));
    // Position 2 is the end of "12", from where Right crosses into the second field again.
    QCOMPARE(edit_->field(0)->cursorPosition(), 2);
    QTest::keyClick(edit_->field(0), Qt::Key_Right);
    QCOMPARE(QApplication::focusWidget(), edit_->field(1));
    // Backspace empties the field, then steps back and goes on deleting there.
    edit_->field(1)->setCursorPosition(2);
    // The first two presses remove 4 and 3, and the third only moves the focus back, leaving "12"
    // whole until the press after the loop.
    for (int i = 0; i < 3; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    QCOMPARE(QApplication::focusWidget(), edit_->field(0));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    QCOMPARE(Fields(*edit_), (QStringList{"1", "", "", ""}));
  }

 private:
  QWidget* window_ = nullptr;
  QPushButton* before_ = nullptr;
  IpAddressEdit* edit_ = nullptr;
};

}  // namespace velmora

QTEST_MAIN(velmora::IpAddressEditTest)
#include "ip_address_edit_test.moc"
