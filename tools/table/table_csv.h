// The device table as CSV, for spreadsheets and scripts: "number,address,type" rows, a header
// line allowed, the type optional (SLC). An import either yields every row or says what is wrong
// with each bad line by its number; nothing half-read is ever used. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "table_file/plc_table_file.h"

namespace tabletool {

inline constexpr const char* kCsvHeader = "number,address,type";

struct ImportedRow {
  int line = 0;
  std::uint8_t device = 0;
  quintrel::PlcInfo info{};
};

struct CsvImport {
  std::vector<ImportedRow> rows;
  std::vector<std::string> errors;  // "NAME:LINE: problem", NAME being the source's name
};

// source names the text in messages (the file's path). A repeated device number is an error
// naming both lines, since one of the two would silently be lost.
CsvImport ImportCsv(std::string_view text, const std::string& source);

// The header, then one row per entry in ascending device number.
std::string ExportCsv(const quintrel::PlcInfoMap& table);

}  // namespace tabletool
