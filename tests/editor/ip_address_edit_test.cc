#include "ip_address_edit.h"

#include <QApplication>
#include <QTest>

#include "qt_test_support.h"

namespace velmora {

class IpAddressEditTest : public QObject {
  Q_OBJECT

 private:
  QStringList Fields(const IpAddressEdit& edit) {
    QStringList fields;
    for (int i = 0; i < 4; ++i) fields << edit.field(i)->text();
    return fields;
  }

 private slots:
  void init() {
    edit_ = new IpAddressEdit;
    edit_->resize(200, 28);
    edit_->show();
    QApplication::setActiveWindow(edit_);
    QVERIFY(QTest::qWaitForWindowActive(edit_));
    edit_->setFocus(Qt::TabFocusReason);
  }
  void cleanup() { delete edit_; }

  void typedKeysFillTheFields_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<uint>("address");
    QTest::newRow("dotted") << "192.168.1.10" << QStringList{"192", "168", "1", "10"} << 0xC0A8010Au;
    QTest::newRow("three digits move on") << "1921681" << QStringList{"192", "168", "1", ""} << 0xC0A80100u;
    QTest::newRow("short fields") << "10.0.0.1" << QStringList{"10", "0", "0", "1"} << 0x0A000001u;
    QTest::newRow("above 255 becomes 255") << "300.256.1.999" << QStringList{"255", "255", "1", "255"}
                                           << 0xFFFF01FFu;
    QTest::newRow("letters ignored") << "1a2b.c3" << QStringList{"12", "3", "", ""} << 0x0C030000u;
    QTest::newRow("dot in an empty field stays") << ".7" << QStringList{"7", "", "", ""} << 0x07000000u;
    QTest::newRow("extra dots stay in the last field") << "1.2.3.4.5" << QStringList{"1", "2", "3", "45"}
                                                       << 0x0102032Du;
  }
  void typedKeysFillTheFields() {
    QFETCH(QString, typed);
    QFETCH(QStringList, fields);
    QFETCH(uint, address);
    testing::TypeKeys(typed);
    QCOMPARE(Fields(*edit_), fields);
    QCOMPARE(edit_->address(), address);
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
    testing::TypeKeys(QStringLiteral("12.34"));
    QCOMPARE(QApplication::focusWidget(), edit_->field(1));
    // Left at the start of the second field goes to the end of the first.
    edit_->field(1)->setCursorPosition(0);
    QTest::keyClick(edit_->field(1), Qt::Key_Left);
    QCOMPARE(QApplication::focusWidget(), edit_->field(0));
    QCOMPARE(edit_->field(0)->cursorPosition(), 2);
    QTest::keyClick(edit_->field(0), Qt::Key_Right);
    QCOMPARE(QApplication::focusWidget(), edit_->field(1));
    // Backspace empties the field, then steps back and goes on deleting there.
    edit_->field(1)->setCursorPosition(2);
    for (int i = 0; i < 3; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    QCOMPARE(QApplication::focusWidget(), edit_->field(0));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    QCOMPARE(Fields(*edit_), (QStringList{"1", "", "", ""}));
  }

 private:
  IpAddressEdit* edit_ = nullptr;
};

}  // namespace velmora

QTEST_MAIN(velmora::IpAddressEditTest)
#include "ip_address_edit_test.moc"
