/*
 * Drives the table editor through a fake list, scripted prompts and a real file in a temporary
 * directory, with no window involved. A test usually writes raw records, opens the editor with
 * Start(), queues the user's answers, and calls a command such as Add() or Edit(). It then
 * compares up to four things that can differ from one another: the list rows, the table in memory,
 * the prompts that were shown and the bytes on disk. Start() replaces the list and prompts, so
 * rows are selected and answers queued after it, while the file has to be written before it.
 */
#include "table/plc_table_editor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "editor/fake_plc_list_view.h"
#include "editor/faulty_table_file_env.h"
#include "editor/scripted_prompts.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

using quintrel::PlcInfo;
using testing::FakePlcListView;
using testing::ScriptedPrompts;
using Bytes = std::vector<std::uint8_t>;
using Strings = std::vector<std::string>;

// Records: device number, address little-endian, type.
const Bytes kDevices123 = {
    0x01, 0x0A, 0x01, 0xA8, 0xC0, 0x00,  // 1 at 192.168.1.10, SLC
    0x02, 0x0B, 0x01, 0xA8, 0xC0, 0x01,  // 2 at 192.168.1.11, PLC5
    0x03, 0x0C, 0x01, 0xA8, 0xC0, 0x00,  // 3 at 192.168.1.12, SLC
};

// Plays the user pressing OK after typing into the fields.
ScriptedPrompts::DialogStep EnterEntry(int device, std::uint32_t address, int type) {
  // Captured by value, because the step runs later, when the editor opens its dialog, and by then
  // the arguments of EnterEntry() are gone.
  return [=](PlcProperties& p) {
    p.deviceNumber = static_cast<std::uint8_t>(device);
    p.ipAddress = address;
    p.typeIndex = type;
    return true;
  };
}

// Accepts the dialog with its presets untouched, so the editor receives back exactly what it
// proposed.
ScriptedPrompts::DialogStep PressOk() {
  return [](PlcProperties&) { return true; };
}

// Alters each editable field before returning false. An editor that ignored the result and used
// the fields anyway would then leave a visible trace, such as a device 99.
ScriptedPrompts::DialogStep ChangeEverythingThenCancel() {
  return [](PlcProperties& p) {
    p.deviceNumber = 99;
    p.ipAddress = 0x01020304;
    p.typeIndex = 1;
    return false;
  };
}

// Gives each test its own directory and a table file that does not exist until the test writes it
// or the editor saves it. The editor works on the list and prompts owned here, so a test can
// inspect both after every command.
class PlcTableEditorTest : public ::testing::Test {
 protected:
  std::string path() const { return dir_.File("RA_PLC_table.dat"); }

  // Opens the editor as the window would: a fresh list and the file loaded.
  PlcTableEditor& Start(quintrel::TableFileEnv& env = quintrel::TableFileEnv::Default()) {
    // New fakes on every start: rows, selection, recorded messages and queued answers from an
    // earlier start are gone. References taken from list(), prompts() or an earlier Start() must
    // not be used after this point.
    list_ = std::make_unique<FakePlcListView>();
    prompts_ = std::make_unique<ScriptedPrompts>();
    editor_ = std::make_unique<PlcTableEditor>(*list_, *prompts_, env, path());
    editor_->Load();
    return *editor_;
  }
  // Closes the window, which always saves, and opens it again.
  PlcTableEditor& Restart() {
    // Saving first is what makes this a round trip: the rows seen afterwards come from the file,
    // not from the old list. The reopened editor uses the default file environment, whichever one
    // the previous editor had.
    editor_->Save();
    return Start();
  }

  FakePlcListView& list() { return *list_; }
  ScriptedPrompts& prompts() { return *prompts_; }

  // Copies the cells of one row, counted from 0 at the top, as number, address and type, so that
  // they compare directly with a list of strings.
  Strings Row(int row) const {
    const auto& cells = list_->rows().at(static_cast<std::size_t>(row));
    return Strings(cells.begin(), cells.end());
  }

  test_support::TempDir dir_;
  std::unique_ptr<FakePlcListView> list_;
  std::unique_ptr<ScriptedPrompts> prompts_;
  // Declared last and therefore destroyed first, while the list, the prompts and the directory it
  // was given still exist.
  std::unique_ptr<PlcTableEditor> editor_;
};

// A missing file is a normal first start, so no message may appear. Saving the untouched empty
// table still creates the file, with zero bytes in it.
TEST_F(PlcTableEditorTest, MissingFileStartsEmptyAndTheCloseCreatesAnEmptyFile) {
  PlcTableEditor& editor = Start();
  EXPECT_EQ(list().RowCount(), 0);
  EXPECT_TRUE(editor.table().empty());
  EXPECT_TRUE(prompts().messages.empty());
  ASSERT_TRUE(editor.Save());
  EXPECT_TRUE(test_support::FileExists(path()));
  EXPECT_TRUE(test_support::ReadBytes(path()).empty());
}

// Only a regular file is a table. A FIFO under the table's name held the window's opening for as
// long as no data came; it is treated as no table. This FIFO has a writer that never writes, so
// a reader that took it for a table would wait; the writer is closed after the bounded wait so
// that such a reader ends and the test with it.
TEST_F(PlcTableEditorTest, TableThatIsNotARegularFileIsTreatedAsAbsent) {
  ASSERT_EQ(::mkfifo(path().c_str(), 0600), 0);
  // Opening for both reading and writing gives the FIFO a writer without waiting for a reader. A
  // non-blocking open for writing alone would fail here, since nobody has the FIFO open for
  // reading yet.
  const int writer = ::open(path().c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  // Loading runs on a second thread so that a load which blocks can be noticed and ended instead
  // of hanging the test.
  auto loaded = std::async(std::launch::async, [this] { Start(); });
  const bool finished = loaded.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  ::close(writer);
  // Start() assigns the fixture's members on the other thread, so it has to be finished before
  // this thread reads them below.
  loaded.wait();
  EXPECT_TRUE(finished) << "opening waited on the FIFO";
  EXPECT_EQ(list().RowCount(), 0);
  EXPECT_TRUE(editor_->table().empty());
  EXPECT_TRUE(prompts().messages.empty());

  // A directory, or a link to something that is not a file, is no table either.
  ::unlink(path().c_str());
  // The same path is used for each kind of non-file, so the previous one is removed before the
  // next is made.
  std::filesystem::create_directory(path());
  EXPECT_TRUE(Start().table().empty());
  std::filesystem::remove(path());
  // Reading /dev/zero never reaches an end, so a loader that followed the link and read until end
  // of file would not return.
  std::filesystem::create_symlink("/dev/zero", path());
  EXPECT_TRUE(Start().table().empty());
}

// The last record in the file becomes the top row, and an added entry goes above that. The
// position of an added row lasts only until the next load: the save writes ascending numbers, so
// device 0 becomes the first record and moves from the top row to the bottom one.
TEST_F(PlcTableEditorTest, RowsShowNewestRecordOnTopAndAddedEntriesAboveThem) {
  test_support::WriteBytes(path(), kDevices123);
  PlcTableEditor& editor = Start();
  EXPECT_EQ(list().Numbers(), (Strings{"3", "2", "1"}));
  EXPECT_EQ(Row(0), (Strings{"3", "192.168.1.12", "SLC"}));
  EXPECT_EQ(Row(1), (Strings{"2", "192.168.1.11", "PLC5"}));

  prompts().ExpectDialog(EnterEntry(0, 0x0A000001, 1));
  editor.Add();
  EXPECT_EQ(list().Numbers(), (Strings{"0", "3", "2", "1"}));
  EXPECT_EQ(Row(0), (Strings{"0", "10.0.0.1", "PLC5"}));

  Restart();
  EXPECT_EQ(list().Numbers(), (Strings{"3", "2", "1", "0"}));
}

// With three devices loaded the dialog proposes number 3, address 0 and type 0, and the number can
// be edited. No step is queued, so the scripted dialog returns false and the table stays as it
// was.
TEST_F(PlcTableEditorTest, AddPresetsTheRowCountAndTheDialogDefaults) {
  test_support::WriteBytes(path(), kDevices123);
  PlcTableEditor& editor = Start();
  editor.Add();  // cancelled by the script
  ASSERT_EQ(prompts().dialogPresets.size(), 1u);
  const PlcProperties& preset = prompts().dialogPresets[0];
  EXPECT_EQ(preset.deviceNumber, 3);
  EXPECT_EQ(preset.ipAddress, 0u);
  EXPECT_EQ(preset.typeIndex, 0);
  EXPECT_FALSE(preset.numberLocked);
  EXPECT_EQ(list().RowCount(), 3);
  EXPECT_EQ(editor.table().size(), 3u);
}

// The 256 entries use up every number from 0 to 255. The count itself, 256, is beyond the largest
// device number, and the expected preset is 0.
TEST_F(PlcTableEditorTest, AddWithAFullTablePresetsZero) {
  Bytes all;
  for (int device = 0; device < 256; ++device) {
    all.insert(all.end(), {static_cast<std::uint8_t>(device), 1, 0, 0, 10, 0});
  }
  test_support::WriteBytes(path(), all);
  PlcTableEditor& editor = Start();
  ASSERT_EQ(list().RowCount(), 256);
  prompts().ExpectDialog(PressOk());
  editor.Add();
  ASSERT_EQ(prompts().dialogPresets.size(), 1u);
  EXPECT_EQ(prompts().dialogPresets[0].deviceNumber, 0);
  // Every number is taken, so the preset one is refused like any other duplicate.
  ASSERT_EQ(prompts().messages.size(), 1u);
  EXPECT_EQ(prompts().messages[0].text, "Item already exist!");
  EXPECT_EQ(list().RowCount(), 256);
}

TEST_F(PlcTableEditorTest, AddOfATakenNumberIsRefusedAndChangesNothing) {
  test_support::WriteBytes(path(), kDevices123);
  PlcTableEditor& editor = Start();
  prompts().ExpectDialog(EnterEntry(2, 0x01010101, 0));
  editor.Add();
  ASSERT_EQ(prompts().messages.size(), 1u);
  EXPECT_EQ(prompts().messages[0].text, "Item already exist!");
  EXPECT_EQ(prompts().messages[0].caption, "Error");
  EXPECT_EQ(prompts().messages[0].icon, MessageIcon::Error);
  EXPECT_EQ(prompts().messages[0].buttons, MessageButtons::Ok);
  EXPECT_EQ(prompts().dialogPresets.size(), 1u) << "the dialog must not reopen";
  EXPECT_EQ(list().Numbers(), (Strings{"3", "2", "1"}));
  EXPECT_EQ(editor.table().at(2).ipAddress, 0xC0A8010Bu);
  EXPECT_EQ(editor.table().at(2).type, 1);
}

// The cancelled dialog had its number changed to 99, so a leaked entry would show up under that
// key.
TEST_F(PlcTableEditorTest, CancelledAddChangesNothing) {
  test_support::WriteBytes(path(), kDevices123);
  PlcTableEditor& editor = Start();
  prompts().ExpectDialog(ChangeEverythingThenCancel());
  editor.Add();
  EXPECT_EQ(list().RowCount(), 3);
  EXPECT_EQ(editor.table().count(99), 0u);
}

TEST_F(PlcTableEditorTest, EditOpensLockedWithTheStoredEntryAndUpdatesItsRowInPlace) {
  test_support::WriteBytes(path(), kDevices123);
  PlcTableEditor& editor = Start();
  list().Select({1});  // device 2
  prompts().ExpectDialog([](PlcProperties& p) {
    p.ipAddress = 0x0A0A0A0A;
    p.typeIndex = 0;
    return true;
  });
  editor.Edit();
  ASSERT_EQ(prompts().dialogPresets.size(), 1u);
  const PlcProperties& preset = prompts().dialogPresets[0];
  EXPECT_TRUE(preset.numberLocked);
  EXPECT_EQ(preset.deviceNumber, 2);
  EXPECT_EQ(preset.ipAddress, 0xC0A8010Bu);
  EXPECT_EQ(preset.typeIndex, 1);
  EXPECT_EQ(list().Numbers(), (Strings{"3", "2", "1"}));
  EXPECT_EQ(Row(1), (Strings{"2", "10.10.10.10", "SLC"}));
  EXPECT_EQ(editor.table().at(2).ipAddress, 0x0A0A0A0Au);
  EXPECT_EQ(editor.table().at(2).type, 0);
}

// Both the row and the table entry are compared, since either one could pick up the discarded
// fields without the other.
TEST_F(PlcTableEditorTest, CancelledEditChangesNothing) {
  test_support::WriteBytes(path(), kDevices123);
  PlcTableEditor& editor = Start();
  list().Select({0});
  prompts().ExpectDialog(ChangeEverythingThenCancel());
  editor.Edit();
  EXPECT_EQ(Row(0), (Strings{"3", "192.168.1.12", "SLC"}));
  EXPECT_EQ(editor.table().at(3).ipAddress, 0xC0A8010Cu);
  EXPECT_EQ(editor.table().at(3).type, 0);
}

// Type 7 has no name, so its cell is empty, yet the byte itself is kept in the table. Opening and
// closing the editor must not alter a record it cannot name; the address bytes 01 02 03 04 read as
// 4.3.2.1.
TEST_F(PlcTableEditorTest, TypeByteWithoutAFamilyShowsEmptyAndSurvivesASave) {
  const Bytes file = {0x09, 0x01, 0x02, 0x03, 0x04, 0x07};
  test_support::WriteBytes(path(), file);
  PlcTableEditor& editor = Start();
  EXPECT_EQ(Row(0), (Strings{"9", "4.3.2.1", ""}));
  ASSERT_TRUE(editor.Save());
  EXPECT_EQ(test_support::ReadBytes(path()), file);
}

// The stored type 2 is passed to the dialog as it is. A selection of -1 comes back when nothing is
// chosen, and in the one-byte type field that becomes 255, not the earlier 2.
TEST_F(PlcTableEditorTest, EditingATypelessEntryWithoutChoosingStores255) {
  test_support::WriteBytes(path(), {0x09, 0x01, 0x02, 0x03, 0x04, 0x02});
  PlcTableEditor& editor = Start();
  list().Select({0});
  prompts().ExpectDialog([](PlcProperties& p) {
    EXPECT_EQ(p.typeIndex, 2);
    p.typeIndex = -1;  // the type box shows no entry and the user picks none
    return true;
  });
  editor.Edit();
  EXPECT_EQ(Row(0)[2], "");
  EXPECT_EQ(editor.table().at(9).type, 255);
}

// Here the list and the table part on purpose: type -1 is stored as 255, while the cell goes on
// showing PLC5. After a reload the cell would be filled from the stored byte, for which there is
// no name.
TEST_F(PlcTableEditorTest, EditToAnUnnamedTypeLeavesTheTypeCellAsItWas) {
  test_support::WriteBytes(path(), kDevices123);
  PlcTableEditor& editor = Start();
  list().Select({1});
  prompts().ExpectDialog([](PlcProperties& p) {
    p.typeIndex = -1;
    return true;
  });
  editor.Edit();
  EXPECT_EQ(Row(1)[2], "PLC5");
  EXPECT_EQ(editor.table().at(2).type, 255);
}

// The file holds 7 and then 8, so row 0 is device 8 and row 1 is device 7. The question names the
// number taken from the selected row, and the answer No leaves both the row and the entry alone.
TEST_F(PlcTableEditorTest, DeleteAsksWithTheNumberAndOnlyYesRemoves) {
  test_support::WriteBytes(path(), {0x07, 0x0A, 0x01, 0xA8, 0xC0, 0x00, 0x08, 0x0B, 0x01, 0xA8, 0xC0, 0x00});
  PlcTableEditor& editor = Start();
  list().Select({1});  // device 7
  prompts().AnswerNext(MessageAnswer::No);
  editor.Delete();
  ASSERT_EQ(prompts().messages.size(), 1u);
  EXPECT_EQ(prompts().messages[0].text, "Delete device 7?");
  EXPECT_EQ(prompts().messages[0].caption, "Delete item");
  EXPECT_EQ(prompts().messages[0].buttons, MessageButtons::YesNo);
  EXPECT_EQ(prompts().messages[0].icon, MessageIcon::Warning);
  EXPECT_EQ(list().Numbers(), (Strings{"8", "7"}));
  EXPECT_EQ(editor.table().count(7), 1u);

  // The row is selected again so that the second Delete() does not depend on what the first one
  // did to the selection.
  list().Select({1});
  prompts().AnswerNext(MessageAnswer::Yes);
  editor.Delete();
  EXPECT_EQ(list().Numbers(), (Strings{"8"}));
  EXPECT_EQ(editor.table().count(7), 0u);
  EXPECT_EQ(editor.table().count(8), 1u);
}

// The commands act only when a single row is selected and also marked. A mark alone, or several
// selected rows, makes them return without opening a dialog or asking a question.
TEST_F(PlcTableEditorTest, EditAndDeleteNeedExactlyOneSelectedRowWithAMark) {
  test_support::WriteBytes(path(), kDevices123);
  struct Case {
    const char* name;
    std::function<void(FakePlcListView&)> select;
  } cases[] = {
      {"nothing selected", [](FakePlcListView& l) { l.ClearSelection(); }},
      {"two selected", [](FakePlcListView& l) { l.Select({0, 2}); }},
      {"all selected", [](FakePlcListView& l) { l.Select({0, 1, 2}); }},
      {"mark without selection", [](FakePlcListView& l) { l.SetMarkOnly(1); }},
  };
  for (const Case& c : cases) {
    PlcTableEditor& editor = Start();
    c.select(list());
    // Both answers are queued in favour of a change. A command that wrongly went ahead would be
    // accepted by the script and alter the table, besides being recorded in the prompts.
    prompts().ExpectDialog(EnterEntry(3, 1, 1));
    prompts().AnswerNext(MessageAnswer::Yes);
    editor.Edit();
    editor.Delete();
    EXPECT_TRUE(prompts().dialogPresets.empty()) << c.name;
    EXPECT_TRUE(prompts().messages.empty()) << c.name;
    EXPECT_EQ(list().Numbers(), (Strings{"3", "2", "1"})) << c.name;
    EXPECT_EQ(editor.table().size(), 3u) << c.name;
  }
}

// A record is six bytes, so 1 to 5 extra bytes are each possible length of an incomplete one. For
// one extra byte the file has 19 bytes; three records are loaded and 18 bytes are written back.
TEST_F(PlcTableEditorTest, TrailingPartialRecordIsDroppedAndNotSavedBack) {
  for (std::size_t extra = 1; extra <= 5; ++extra) {
    Bytes file = kDevices123;
    // A whole fourth record is appended first and then cut, so the tail is the true beginning of a
    // record and not filler.
    file.insert(file.end(), {0x04, 0x01, 0x02, 0x03, 0x04, 0x05});
    file.resize(kDevices123.size() + extra);
    test_support::WriteBytes(path(), file);
    PlcTableEditor& editor = Start();
    EXPECT_EQ(list().RowCount(), 3) << extra << " extra bytes";
    ASSERT_TRUE(editor.Save());
    EXPECT_EQ(test_support::ReadBytes(path()), kDevices123) << extra << " extra bytes";
  }
}

TEST_F(PlcTableEditorTest, RepeatedNumberKeepsTheLaterValuesWithARowPerRecord) {
  test_support::WriteBytes(path(), {0x05, 0x01, 0x00, 0x00, 0x0A, 0x01,    // 5 at 10.0.0.1, PLC5
                               0x06, 0x02, 0x00, 0x00, 0x0A, 0x00,    // 6 at 10.0.0.2
                               0x05, 0x03, 0x00, 0x00, 0x0A, 0x00});  // 5 again at 10.0.0.3, SLC
  PlcTableEditor& editor = Start();
  EXPECT_EQ(list().Numbers(), (Strings{"5", "6", "5"}));
  EXPECT_EQ(Row(2), (Strings{"5", "10.0.0.1", "PLC5"}));
  ASSERT_EQ(editor.table().size(), 2u);
  EXPECT_EQ(editor.table().at(5).ipAddress, 0x0A000003u);
  EXPECT_EQ(editor.table().at(5).type, 0);

  // Deleting one of the two rows takes the entry; the other row has none left.
  list().Select({0});
  prompts().AnswerNext(MessageAnswer::Yes);
  editor.Delete();
  EXPECT_EQ(editor.table().count(5), 0u);
  // The rows are now 6 and 5, so row 1 is the one left without an entry. Deleting it must still
  // remove the row, although there is nothing in the table to erase.
  list().Select({1});
  prompts().AnswerNext(MessageAnswer::Yes);
  editor.Delete();
  EXPECT_EQ(list().Numbers(), (Strings{"6"}));

  ASSERT_TRUE(editor.Save());
  EXPECT_EQ(test_support::ReadBytes(path()), (Bytes{0x06, 0x02, 0x00, 0x00, 0x0A, 0x00}));
}

// Two records for device 5 collapse into one on saving, and the values written are those of the
// later record.
TEST_F(PlcTableEditorTest, RepeatedNumberIsSavedOnce) {
  test_support::WriteBytes(path(), {0x05, 0x01, 0x00, 0x00, 0x0A, 0x01, 0x05, 0x03, 0x00, 0x00, 0x0A, 0x00});
  ASSERT_TRUE(Start().Save());
  EXPECT_EQ(test_support::ReadBytes(path()), (Bytes{0x05, 0x03, 0x00, 0x00, 0x0A, 0x00}));
}

// After the first deletion a row for device 5 remains without an entry. Opening it for editing
// creates an entry with address 0 and type 0, and this happens before the dialog is answered, so
// the new entry stays even though the dialog is cancelled.
TEST_F(PlcTableEditorTest, EditingARowWhoseEntryWasDeletedCreatesItAfresh) {
  test_support::WriteBytes(path(), {0x05, 0x01, 0x00, 0x00, 0x0A, 0x01, 0x05, 0x03, 0x00, 0x00, 0x0A, 0x01});
  PlcTableEditor& editor = Start();
  list().Select({0});
  prompts().AnswerNext(MessageAnswer::Yes);
  editor.Delete();
  list().Select({0});
  prompts().ExpectDialog(ChangeEverythingThenCancel());
  editor.Edit();
  ASSERT_EQ(prompts().dialogPresets.size(), 1u);
  EXPECT_EQ(prompts().dialogPresets[0].ipAddress, 0u);
  EXPECT_EQ(prompts().dialogPresets[0].typeIndex, 0);
  ASSERT_EQ(editor.table().count(5), 1u);
  EXPECT_EQ(editor.table().at(5).ipAddress, 0u);
}

// The bytes 0A 01 A8 C0 are read as 0xC0A8010A, which displays as 192.168.1.10. The save has to
// reverse the same byte order, or the file would change on every close.
TEST_F(PlcTableEditorTest, AddressBytesRoundTripUnchanged) {
  const Bytes file = {0x05, 0x0A, 0x01, 0xA8, 0xC0, 0x00};
  test_support::WriteBytes(path(), file);
  PlcTableEditor& editor = Start();
  EXPECT_EQ(Row(0), (Strings{"5", "192.168.1.10", "SLC"}));
  EXPECT_EQ(editor.table().at(5).ipAddress, 0xC0A8010Au);
  ASSERT_TRUE(editor.Save());
  EXPECT_EQ(test_support::ReadBytes(path()), file);
}

TEST_F(PlcTableEditorTest, SavedFileListsEntriesInAscendingNumber) {
  PlcTableEditor& editor = Start();
  prompts().ExpectDialog(EnterEntry(200, 0xC0A80001, 1));
  prompts().ExpectDialog(EnterEntry(3, 0x0A000001, 0));
  editor.Add();
  editor.Add();
  ASSERT_TRUE(editor.Save());
  EXPECT_EQ(test_support::ReadBytes(path()), (Bytes{0x03, 0x01, 0x00, 0x00, 0x0A, 0x00,
                                               0xC8, 0x01, 0x00, 0xA8, 0xC0, 0x01}));
}

// Covers a table that may not be written, a failed write and a failed rename. In each case the
// user gets one error message and the previous bytes remain complete.
TEST_F(PlcTableEditorTest, FailedSaveSaysSoAndKeepsTheOldFile) {
  test_support::WriteBytes(path(), kDevices123);
  for (testing::FileFault fault : {testing::FileFault::ReadOnly, testing::FileFault::Append,
                                   testing::FileFault::Rename}) {
    testing::FaultyTableFileEnv env(fault);
    PlcTableEditor& editor = Start(env);
    // An entry is added so that the new contents differ from the old ones. Otherwise a save that
    // had replaced the file would look the same as one that had left it alone.
    prompts().ExpectDialog(EnterEntry(9, 1, 0));
    editor.Add();
    EXPECT_FALSE(editor.Save()) << testing::FileFaultName(fault);
    ASSERT_EQ(prompts().messages.size(), 1u) << testing::FileFaultName(fault);
    EXPECT_EQ(prompts().messages[0].text, "Can't save PLC tabe!");
    EXPECT_EQ(prompts().messages[0].caption, "Error");
    EXPECT_EQ(prompts().messages[0].icon, MessageIcon::Error);
    EXPECT_EQ(test_support::ReadBytes(path()), kDevices123) << testing::FileFaultName(fault);
    // The table has to be the only file in the directory, so an abandoned temporary file fails the
    // test too.
    EXPECT_EQ(dir_.Entries(), Strings{"RA_PLC_table.dat"}) << testing::FileFaultName(fault);
  }
}

// The same topic is requested both times; only the result reported by the help display decides
// whether an error message follows.
TEST_F(PlcTableEditorTest, HelpReportsAMissingHelpWindow) {
  PlcTableEditor& editor = Start();
  prompts().SetHelpShown(true);
  editor.Help();
  EXPECT_TRUE(prompts().messages.empty());
  prompts().SetHelpShown(false);
  editor.Help();
  EXPECT_EQ(prompts().helpTopics,
            (Strings{"7.chm::/Obmen_dannwmi_s_kontrollerami_Allen_Bradley.htm",
                     "7.chm::/Obmen_dannwmi_s_kontrollerami_Allen_Bradley.htm"}));
  ASSERT_EQ(prompts().messages.size(), 1u);
  EXPECT_EQ(prompts().messages[0].text, "Can't find help file");
  EXPECT_EQ(prompts().messages[0].caption, "Error");
  EXPECT_EQ(prompts().messages[0].icon, MessageIcon::Error);
}

// Both ends of the range, 16 and 31, are tried together with their outer neighbours, 15 and 32.
// The final count of three shows that the refused ids did not open the box.
TEST_F(PlcTableEditorTest, SystemCommands16To31OpenTheAboutBox) {
  PlcTableEditor& editor = Start();
  for (unsigned id : {16u, 17u, 31u}) EXPECT_TRUE(editor.SystemCommand(id)) << id;
  for (unsigned id : {0u, 15u, 32u, 0xF060u}) EXPECT_FALSE(editor.SystemCommand(id)) << id;
  EXPECT_EQ(prompts().aboutRuns, 3);
}

}  // namespace
}  // namespace velmora
