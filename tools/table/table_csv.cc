/*
 * Converts between CSV text and device table entries. Import takes the text line by line, trims
 * and splits each line, and runs the fields through the strict parsers of table_text; a line ends
 * up either as a row or as one error, and reading goes on after an error so that the user sees all
 * the bad lines at once. A caller must therefore look at errors before using rows, which may hold
 * the good lines of a bad file. Export writes the fields in the form import accepts.
 */
#include "table/table_csv.h"

#include <map>

#include "table/table_text.h"

namespace tabletool {
namespace {

std::string_view Trim(std::string_view text) {
  // The '\r' is here for files with CRLF line ends, since the text is split at '\n' alone.
  const char* const kBlanks = " \t\r";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Splits at commas; a field in double quotes, as spreadsheets write them, loses its quotes.
std::vector<std::string> Fields(std::string_view line) {
  std::vector<std::string> fields;
  for (;;) {
    const std::size_t comma = line.find(',');
    std::string_view field = Trim(line.substr(0, comma));
    // The length test keeps a lone quote character from counting as both the opening and the
    // closing quote.
    if (field.size() >= 2 && field.front() == '"' && field.back() == '"') {
      field = Trim(field.substr(1, field.size() - 2));
    }
    fields.emplace_back(field);
    if (comma == std::string_view::npos) return fields;
    line.remove_prefix(comma + 1);
  }
}

}  // namespace

CsvImport ImportCsv(std::string_view text, const std::string& source) {
  CsvImport result;
  std::map<std::uint8_t, int> lineOf;
  bool firstContentLine = true;
  int lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    const std::size_t end = text.find('\n');
    const std::string_view line = Trim(text.substr(0, end));
    // Moves on before any continue below, so every pass consumes a line; a last line without '\n'
    // leaves the text empty and ends the loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty()) continue;
    const std::vector<std::string> fields = Fields(line);
    const std::string where = source + ":" + std::to_string(lineNumber) + ": ";
    const bool header = firstContentLine && !ParseDeviceNumber(fields[0]) &&
                        !fields[0].empty() && !std::isdigit(static_cast<unsigned char>(fields[0][0]));
    firstContentLine = false;
    if (header) continue;
    if (fields.size() < 2 || fields.size() > 3) {
      result.errors.push_back(where + "expected number,address,type, not '" + std::string(line) + "'");
      continue;
    }
    const std::optional<std::uint8_t> device = ParseDeviceNumber(fields[0]);
    const std::optional<std::uint32_t> address = ParseIpv4(fields[1]);
    const std::optional<std::uint8_t> type =
        fields.size() == 3 && !fields[2].empty() ? ParsePlcType(fields[2])
                                                        : std::optional<std::uint8_t>(quintrel::SLC);
    if (!device) {
      result.errors.push_back(where + "device number '" + fields[0] + "' is not 0 to 255");
    } else if (!address) {
      result.errors.push_back(where + "address '" + fields[1] + "' is not a dotted IPv4 address");
    } else if (!type) {
      result.errors.push_back(where + "type '" + fields[2] + "' is not SLC, PLC5 or a type byte");
    } else if (const auto seen = lineOf.find(*device); seen != lineOf.end()) {
      result.errors.push_back(where + "device " + std::to_string(*device) +
                              " is already on line " + std::to_string(seen->second));
    } else {
      // Only accepted rows are remembered, so a repeat is reported against the line that was
      // actually taken.
      lineOf[*device] = lineNumber;
      result.rows.push_back(ImportedRow{lineNumber, *device, quintrel::PlcInfo{*address, *type}});
    }
  }
  return result;
}

std::string ExportCsv(const quintrel::PlcInfoMap& table) {
  std::string text = std::string(kCsvHeader) + "\n";
  for (const auto& [device, info] : table) {
    text += std::to_string(device) + "," + FormatIpv4(info.ipAddress) + "," + PlcTypeText(info.type) + "\n";
  }
  return text;
}

}  // namespace tabletool
