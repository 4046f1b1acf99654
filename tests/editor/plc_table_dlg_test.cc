/*
 * Runs the table window on a real file in a temporary directory and checks the list, the table
 * behind it and the bytes on disk. init() makes that directory current, so the window finds its
 * table and help file there; cleanup() collects the driver's failures and removes it. A typical
 * test writes records, calls Open(), queues its steps and then clicks. The click blocks while a
 * dialog or box is up, so a step queued after it would come too late. Closing the window saves, so
 * the file is read back after that.
 */
#include "qt/plc_table_dlg.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QStandardPaths>
#include <QTest>
#include <QToolBar>
#include <memory>

#include "qt/about_dlg.h"
#include "qt/help_viewer.h"
#include "qt/help_window.h"
#include "editor/modal_driver.h"
#include "qt/plc_edit_dlg.h"
#include "editor/qt_test_support.h"
#include "quintrel/version.h"
#include "support/temp_dir.h"

namespace velmora {

using testing::ModalDriver;
using testing::PressKey;
using testing::TypeInto;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A bare name: the tests reach it through File(), the window through the current directory, and
// both mean the same file as long as init() has switched there.
const char* const kTable = "RA_PLC_table.dat";

// Records: device number, address little-endian, type.
const Bytes kDevices123 = {
    0x01, 0x0A, 0x01, 0xA8, 0xC0, 0x00,  // 1 at 192.168.1.10, SLC
    0x02, 0x0B, 0x01, 0xA8, 0xC0, 0x01,  // 2 at 192.168.1.11, PLC5
    0x03, 0x0C, 0x01, 0xA8, 0xC0, 0x02,  // 3 at 192.168.1.12, type byte 2
};

QStringList Rows(const PlcListWidget* list) {
  QStringList rows;
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = list->topLevelItem(i);
    rows << item->text(0) + "|" + item->text(1) + "|" + item->text(2);
  }
  return rows;
}

QStringList Numbers(const PlcListWidget* list) {
  QStringList numbers;
  for (int i = 0; i < list->topLevelItemCount(); ++i) numbers << list->topLevelItem(i)->text(0);
  return numbers;
}

// Rows count from the top, so with kDevices123 row 0 is device 3. visualItemRect() is in viewport
// coordinates, which is why the click goes to the viewport and not to the list. The row must
// exist.
void ClickRow(PlcListWidget* list, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  const QRect rect = list->visualItemRect(list->topLevelItem(row));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, rect.center());
}

// Plays the user in the properties dialog that the next click opens.
void WhenPropertiesDialog(std::function<void(PLCEditDlg*)> step) {
  // step is captured by value because this function has returned by the time the window opens.
  ModalDriver::WhenModal([step](QWidget* modal) {
    auto* dialog = qobject_cast<PLCEditDlg*>(modal);
    // A wrong window is closed as well as reported; otherwise the click that opened it would not
    // return.
    if (dialog == nullptr) {
      ModalDriver::Fail(QStringLiteral("expected the properties dialog, found \"%1\"").arg(modal->windowTitle()));
      ModalDriver::CloseAllModals();
      return;
    }
    step(dialog);
  });
}

}  // namespace

class PlcTableDlgTest : public QObject {
  Q_OBJECT

 private:
  std::string File(const char* name) const { return dir_->File(name); }
  void WriteTable(const Bytes& bytes) { test_support::WriteBytes(File(kTable), bytes); }
  Bytes ReadTable() const { return test_support::ReadBytes(File(kTable)); }

  // Opens the window as the program does, without blocking the test.
  std::unique_ptr<PlcTableDlg> Open(quintrel::TableFileEnv& env = quintrel::TableFileEnv::Default()) {
    auto dialog = std::make_unique<PlcTableDlg>(nullptr, env);
    dialog->show();
    // Keys and focusWidget() depend on an active window. If activation fails, that is recorded
    // here and reported by cleanup(), as this helper has a dialog to return.
    QApplication::setActiveWindow(dialog.get());
    if (!QTest::qWaitForWindowActive(dialog.get())) ModalDriver::Fail(QStringLiteral("window not active"));
    return dialog;
  }

  // The count is checked before first() is called, which needs a list that is not empty. Call this
  // before a second box is answered. A mismatch returns from this helper and marks the test
  // failed, but the caller's next lines still run.
  void ExpectOneMessage(const QString& text, const QString& caption, QMessageBox::Icon icon,
                        QMessageBox::StandardButtons buttons) {
    QCOMPARE(ModalDriver::messages().size(), 1);
    const ModalDriver::SeenMessage& message = ModalDriver::messages().first();
    QCOMPARE(message.text, text);
    QCOMPARE(message.caption, caption);
    QCOMPARE(message.icon, icon);
    QCOMPARE(message.buttons, buttons);
  }

 private slots:
  void init() {
    dir_ = std::make_unique<test_support::TempDir>();
    // Read before the switch, so that cleanup() can go back.
    previousDirectory_ = QDir::currentPath();
    QVERIFY(QDir::setCurrent(QString::fromStdString(dir_->str())));
  }
  // The order matters. Finish() first closes modal windows while their directory still exists,
  // then the process leaves the directory, and then it is deleted. The check comes last because a
  // failing QVERIFY2 returns at once and would skip the restoring.
  void cleanup() {
    const QStringList failures = ModalDriver::Finish();
    QDir::setCurrent(previousDirectory_);
    dir_.reset();
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QStringLiteral("; "))));
  }

  void windowShowsTheListAsAReport() {
    auto dialog = Open();
    PlcListWidget* list = dialog->list();
    QCOMPARE(dialog->windowTitle(), QStringLiteral("PLC ID Table"));
    QCOMPARE(list->headerItem()->text(0), QStringLiteral("Dev#"));
    QCOMPARE(list->headerItem()->text(1), QStringLiteral("IP Address"));
    QCOMPARE(list->headerItem()->text(2), QStringLiteral("PLC type"));
    QCOMPARE(list->columnWidth(0), 40);
    QCOMPARE(list->columnWidth(1), 120);
    QCOMPARE(list->columnWidth(2), 80);
    // The mask drops the vertical bits, leaving the horizontal part to compare.
    QCOMPARE(list->header()->defaultAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    QCOMPARE(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
    // With sorting on, the view would reorder the rows and break the newest-on-top order checked
    // below.
    QVERIFY(!list->isSortingEnabled());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(list));
    const QList<QSize> sizes = dialog->windowIcon().availableSizes();
    for (QSize size : {QSize(16, 16), QSize(32, 32), QSize(48, 48)}) QVERIFY(sizes.contains(size));
    dialog->close();
  }

  // There are five stops, and the sixth entry shows Tab wrapping back to the list. Each is noted
  // before the key is pressed.
  void tabOrderRunsFromTheListThroughTheButtons() {
    auto dialog = Open();
    QList<QWidget*> order;
    for (int i = 0; i < 6; ++i) {
      order << QApplication::focusWidget();
      PressKey(dialog.get(), Qt::Key_Tab);
    }
    QCOMPARE(order, (QList<QWidget*>{dialog->list(), dialog->addButton(), dialog->editButton(),
                                     dialog->deleteButton(), dialog->helpButton(), dialog->list()}));
    dialog->close();
  }

  void rowsStartNewestOnTopAndAddedRowsGoAbove() {
    // The file holds 1, 2, 3 and the list shows 3, 2, 1, because each record read goes above the
    // one before it.
    WriteTable({0x01, 0x0A, 0x01, 0xA8, 0xC0, 0x00, 0x02, 0x0B, 0x01, 0xA8, 0xC0, 0x01,
                0x03, 0x0C, 0x01, 0xA8, 0xC0, 0x00});
    auto dialog = Open();
    QCOMPARE(Rows(dialog->list()), (QStringList{"3|192.168.1.12|SLC", "2|192.168.1.11|PLC5",
                                                "1|192.168.1.10|SLC"}));
    QString preset;
    WhenPropertiesDialog([&](PLCEditDlg* d) {
      preset = d->numberEdit()->text();
      TypeInto(d->numberEdit(), QStringLiteral("0"));
      d->addressEdit()->setFocus(Qt::TabFocusReason);
      testing::TypeKeys(QStringLiteral("10.0.0.9"));
      PressKey(d, Qt::Key_Return);
    });
    dialog->addButton()->click();
    // The add dialog comes up on 3, which is taken here, so the step has to type another number.
    QCOMPARE(preset, QStringLiteral("3"));
    QCOMPARE(Numbers(dialog->list()), (QStringList{"0", "3", "2", "1"}));
    QCOMPARE(Rows(dialog->list()).first(), QStringLiteral("0|10.0.0.9|SLC"));
    dialog->close();

    // Device 0 was on top only because it was added last. After a reload the rows follow the
    // device numbers, so it moves to the bottom.
    auto reopened = Open();
    QCOMPARE(Numbers(reopened->list()), (QStringList{"3", "2", "1", "0"}));
    reopened->close();
  }

  void addOfATakenNumberIsRefusedAndChangesNothing() {
    WriteTable(kDevices123);
    auto dialog = Open();
    const QStringList before = Rows(dialog->list());
    int opened = 0;
    WhenPropertiesDialog([&](PLCEditDlg* d) {
      ++opened;
      TypeInto(d->numberEdit(), QStringLiteral("2"));
      // The refusal comes once this dialog has gone; nothing may open after it.
      ModalDriver::WhenModal([](QWidget* box) {
        // Set up while the refusal box is open and before Enter closes it, so the watch covers the
        // moment a second dialog could appear.
        ModalDriver::ForbidModal(500);
        PressKey(box, Qt::Key_Return);
      });
      d->okButton()->click();
    });
    dialog->addButton()->click();
    // Checked here and not left to cleanup(), so a window that should not have opened is reported
    // before the table is compared.
    VELMORA_VERIFY_NO_DRIVER_FAILURES();
    QCOMPARE(opened, 1);
    QCOMPARE(Rows(dialog->list()), before);
    QCOMPARE(dialog->table().at(2).ipAddress, 0xC0A8010Bu);
    QCOMPARE(int(dialog->table().at(2).type), 1);
  }

  void addRefusalShowsTheErrorBox() {
    WriteTable(kDevices123);
    auto dialog = Open();
    WhenPropertiesDialog([&](PLCEditDlg* d) {
      TypeInto(d->numberEdit(), QStringLiteral("1"));
      // Queued from inside the step, when the properties dialog is the active modal window: the
      // driver passes over that one and waits for the error box.
      ModalDriver::AnswerMessageBox(QMessageBox::Ok);
      d->okButton()->click();
    });
    dialog->addButton()->click();
    ExpectOneMessage(QStringLiteral("Item already exist!"), QStringLiteral("Error"),
                     QMessageBox::Critical, QMessageBox::Ok);
    dialog->close();
  }

  void editShowsTheStoredEntryLockedAndStoresTheChoice_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("shownType");
    QTest::addColumn<int>("choose");  // arrow presses in the type box, -1 for none
    QTest::addColumn<QString>("rowAfter");
    QTest::addColumn<int>("storedType");
    QTest::newRow("SLC kept") << 2 << "SLC" << -1 << "1|192.168.1.10|SLC" << 0;
    QTest::newRow("PLC5 to SLC") << 1 << "PLC5" << 0 << "2|192.168.1.11|SLC" << 0;
    // OK with a blank type box returns -1, which becomes 255 when stored in a byte, so the
    // original 2 is not kept.
    QTest::newRow("type 2 left unchosen") << 0 << "" << -1 << "3|192.168.1.12|" << 255;
    QTest::newRow("type 2 to PLC5") << 0 << "" << 2 << "3|192.168.1.12|PLC5" << 1;
  }
  void editShowsTheStoredEntryLockedAndStoresTheChoice() {
    QFETCH(int, row);
    QFETCH(QString, shownType);
    QFETCH(int, choose);
    QFETCH(QString, rowAfter);
    QFETCH(int, storedType);
    WriteTable(kDevices123);
    auto dialog = Open();
    ClickRow(dialog->list(), row);
    bool numberEnabled = true;
    QString number, type, firstOctet;
    WhenPropertiesDialog([&](PLCEditDlg* d) {
      numberEnabled = d->numberEdit()->isEnabled();
      number = d->numberEdit()->text();
      type = d->typeCombo()->currentText();
      firstOctet = d->addressEdit()->field(0)->text();
      if (choose >= 0) {
        d->typeCombo()->setFocus(Qt::TabFocusReason);
        // From a blank box the first Down lands on SLC and the second on PLC5, hence 2 for the
        // last row. A choose of 0 means one Up instead, from PLC5 to SLC.
        for (int i = 0; i < choose; ++i) QTest::keyClick(d->typeCombo(), Qt::Key_Down);
        if (choose == 0) QTest::keyClick(d->typeCombo(), Qt::Key_Up);
      }
      d->okButton()->click();
    });
    dialog->editButton()->click();
    QVERIFY(!numberEnabled);
    QCOMPARE(number, Rows(dialog->list())[row].section('|', 0, 0));
    QCOMPARE(type, shownType);
    QCOMPARE(firstOctet, QStringLiteral("192"));
    QCOMPARE(Rows(dialog->list())[row], rowAfter);
    const auto device = static_cast<std::uint8_t>(rowAfter.section('|', 0, 0).toInt());
    // The list shows the same empty text for types 2 and 255, so the stored type has to come from
    // the table.
    QCOMPARE(int(dialog->table().at(device).type), storedType);
    dialog->close();
  }

  void deleteAsksAndOnlyYesRemoves() {
    WriteTable({0x07, 0x0A, 0x01, 0xA8, 0xC0, 0x00, 0x08, 0x0B, 0x01, 0xA8, 0xC0, 0x00});
    auto dialog = Open();
    ClickRow(dialog->list(), 1);  // device 7
    // No must leave the row in the list and the entry in the table; both are checked, since the
    // list is a separate copy of what the table holds.
    ModalDriver::AnswerMessageBox(QMessageBox::No);
    dialog->deleteButton()->click();
    ExpectOneMessage(QStringLiteral("Delete device 7?"), QStringLiteral("Delete item"),
                     QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(Numbers(dialog->list()), (QStringList{"8", "7"}));
    QCOMPARE(dialog->table().count(7), size_t(1));

    // Selects the row again, so the second Delete does not depend on what the first one left
    // selected.
    ClickRow(dialog->list(), 1);
    ModalDriver::AnswerMessageBox(QMessageBox::Yes);
    dialog->deleteButton()->click();
    QCOMPARE(Numbers(dialog->list()), (QStringList{"8"}));
    QCOMPARE(dialog->table().count(7), size_t(0));
    dialog->close();
    // Six bytes are left, the record of device 8, so the deletion reached the file as well.
    QCOMPARE(ReadTable(), (Bytes{0x08, 0x0B, 0x01, 0xA8, 0xC0, 0x00}));
  }

  // The list starts with nothing chosen: the first Down selects the top row, not the second.
  void firstDownSelectsTheTopRow() {
    WriteTable(kDevices123);
    auto dialog = Open();
    QCOMPARE(QApplication::focusWidget(), dialog->list());
    // Sent to the window handle, so the key finds the focused widget by itself, as a real one
    // does.
    QTest::keyClick(dialog->windowHandle(), Qt::Key_Down);
    QCOMPARE(dialog->list()->SelectedCount(), 1);
    QCOMPARE(dialog->list()->SelectionMark(), 0);
    dialog->close();
  }

  // Ctrl+arrow keys move the keyboard focus and leave the selection where it is; Edit and Delete
  // must take the row the user selected, not the one the focus frame is on.
  void editAndDeleteTakeTheSelectedRowNotTheFocusedOne() {
    WriteTable(kDevices123);
    auto dialog = Open();
    ClickRow(dialog->list(), 0);  // device 3
    QTest::keyClick(dialog->windowHandle(), Qt::Key_Down, Qt::ControlModifier);
    QTest::keyClick(dialog->windowHandle(), Qt::Key_Down, Qt::ControlModifier);
    // These two checks prove the setup: the focus is on row 2 while row 0 is the one selected. If
    // both were on the same row, the rest would pass whichever of them the buttons used.
    QCOMPARE(dialog->list()->currentIndex().row(), 2);
    QCOMPARE(dialog->list()->SelectedCount(), 1);
    QString number;
    WhenPropertiesDialog([&](PLCEditDlg* d) {
      number = d->numberEdit()->text();
      d->cancelButton()->click();
    });
    dialog->editButton()->click();
    VELMORA_VERIFY_NO_DRIVER_FAILURES();
    QCOMPARE(number, QStringLiteral("3"));
    ModalDriver::AnswerMessageBox(QMessageBox::Yes);
    dialog->deleteButton()->click();
    QCOMPARE(ModalDriver::messages().last().text, QStringLiteral("Delete device 3?"));
    QCOMPARE(Numbers(dialog->list()), (QStringList{"2", "1"}));
    dialog->close();
  }

  void editAndDeleteNeedExactlyOneSelectedRow_data() {
    QTest::addColumn<int>("selection");
    QTest::newRow("none") << 0;
    QTest::newRow("two rows") << 2;
    // The values name cases and are not counts: 1 is a click followed by Ctrl+click on the same
    // row, which ends with nothing selected.
    QTest::newRow("one row then deselected") << 1;
  }
  void editAndDeleteNeedExactlyOneSelectedRow() {
    QFETCH(int, selection);
    WriteTable(kDevices123);
    auto dialog = Open();
    if (selection == 2) {
      ClickRow(dialog->list(), 0);
      ClickRow(dialog->list(), 2, Qt::ControlModifier);
      QCOMPARE(dialog->list()->SelectedCount(), 2);
    }
    // Row 1 stays the current row although it is no longer selected, so a button that went by the
    // current row would open a dialog here.
    if (selection == 1) {
      ClickRow(dialog->list(), 1);
      ClickRow(dialog->list(), 1, Qt::ControlModifier);
      QCOMPARE(dialog->list()->SelectedCount(), 0);
    }
    const QStringList before = Rows(dialog->list());
    // Each click gets its own watch, so a window from either button is caught.
    ModalDriver::ForbidModal();
    dialog->editButton()->click();
    ModalDriver::ForbidModal();
    dialog->deleteButton()->click();
    VELMORA_VERIFY_NO_DRIVER_FAILURES();
    QCOMPARE(Rows(dialog->list()), before);
    QCOMPARE(dialog->table().size(), size_t(3));
    dialog->close();
  }

  // The address is checked in the list, in the dialog's fields and in the file. A byte order
  // swapped on both reading and writing would leave the file intact, but the first two would show
  // 10.1.168.192.
  void addressBytesShowAsDottedQuadAndAreWrittenBackUnchanged() {
    const Bytes file = {0x05, 0x0A, 0x01, 0xA8, 0xC0, 0x00};
    WriteTable(file);
    auto dialog = Open();
    QCOMPARE(Rows(dialog->list()), QStringList{"5|192.168.1.10|SLC"});
    ClickRow(dialog->list(), 0);
    QStringList fields;
    WhenPropertiesDialog([&](PLCEditDlg* d) {
      for (int i = 0; i < 4; ++i) fields << d->addressEdit()->field(i)->text();
      PressKey(d, Qt::Key_Return);
    });
    dialog->editButton()->click();
    QCOMPARE(fields, (QStringList{"192", "168", "1", "10"}));
    dialog->close();
    QCOMPARE(ReadTable(), file);
  }

  void everyCloseSaves_data() {
    QTest::addColumn<int>("how");
    QTest::newRow("Escape") << 0;
    QTest::newRow("Enter in the list") << 1;
    QTest::newRow("close box") << 2;
  }
  void everyCloseSaves() {
    QFETCH(int, how);
    Bytes file = kDevices123;
    file.push_back(0x01);  // a stray byte that only a real save removes
    WriteTable(file);
    auto dialog = Open();
    // Enter closes the window from the list but presses a button that has the focus, so the Enter
    // row depends on this.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialog->list()));
    if (how == 0) PressKey(dialog.get(), Qt::Key_Escape);
    if (how == 1) PressKey(dialog.get(), Qt::Key_Return);
    if (how == 2) dialog->close();
    QVERIFY(!dialog->isVisible());
    // The file had 19 bytes, three records of six and the stray one. Getting 18 back shows that
    // the close wrote the whole records anew.
    QCOMPARE(ReadTable(), kDevices123);
  }

  // The temporary directory starts without a table. A missing file counts as an empty table, and
  // closing writes a file of zero bytes.
  void closingWithoutAFileCreatesAnEmptyOne() {
    auto dialog = Open();
    QCOMPARE(dialog->list()->topLevelItemCount(), 0);
    dialog->close();
    QVERIFY(test_support::FileExists(File(kTable)));
    QVERIFY(ReadTable().empty());
  }

  void enterOnAFocusedButtonPressesItInstead() {
    auto dialog = Open();
    dialog->addButton()->setFocus(Qt::TabFocusReason);
    bool opened = false;
    WhenPropertiesDialog([&](PLCEditDlg* d) {
      opened = true;
      d->reject();
    });
    PressKey(dialog.get(), Qt::Key_Return);
    QVERIFY(opened);
    // The same key closes the window when the list has the focus, so it must still be open here.
    QVERIFY(dialog->isVisible());
    dialog->close();
  }

  void readOnlyFileIsShownAndKept() {
    WriteTable(kDevices123);
    QCOMPARE(::chmod(File(kTable).c_str(), 0444), 0);
    auto dialog = Open();
    QCOMPARE(dialog->list()->topLevelItemCount(), 3);
    WhenPropertiesDialog([](PLCEditDlg* d) {
      // 9 is free, so the add goes through in memory and the table differs from the file when the
      // window closes.
      TypeInto(d->numberEdit(), QStringLiteral("9"));
      d->okButton()->click();
    });
    dialog->addButton()->click();
    // Queued just before close(), because that is when the save fails. The add before it shows no
    // box.
    ModalDriver::AnswerMessageBox(QMessageBox::Ok);
    dialog->close();
    ExpectOneMessage(QStringLiteral("Can't save PLC tabe!"), QStringLiteral("Error"),
                     QMessageBox::Critical, QMessageBox::Ok);
    QCOMPARE(ReadTable(), kDevices123);
  }

  void helpWithoutAFileOrAViewerSaysSo_data() {
    QTest::addColumn<bool>("helpFile");
    QTest::addColumn<bool>("viewer");
    QTest::newRow("no help file") << false << true;
    QTest::newRow("no viewer") << true << false;
  }
  void helpWithoutAFileOrAViewerSaysSo() {
    QFETCH(bool, helpFile);
    QFETCH(bool, viewer);
    // Four bytes make the file exist but give the built-in window nothing it can read, so the
    // search moves on to a viewer.
    if (helpFile) test_support::WriteBytes(File("7.chm"), {0x49, 0x54, 0x53, 0x46});
    const QByteArray path = qgetenv("PATH");
    const QString bin = QString::fromStdString(File("bin"));
    QDir().mkpath(bin);
    if (viewer) WriteFakeViewer(bin + "/xchm", QString::fromStdString(File("viewer.log")));
    // PATH holds nothing but this directory, so a viewer installed on the machine cannot change
    // the outcome.
    qputenv("PATH", bin.toLocal8Bit());
    auto dialog = Open();
    ModalDriver::AnswerMessageBox(QMessageBox::Ok);
    dialog->helpButton()->click();
    // Put back before the checks, since a failing one returns and would leave later tests with the
    // changed PATH.
    qputenv("PATH", path);
    ExpectOneMessage(QStringLiteral("Can't find help file"), QStringLiteral("Error"),
                     QMessageBox::Critical, QMessageBox::Ok);
    // In the row that has a viewer but no help file, the missing log shows that the viewer was not
    // started.
    QVERIFY(!test_support::FileExists(File("viewer.log")));
    dialog->close();
  }

  // The help as built, in the working directory: the Help button shows its topic in the built-in
  // window, with no viewer on PATH and no message box.
  void helpShowsTheTopicInTheHelpWindow() {
    QVERIFY(QFile::copy(QStringLiteral(VELMORA_HELP_FILE), QString::fromStdString(File("7.chm"))));
    const QByteArray path = qgetenv("PATH");
    // With no viewer to be found, falling back to one would end in the error box, which
    // ForbidModal() reports.
    qputenv("PATH", QByteArray("/nonexistent"));
    auto dialog = Open();
    ModalDriver::ForbidModal();
    dialog->helpButton()->click();
    qputenv("PATH", path);
    VELMORA_VERIFY_NO_DRIVER_FAILURES();
    HelpWindow* help = OpenHelpWindow();
    QVERIFY(help != nullptr);
    QVERIFY(help->isVisible());
    QCOMPARE(help->browser()->source().path(),
             QStringLiteral("/Obmen_dannwmi_s_kontrollerami_Allen_Bradley.htm"));
    QCOMPARE(help->browser()->documentTitle(), QStringLiteral("Data exchange with SLC controllers"));
    // A second press shows the topic again in one window, not a second window.
    help->browser()->setSource(HelpWindow::PageUrl(QStringLiteral("/no_answer.htm")));
    // The page was switched just above, so being on the topic again proves that this press loaded
    // it.
    dialog->helpButton()->click();
    QTRY_VERIFY(OpenHelpWindow() != nullptr);
    QCOMPARE(OpenHelpWindow()->browser()->source().path(),
             QStringLiteral("/Obmen_dannwmi_s_kontrollerami_Allen_Bradley.htm"));
    int shown = 0;
    for (const QWidget* window : QApplication::topLevelWidgets()) {
      // topLevelWidgets() also lists hidden windows, so visibility is part of the test; each match
      // adds 1.
      shown += qobject_cast<const HelpWindow*>(window) != nullptr && window->isVisible();
    }
    QCOMPARE(shown, 1);
    dialog->close();
  }

  // The properties dialog blocks its owner only: the help window still takes clicks, as one reads
  // the help while filling the dialog in.
  void helpWindowStaysUsableWhileAPropertiesDialogRuns() {
    QVERIFY(QFile::copy(QStringLiteral(VELMORA_HELP_FILE), QString::fromStdString(File("7.chm"))));
    auto dialog = Open();
    dialog->helpButton()->click();
    HelpWindow* help = OpenHelpWindow();
    QVERIFY(help != nullptr);
    // The click below goes through the native window, which has to be on screen first.
    QVERIFY(QTest::qWaitForWindowExposed(help));
    help->browser()->setSource(HelpWindow::PageUrl(QStringLiteral("/no_answer.htm")));
    QString pageAfterClick;
    WhenPropertiesDialog([&](PLCEditDlg* d) {
      QWidget* home = help->findChild<QToolBar*>()->widgetForAction(help->homeAction());
      const QPoint at = home->mapTo(help, home->rect().center());
      // Sent to the window handle, the click passes Qt's check for windows blocked by a modal
      // dialog. Sent straight to the button, it would arrive even if the help window were blocked.
      QTest::mouseClick(help->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
      // Read while the properties dialog is still open; after it closes, the page would no longer
      // show that the click got through in time.
      pageAfterClick = help->browser()->source().path();
      d->cancelButton()->click();
    });
    dialog->addButton()->click();
    VELMORA_VERIFY_NO_DRIVER_FAILURES();
    QCOMPARE(pageAfterClick, QStringLiteral("/Obmen_dannwmi_s_kontrollerami_Allen_Bradley.htm"));
    dialog->close();
  }

  // A file the built-in window cannot read goes to a CHM viewer on PATH, asked for the topic.
  void damagedHelpFileGoesToAViewerAtTheTopic() {
    test_support::WriteBytes(File("7.chm"), {0x49, 0x54, 0x53, 0x46});
    const QByteArray path = qgetenv("PATH");
    const QString bin = QString::fromStdString(File("bin"));
    QDir().mkpath(bin);
    const QString log = QString::fromStdString(File("viewer.log"));
    WriteFakeViewer(bin + "/kchmviewer", log);
    qputenv("PATH", bin.toLocal8Bit());
    auto dialog = Open();
    ModalDriver::ForbidModal();
    dialog->helpButton()->click();
    qputenv("PATH", path);
    // The viewer is a separate process that may still be starting when click() returns. size() is
    // 0 for a missing file too, so this waits until something has been written.
    QVERIFY(QTest::qWaitFor([&] { return QFile(log).size() > 0; }, 5000));
    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The script joins its arguments with spaces and echo adds a newline, which trimmed() removes.
    QCOMPARE(QString::fromLocal8Bit(file.readAll()).trimmed(),
             QStringLiteral("-showPage /Obmen_dannwmi_s_kontrollerami_Allen_Bradley.htm ") +
                 QString::fromStdString(File("7.chm")));
    dialog->close();
  }

  void aboutBoxComesFromTheContextMenu_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("right click") << "mouse";
    QTest::newRow("shift+F10") << "Shift+F10";
  }
  void aboutBoxComesFromTheContextMenu() {
    QFETCH(QString, how);
    auto dialog = Open();
    QString title, version, release;
    ModalDriver::WhenPopupMenu([](QMenu* menu) {
      // A mismatch is recorded but the key is still sent, so the menu is not left open with the
      // test waiting on it.
      if (menu->actions().size() != 1 || menu->actions()[0]->text() != QStringLiteral("&About Velmora...")) {
        ModalDriver::Fail(QStringLiteral("unexpected context menu"));
      }
      QTest::keyClick(menu, Qt::Key_A);
    });
    ModalDriver::WhenModal([&](QWidget* modal) {
      title = modal->windowTitle();
      // The labels are found by how their text starts, so their order in the box does not matter.
      for (QLabel* label : modal->findChildren<QLabel*>()) {
        if (label->text().startsWith(QStringLiteral("Velmora"))) version = label->text();
        if (label->text().startsWith(QStringLiteral("File version"))) release = label->text();
      }
      PressKey(modal, Qt::Key_Return);
    });
    if (how == QLatin1String("mouse")) {
      const QRect rect = dialog->list()->viewport()->rect();
      // Carries the middle of the viewport in both viewport and screen coordinates, as a right
      // click there would.
      QContextMenuEvent event(QContextMenuEvent::Mouse, rect.center(),
                              dialog->list()->viewport()->mapToGlobal(rect.center()));
      QApplication::sendEvent(dialog->list()->viewport(), &event);
    } else {
      // Through the window system into the list, which has the focus, as a person's keys go.
      QCOMPARE(QApplication::focusWidget(), dialog->list());
      // The row's text doubles as the key: "Shift+F10" is parsed into F10 with the Shift modifier.
      const QKeySequence keys(how);
      QTest::keyClick(dialog->windowHandle(), keys[0].key(), keys[0].keyboardModifiers());
    }
    VELMORA_VERIFY_NO_DRIVER_FAILURES();
    QCOMPARE(title, QStringLiteral("About Velmora"));
    QCOMPARE(version, QStringLiteral("Velmora Version 1.0"));
    QCOMPARE(release, QStringLiteral("File version " QUINTREL_VERSION));
    QVERIFY(dialog->isVisible());
    dialog->close();
  }

  void selectionShowsOnlyWhileTheListHasTheFocus() {
    WriteTable(kDevices123);
    auto dialog = Open();
    ClickRow(dialog->list(), 1);
    const QPalette focused = dialog->list()->palette();
    QVERIFY(focused.color(QPalette::Active, QPalette::Highlight) != focused.color(QPalette::Active, QPalette::Base));
    dialog->addButton()->setFocus(Qt::TabFocusReason);
    const QPalette unfocused = dialog->list()->palette();
    // Highlight in the colour of the background makes the selected row look like the others. The
    // Active group is compared because the window stays active while the focus moves inside it.
    QCOMPARE(unfocused.color(QPalette::Active, QPalette::Highlight), unfocused.color(QPalette::Active, QPalette::Base));
    // Only the colours change: the row is still selected, so Edit and Delete can use it after the
    // focus has moved to a button.
    QCOMPARE(dialog->list()->SelectedCount(), 1);
    dialog->close();
  }

  void modalRunEndsOnEscapeAndSaves() {
    WriteTable(kDevices123);
    PlcTableDlg dialog;
    QStringList rows;
    // DoModal() blocks, unlike the show() in Open(), so the rows are read and Escape is pressed
    // from a queued step.
    ModalDriver::WhenModal([&](QWidget* modal) {
      rows = Rows(dialog.list());
      PressKey(modal, Qt::Key_Escape);
    });
    dialog.DoModal();
    QCOMPARE(rows.size(), 3);
    QVERIFY(test_support::FileExists(File(kTable)));
    QCOMPARE(ReadTable(), kDevices123);
  }

 private:
  // Writes a shell script that puts its arguments on one line in log, replacing what was there.
  // The owner needs the execute bit for the script to start, and the quotes around the path allow
  // blanks in it.
  static void WriteFakeViewer(const QString& path, const QString& log) {
    QFile script(path);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\necho \"$*\" > '%1'\n").arg(log).toLocal8Bit());
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  }

  // Replaced by init() and reset by cleanup(), so no test sees files left by another.
  std::unique_ptr<test_support::TempDir> dir_;
  QString previousDirectory_;
};

}  // namespace velmora

// Supplies main(), which creates the QApplication before the test object, as widgets need one to
// exist.
QTEST_MAIN(velmora::PlcTableDlgTest)
#include "plc_table_dlg_test.moc"
