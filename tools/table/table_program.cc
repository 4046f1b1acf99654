/*
 * Runs one command against the table file. Session loads the table first, whatever the command,
 * then hands over to the method for that command, whose return value becomes the exit status.
 * Commands that change the table edit a copy of the loaded one and pass it to Save, which encodes
 * the whole table and replaces the file, so a command that fails earlier has written nothing to
 * it. Results go to io.out, failures and side notes to io.err, which keeps listings and exports
 * fit for a pipe.
 */
#include "table/table_program.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "table/discovery_target.h"
#include "table/identity_scan.h"
#include "table/table_check.h"
#include "table/table_csv.h"
#include "table_file/plc_table_file.h"
#include "table/table_text.h"

namespace tabletool {
namespace {

using quintrel::PlcInfo;
using quintrel::PlcInfoMap;

// The table file as it stands: its bytes, and the table the driver would make of them.
struct LoadedTable {
  // False when the file could not be opened for reading; List and Check tell that apart from a
  // table with no entries.
  bool found = false;
  bool readable = true;
  std::vector<std::uint8_t> bytes;
  PlcInfoMap table;
};

// Returns nothing both when the file cannot be opened and when a read fails part way, so a caller
// never gets a truncated file as if it were whole. An empty file gives an empty vector.
std::optional<std::vector<std::uint8_t>> ReadAll(quintrel::TableFileEnv& env, const std::string& path) {
  quintrel::FilePtr file = env.OpenForReading(path);
  if (!file) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;) {
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  // fread returns 0 at the end of the file and on an error alike; ferror tells which it was.
  if (std::ferror(file.get())) return std::nullopt;
  return bytes;
}

// Holds references to the request and the io, so both must outlive it. loaded_ is filled once by
// Load and then left as it is, which lets the commands compare their edited copy with what was
// there before.
class Session {
 public:
  Session(const TableRequest& request, TableIo& io) : request_(request), io_(io) {}

  int Run() {
    if (!Load()) return kExitFileTrouble;
    switch (request_.command) {
      case TableCommand::kList:
        return List();
      case TableCommand::kAdd:
      case TableCommand::kSet:
        return AddOrSet();
      case TableCommand::kRemove:
        return Remove();
      case TableCommand::kImport:
        return Import();
      case TableCommand::kExport:
        return Export();
      case TableCommand::kCheck:
        return Check();
      case TableCommand::kDiscover:
        return Discover();
      default:
        break;
    }
    // Reached by help and version, which need no table and are for the caller to answer.
    return Fail(kExitBadInput, "this command is not one quintrel-table runs on a table");
  }

 private:
  const std::string& path() const { return request_.tablePath; }

  // Returns the status it is given, so that a command can report and leave in one statement. Load
  // and Import also call it just to print.
  int Fail(int status, const std::string& why) {
    std::fprintf(io_.err, "quintrel-table: %s\n", why.c_str());
    return status;
  }

  bool Load() {
    quintrel::FilePtr file = io_.env.OpenForReading(path());
    if (!file) return true;  // a table not made yet is an empty one, as in the editor
    loaded_.found = true;
    quintrel::ReadPlcRecords(file.get(), [this](std::uint8_t device, const PlcInfo& info) {
      loaded_.table[device] = info;
    });
    // Without this test a read error would pass for a short table, and the next save would drop
    // the entries that were not read.
    if (std::ferror(file.get())) {
      Fail(kExitFileTrouble, "cannot read the device table " + path());
      return false;
    }
    return true;
  }

  int Save(const PlcInfoMap& table, const std::string& done) {
    const std::vector<std::uint8_t> image = quintrel::EncodePlcTable(table);
    if (!quintrel::ReplaceFileContents(io_.env, path(), image.data(), image.size())) {
      return Fail(kExitFileTrouble, "cannot save the device table " + path() +
                                        " (read-only, or the disk refused); it is left as it was");
    }
    // Printed after the replacement has succeeded, so the message never announces a change that
    // was not saved.
    std::fprintf(io_.out, "%s\n", done.c_str());
    return kExitGood;
  }

  int List() {
    if (!loaded_.found) {
      // Goes to err, so that out holds just the heading and the rows.
      std::fprintf(io_.err, "quintrel-table: %s does not exist yet: an empty table\n", path().c_str());
    }
    std::fprintf(io_.out, "%-7s %-16s %s\n", "device", "address", "type");
    for (const auto& [device, info] : loaded_.table) {
      std::fprintf(io_.out, "%-7u %-16s %s\n", static_cast<unsigned>(device),
                   FormatIpv4(info.ipAddress).c_str(), PlcTypeText(info.type).c_str());
    }
    return kExitGood;
  }

  int AddOrSet() {
    const std::vector<std::string>& words = request_.operands;
    const std::optional<std::uint8_t> device = ParseDeviceNumber(words[0]);
    if (!device) return Fail(kExitBadInput, "device number '" + words[0] + "' is not 0 to 255");
    const std::optional<std::uint32_t> address = ParseIpv4(words[1]);
    if (!address) {
      return Fail(kExitBadInput, "address '" + words[1] + "' is not a dotted IPv4 address such as 192.168.1.10");
    }
    const auto existing = loaded_.table.find(*device);
    std::optional<std::uint8_t> type = existing != loaded_.table.end() ? existing->second.type
                                                                             : std::uint8_t{quintrel::SLC};
    if (words.size() == 3) type = ParsePlcType(words[2]);
    if (!type) return Fail(kExitBadInput, "type '" + words[2] + "' is not SLC or PLC5");
    const bool adding = request_.command == TableCommand::kAdd;
    if (adding && existing != loaded_.table.end()) {
      return Fail(kExitBadInput, "device " + std::to_string(*device) + " already exists (" +
                                     FormatIpv4(existing->second.ipAddress) + " " +
                                     PlcTypeText(existing->second.type) + ") in " + path() +
                                     "; set changes it");
    }
    // Editing a copy also keeps existing usable: it points into loaded_.table, so after the
    // insertion it still says whether the device was there before, which chooses the verb.
    PlcInfoMap table = loaded_.table;
    table[*device] = PlcInfo{*address, *type};
    const std::string verb = existing == loaded_.table.end() ? "added" : "changed";
    return Save(table, verb + " device " + std::to_string(*device) + ": " + FormatIpv4(*address) +
                           " " + PlcTypeText(*type) + " in " + path());
  }

  int Remove() {
    const std::optional<std::uint8_t> device = ParseDeviceNumber(request_.operands[0]);
    if (!device) return Fail(kExitBadInput, "device number '" + request_.operands[0] + "' is not 0 to 255");
    if (loaded_.table.count(*device) == 0) {
      return Fail(kExitBadInput, "device " + std::to_string(*device) + " is not in " + path());
    }
    PlcInfoMap table = loaded_.table;
    table.erase(*device);
    return Save(table, "removed device " + std::to_string(*device) + " from " + path());
  }

  int Import() {
    const std::string& source = request_.operands[0];
    const std::optional<std::vector<std::uint8_t>> bytes = ReadAll(io_.env, source);
    // An unreadable CSV counts as bad input; the file-trouble status is kept here for the table
    // itself.
    if (!bytes) return Fail(kExitBadInput, "cannot read " + source);
    const CsvImport imported =
        ImportCsv(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), source);
    if (!imported.errors.empty()) {
      // Lists all the bad lines before giving up, so that they can be corrected in one go.
      for (const std::string& error : imported.errors) Fail(kExitBadInput, error);
      return Fail(kExitBadInput, "nothing imported; " + path() + " is left as it was");
    }
    PlcInfoMap table = loaded_.table;
    std::size_t added = 0;
    for (const ImportedRow& row : imported.rows) {
      // Must be counted before the assignment below creates the entry. ImportCsv refuses repeated
      // numbers, so each row is one device: three rows, one of them already in the table, give 2
      // new and 1 changed. A row identical to its old entry counts as changed too.
      added += table.count(row.device) == 0 ? 1 : 0;
      table[row.device] = row.info;
    }
    return Save(table, "imported " + std::to_string(imported.rows.size()) + " devices (" +
                           std::to_string(added) + " new, " +
                           std::to_string(imported.rows.size() - added) + " changed) into " + path());
  }

  int Export() {
    const std::string text = ExportCsv(loaded_.table);
    if (request_.operands.empty()) {
      std::fputs(text.c_str(), io_.out);
      return kExitGood;
    }
    const std::string& target = request_.operands[0];
    // The export file is replaced by the same routine as the table.
    if (!quintrel::ReplaceFileContents(io_.env, target, reinterpret_cast<const std::uint8_t*>(text.data()),
                                      text.size())) {
      return Fail(kExitFileTrouble, "cannot write " + target);
    }
    return kExitGood;
  }

  int Check() {
    if (!loaded_.found) return Fail(kExitFindings, "there is no device table " + path());
    // Reads the file again as raw bytes, because the loaded table has already merged repeated
    // numbers and no longer shows what CheckTableFile looks for.
    const std::optional<std::vector<std::uint8_t>> bytes = ReadAll(io_.env, path());
    if (!bytes) return Fail(kExitFileTrouble, "cannot read the device table " + path());
    const std::vector<std::string> findings = CheckTableFile(*bytes);
    for (const std::string& finding : findings) std::fprintf(io_.out, "%s: %s\n", path().c_str(), finding.c_str());
    if (!findings.empty()) return kExitFindings;
    std::fprintf(io_.out, "%s: %zu devices, nothing that would surprise the driver\n", path().c_str(),
                 loaded_.table.size());
    return kExitGood;
  }

  int Discover() {
    DiscoveryResult result;
    // With no target the scan broadcasts; otherwise the target is expanded to a list of addresses,
    // and a bad one is refused before anything is sent.
    if (request_.operands.empty()) {
      result = ScanBroadcast(static_cast<int>(request_.timeoutMs));
    } else {
      const DiscoveryTargets targets = ParseDiscoveryTarget(request_.operands[0]);
      if (!targets.error.empty()) return Fail(kExitBadInput, targets.error);
      result = ScanAddresses(targets.addresses, static_cast<int>(request_.timeoutMs));
    }
    if (!result.error.empty()) return Fail(kExitFileTrouble, "cannot discover: " + result.error);
    if (result.malformed != 0) {
      std::fprintf(io_.err, "quintrel-table: skipped %zu malformed answer%s\n", result.malformed,
                   result.malformed == 1 ? "" : "s");
    }
    std::map<std::uint32_t, std::uint8_t> numberOf;
    // emplace keeps the first number met for an address, so when two entries share one address,
    // the listing shows the one that comes first in the table.
    for (const auto& [device, info] : loaded_.table) numberOf.emplace(info.ipAddress, device);
    std::fprintf(io_.out, "%-16s %-6s %-6s %-7s %-8s %-10s %-5s %-32s %s\n", "address", "vendor",
                 "type", "product", "revision", "serial", "state", "name", "table");
    for (const DiscoveredDevice& device : result.devices) {
      const DeviceIdentity& id = device.identity;
      const auto known = numberOf.find(device.address);
      char revision[16];
      // Joined into one string first, so that major and minor can be padded together as a single
      // column.
      std::snprintf(revision, sizeof revision, "%u.%u", static_cast<unsigned>(id.revisionMajor),
                    static_cast<unsigned>(id.revisionMinor));
      std::fprintf(io_.out, "%-16s %-6u 0x%04X 0x%04X  %-8s 0x%08X %-5u %-32s %s\n",
                   FormatIpv4(device.address).c_str(), static_cast<unsigned>(id.vendor),
                   static_cast<unsigned>(id.deviceType), static_cast<unsigned>(id.productCode),
                   revision, static_cast<unsigned>(id.serialNumber), static_cast<unsigned>(id.state),
                   PrintableName(id.productName).c_str(),
                   known == numberOf.end() ? "-" : ("device " + std::to_string(known->second)).c_str());
    }
    // Comes after the heading has been printed, so an empty scan shows a bare heading and ends
    // with status 1.
    if (result.devices.empty()) return Fail(kExitFindings, "no device answered");
    if (!request_.addFound) return kExitGood;

    PlcInfoMap table = loaded_.table;
    std::string added;
    // Never moves back. Numbers given out are put in table at once, so the search steps over them
    // as well: with 0, 1 and 3 in use, two new devices get 2 and 4.
    int next = 0;
    for (const DiscoveredDevice& device : result.devices) {
      if (numberOf.count(device.address) != 0) continue;
      while (next <= 255 && table.count(static_cast<std::uint8_t>(next)) != 0) ++next;
      // Devices numbered so far exist just in the local copy, so leaving here adds none of them to
      // the file.
      if (next > 255) return Fail(kExitBadInput, "no free device number left in " + path() + "; nothing added");
      table[static_cast<std::uint8_t>(next)] = PlcInfo{device.address, quintrel::SLC};
      added += (added.empty() ? "" : ", ") + std::to_string(next) + " " + FormatIpv4(device.address);
    }
    // Nothing new means no save: the file is left untouched and the run still counts as a success.
    if (added.empty()) {
      std::fprintf(io_.out, "every device found is in %s already\n", path().c_str());
      return kExitGood;
    }
    return Save(table, "added as SLC to " + path() + ": " + added);
  }

  const TableRequest& request_;
  TableIo& io_;
  LoadedTable loaded_;
};

}  // namespace

int RunTableCommand(const TableRequest& request, TableIo& io) { return Session(request, io).Run(); }

}  // namespace tabletool
