// Loads arbitrary bytes as the editor's device table file, then saves and reloads. The file is
// whatever lies in the working directory, so the editor must survive any content, show one row
// per whole record with the newest record on top, keep the later values of a repeated device,
// and write back exactly one record per device in ascending order that loads to the same table.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "bytes/byte_order.h"
#include "table/plc_table_editor.h"
#include "table_file/plc_table_file.h"
#include "table/row_text.h"

namespace {

class MemoryList : public velmora::PlcListView {
 public:
  void InsertRow(int row, const std::string& text) override {
    rows.insert(rows.begin() + row, {text, "", ""});
  }
  void SetCellText(int row, int column, const std::string& text) override {
    rows.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(column)) = text;
  }
  std::string CellText(int row, int column) const override {
    return rows.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(column));
  }
  int RowCount() const override { return static_cast<int>(rows.size()); }
  int SelectedCount() const override { return 0; }
  int SelectionMark() const override { return -1; }
  void DeleteRow(int row) override { rows.erase(rows.begin() + row); }

  // Rows go in at the top, so a deque keeps a long file from costing quadratic time.
  std::deque<std::vector<std::string>> rows;
};

class SilentPrompts : public velmora::PlcEditorPrompts {
 public:
  bool RunPropertiesDialog(velmora::PlcProperties&) override { return false; }
  velmora::MessageAnswer ShowMessage(const std::string&, const std::string&,
                                     velmora::MessageButtons, velmora::MessageIcon) override {
    ++messages;
    return velmora::MessageAnswer::No;
  }
  void RunAboutDialog() override {}
  bool DisplayHelpTopic(const std::string&) override { return false; }
  int messages = 0;
};

// One file held in memory; a save replaces it.
class MemoryEnv : public quintrel::TableFileEnv {
 public:
  class Writer : public quintrel::WritableTableFile {
   public:
    explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}
    bool Append(const std::uint8_t* data, std::size_t size) override {
      out_.insert(out_.end(), data, data + size);
      return true;
    }
    bool Sync() override { return true; }
    bool Close() override { return true; }

   private:
    std::vector<std::uint8_t>& out_;
  };

  quintrel::FilePtr OpenForReading(const std::string&) override {
    // fmemopen refuses an empty buffer; an empty file is then one byte already read.
    static std::uint8_t empty = 0;
    std::FILE* file = contents.empty() ? fmemopen(&empty, 1, "rb")
                                       : fmemopen(contents.data(), contents.size(), "rb");
    if (file != nullptr && contents.empty()) std::fgetc(file);
    return quintrel::FilePtr(file);
  }
  std::string ResolveLinks(const std::string& path) override { return path; }
  bool CanOpenForWriting(const std::string&) override { return true; }
  // The rename way always works here, so the in-place way is never taken.
  std::unique_ptr<quintrel::RewritableTableFile> OpenForRewrite(const std::string&) override {
    return nullptr;
  }
  std::unique_ptr<quintrel::WritableTableFile> NewTempFileBeside(const std::string&,
                                                                std::string* tempPath) override {
    *tempPath = "temp";
    written.clear();
    return std::make_unique<Writer>(written);
  }
  bool RenameFile(const std::string&, const std::string&) override {
    contents = written;
    return true;
  }
  bool RemoveFile(const std::string&) override { return true; }

  std::vector<std::uint8_t> contents;
  std::vector<std::uint8_t> written;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace record = quintrel::plc_record;
  MemoryEnv env;
  env.contents.assign(data, data + size);
  MemoryList list;
  SilentPrompts prompts;
  velmora::PlcTableEditor editor(list, prompts, env, "table");
  editor.Load();

  const std::size_t records = size / record::kSize;
  if (list.rows.size() != records || prompts.messages != 0) std::abort();
  quintrel::PlcInfoMap expected;
  for (std::size_t i = 0; i < records; ++i) {
    const std::uint8_t* raw = data + i * record::kSize;
    const std::uint8_t device = raw[record::kDeviceOffset];
    const quintrel::PlcInfo info{quintrel::GetU32(raw + record::kAddressOffset),
                                 raw[record::kTypeOffset]};
    expected[device] = info;
    // The newest record's row is on top.
    const std::vector<std::string>& row = list.rows[records - 1 - i];
    if (velmora::ParseRowNumber(row[velmora::kNumberColumn]) != device ||
        row[velmora::kAddressColumn] != velmora::FormatIpAddress(info.ipAddress) ||
        row[velmora::kTypeColumn] != velmora::PlcTypeText(info.type)) {
      std::abort();
    }
  }
  const quintrel::PlcInfoMap& table = editor.table();
  if (table.size() != expected.size()) std::abort();
  for (const auto& [device, info] : expected) {
    const auto found = table.find(device);
    if (found == table.end() || found->second.ipAddress != info.ipAddress ||
        found->second.type != info.type) {
      std::abort();
    }
  }

  if (!editor.Save() || env.contents != quintrel::EncodePlcTable(expected)) std::abort();
  MemoryList reloadedList;
  velmora::PlcTableEditor reloaded(reloadedList, prompts, env, "table");
  reloaded.Load();
  if (reloadedList.rows.size() != expected.size()) std::abort();
  // Saved in ascending order, so the rows now read in descending device number.
  int previous = 256;
  for (const auto& row : reloadedList.rows) {
    const int device = velmora::ParseRowNumber(row[velmora::kNumberColumn]);
    if (device >= previous) std::abort();
    previous = device;
  }
  return 0;
}
