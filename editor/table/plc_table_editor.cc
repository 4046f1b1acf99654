/*
 * Keeps the device table and the list rows in step. table_ is what gets saved; the rows display
 * it, and Edit and Delete find their entry by parsing the selected row's number cell back into a
 * key. Load adds to both without clearing either, so it belongs before any editing. Add and Delete
 * change them only after the user has confirmed, and Save encodes table_ alone, without looking at
 * the list.
 */
#include "table/plc_table_editor.h"

#include <utility>

#include "table/row_text.h"

namespace velmora {

using quintrel::PlcInfo;

PlcTableEditor::PlcTableEditor(PlcListView& list, PlcEditorPrompts& prompts,
                               quintrel::TableFileEnv& env, std::string path)
    : list_(list), prompts_(prompts), env_(env), path_(std::move(path)) {}

void PlcTableEditor::Load() {
  quintrel::FilePtr file = env_.OpenForReading(path_);
  if (!file) return;
  // A file that repeats a device number keeps the later values but gets a row per record;
  // that is how the table has always been shown, so it is kept.
  quintrel::ReadPlcRecords(file.get(), [this](std::uint8_t device, const PlcInfo& info) {
    table_[device] = info;
    AddRow(device, info);
  });
}

void PlcTableEditor::AddRow(std::uint8_t device, const PlcInfo& info) {
  // Each new row goes in at index 0, so records read as 1, 2, 3 are shown as 3, 2, 1. The cell
  // calls below rely on the new row still being row 0.
  list_.InsertRow(0, FormatDeviceNumber(device));
  list_.SetCellText(0, kAddressColumn, FormatIpAddress(info.ipAddress));
  if (info.type < 2) list_.SetCellText(0, kTypeColumn, PlcTypeText(info.type));
}

void PlcTableEditor::Add() {
  PlcProperties properties;
  // Suggests the row count as the number: with 0, 1 and 2 listed it offers 3. After deletions the
  // suggestion can be taken already (0 and 2 left gives 2), which the check below catches if the
  // user keeps it.
  properties.deviceNumber = static_cast<std::uint8_t>(list_.RowCount());
  if (!prompts_.RunPropertiesDialog(properties)) return;
  if (table_.count(properties.deviceNumber) != 0) {
    ShowError("Item already exist!");
    return;
  }
  const PlcInfo info{properties.ipAddress, static_cast<std::uint8_t>(properties.typeIndex)};
  table_[properties.deviceNumber] = info;
  AddRow(properties.deviceNumber, info);
}

void PlcTableEditor::Edit() {
  const int row = SingleSelectedRow();
  if (row < 0) return;
  PlcProperties properties;
  properties.deviceNumber =
      static_cast<std::uint8_t>(ParseRowNumber(list_.CellText(row, kNumberColumn)));
  // Inserting when missing is deliberate: a row left over from a repeated number in the file
  // gets an entry of its own (address 0, type 0) as soon as it is edited.
  const PlcInfo& info = table_[properties.deviceNumber];
  properties.ipAddress = info.ipAddress;
  properties.typeIndex = info.type;
  properties.numberLocked = true;
  if (!prompts_.RunPropertiesDialog(properties)) return;
  list_.SetCellText(row, kAddressColumn, FormatIpAddress(properties.ipAddress));
  if (properties.typeIndex == quintrel::SLC || properties.typeIndex == quintrel::PLC5) {
    list_.SetCellText(row, kTypeColumn, PlcTypeText(properties.typeIndex));
  }
  table_[properties.deviceNumber] =
      PlcInfo{properties.ipAddress, static_cast<std::uint8_t>(properties.typeIndex)};
}

void PlcTableEditor::Delete() {
  const int row = SingleSelectedRow();
  if (row < 0) return;
  const int device = ParseRowNumber(list_.CellText(row, kNumberColumn));
  const MessageAnswer answer =
      prompts_.ShowMessage("Delete device " + std::to_string(device) + "?", "Delete item",
                           MessageButtons::YesNo, MessageIcon::Warning);
  if (answer != MessageAnswer::Yes) return;
  table_.erase(static_cast<std::uint8_t>(device));
  list_.DeleteRow(row);
}

void PlcTableEditor::Help() {
  if (!prompts_.DisplayHelpTopic(kHelpTopic)) ShowError("Can't find help file");
}

bool PlcTableEditor::SystemCommand(unsigned id) {
  // The mask drops the low four bits, so 16 to 31 all match: 0x1F becomes 0x10, while 0x20 stays
  // 0x20 and is refused.
  if ((id & 0xFFF0) != kAboutCommandId) return false;
  prompts_.RunAboutDialog();
  return true;
}

bool PlcTableEditor::Save() {
  const std::vector<std::uint8_t> image = quintrel::EncodePlcTable(table_);
  if (quintrel::ReplaceFileContents(env_, path_, image.data(), image.size())) return true;
  ShowError("Can't save PLC tabe!");
  return false;
}

int PlcTableEditor::SingleSelectedRow() const {
  // The count is checked first because the mark names one row even when several are selected. Edit
  // and Delete do nothing on -1.
  if (list_.SelectedCount() != 1) return -1;
  return list_.SelectionMark();
}

void PlcTableEditor::ShowError(const std::string& text) {
  prompts_.ShowMessage(text, "Error", MessageButtons::Ok, MessageIcon::Error);
}

}  // namespace velmora
