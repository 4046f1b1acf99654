// The device table editor's behaviour without any user interface toolkit: loading the table
// file, one list row per entry, adding, editing and deleting entries through the properties
// dialog, and writing the table back. A front-end owns the list control and the dialogs, adapts
// them to PlcListView and PlcEditorPrompts, and forwards its button clicks and its close here.
// Single-threaded: call it from the user-interface thread only.
#pragma once

#include <cstdint>
#include <string>

#include "table/plc_editor_prompts.h"
#include "table/plc_list_view.h"
#include "table_file/plc_table_file.h"
#include "table_file/table_file_env.h"

namespace velmora {

inline constexpr const char* kHelpTopic = "7.chm::/Obmen_dannwmi_s_kontrollerami_Allen_Bradley.htm";
// The first of the system command ids 16 to 31 that open the About box.
inline constexpr unsigned kAboutCommandId = 16;

class PlcTableEditor {
 public:
  // REQUIRES: list, prompts and env outlive the editor. path is the table file; the program
  // passes the bare name so that it lives in the working directory.
  PlcTableEditor(PlcListView& list, PlcEditorPrompts& prompts,
                 quintrel::TableFileEnv& env = quintrel::TableFileEnv::Default(),
                 std::string path = quintrel::kPlcTableFileName);

  // Reads the file into the table and the list; a missing file gives an empty table.
  void Load();
  // Puts the row of one entry at the top of the list.
  void AddRow(std::uint8_t device, const quintrel::PlcInfo& info);

  void Add();
  void Edit();
  void Delete();
  void Help();
  // True when id was one of the About box's commands; anything else is the window's business.
  bool SystemCommand(unsigned id);
  // Writes the whole table over the file; on failure says so and keeps the old file.
  bool Save();

  const quintrel::PlcInfoMap& table() const { return table_; }

 private:
  // The row Edit and Delete act on, -1 unless exactly one row is selected.
  int SingleSelectedRow() const;
  void ShowError(const std::string& text);

  PlcListView& list_;
  PlcEditorPrompts& prompts_;
  quintrel::TableFileEnv& env_;
  std::string path_;
  quintrel::PlcInfoMap table_;
};

}  // namespace velmora
