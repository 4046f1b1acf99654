// quintrel-table's parts without a process: the field readers, the CSV import and export, the
// checks, the command line, and every command run on a real table file in a fresh directory,
// with a save made to fail at each of its steps.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "editor/faulty_table_file_env.h"
#include "table/table_check.h"
#include "table/table_command_line.h"
#include "table/table_csv.h"
#include "table_file/plc_table_file.h"
#include "table/table_program.h"
#include "table/table_text.h"
#include "support/temp_dir.h"

namespace tabletool {
namespace {

using velmora::testing::FileFault;
using test_support::ReadBytes;
using test_support::TempDir;
using test_support::WriteBytes;
using Bytes = std::vector<std::uint8_t>;

TEST(TableText, ReadsAddressesStrictly) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> address;
  };
  const Case cases[] = {
      {"192.168.1.10", 0xC0A8010A},
      {"0.0.0.0", 0},
      {"255.255.255.255", 0xFFFFFFFF},
      {"010.1.1.1", 0x0A010101},
      {"192.168.1", std::nullopt},
      {"192.168.1.10.5", std::nullopt},
      {"192.168.1.256", std::nullopt},
      {"192.168..1", std::nullopt},
      {"192.168.1.1 ", std::nullopt},
      {"-1.2.3.4", std::nullopt},
      {"1.2.3.4x", std::nullopt},
      {"1.2.3.0004", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseIpv4(c.text), c.address) << c.text;
  EXPECT_EQ(FormatIpv4(0xC0A8010A), "192.168.1.10");
}

// A device number has to fit in one byte. Type names are read in either case, and a type without a
// name is written and read as its plain number.
TEST(TableText, ReadsNumbersAndTypes) {
  EXPECT_EQ(ParseDeviceNumber("0"), 0);
  EXPECT_EQ(ParseDeviceNumber("255"), 255);
  EXPECT_EQ(ParseDeviceNumber("256"), std::nullopt);
  EXPECT_EQ(ParseDeviceNumber("-1"), std::nullopt);
  EXPECT_EQ(ParseDeviceNumber("5a"), std::nullopt);
  EXPECT_EQ(ParsePlcType("slc"), quintrel::SLC);
  EXPECT_EQ(ParsePlcType("PLC5"), quintrel::PLC5);
  EXPECT_EQ(ParsePlcType("7"), 7);
  EXPECT_EQ(ParsePlcType("PLC"), std::nullopt);
  EXPECT_EQ(PlcTypeText(7), "7");
  // What export writes for an unnamed type reads back as the same byte.
  EXPECT_EQ(ParsePlcType(PlcTypeText(200)), 200);
}

TEST(ImportCsv, TakesRowsWithOrWithoutHeaderTypeOrQuotes) {
  const CsvImport imported = ImportCsv(
      "Number,Address,Type\r\n"
      "1,192.168.1.10,SLC\r\n"
      "\r\n"
      " 2 , 192.168.1.11 , plc5\n"
      "3,192.168.1.12\n"
      "\"4\",\"192.168.1.13\",\"7\"\n"
      "5,192.168.1.14,",
      "plant.csv");
  // The message is evaluated only when the assertion fails, so errors[0] is not read from an empty
  // list.
  ASSERT_TRUE(imported.errors.empty()) << imported.errors[0];
  ASSERT_EQ(imported.rows.size(), 5u);
  const std::pair<int, quintrel::PlcInfo> expected[] = {
      {2, {0xC0A8010A, 0}}, {4, {0xC0A8010B, 1}}, {5, {0xC0A8010C, 0}}, {6, {0xC0A8010D, 7}}, {7, {0xC0A8010E, 0}}};
  for (std::size_t i = 0; i < imported.rows.size(); ++i) {
    EXPECT_EQ(imported.rows[i].line, expected[i].first);
    EXPECT_EQ(imported.rows[i].device, i + 1);
    EXPECT_EQ(imported.rows[i].info, expected[i].second);
  }
}

TEST(ImportCsv, NamesTheLineOfEveryBadRow) {
  const CsvImport imported = ImportCsv(
      "1,10.0.0.1\n"
      "number,address,type\n"  // a header is allowed only before the first row
      "256,10.0.0.2\n"
      "3,10.0.0\n"
      "4,10.0.0.4,PLC3\n"
      "1,10.0.0.5\n"
      "6\n"
      "7,10.0.0.7,SLC,extra\n",
      "plant.csv");
  const std::vector<std::string> expected = {
      "plant.csv:2: device number 'number' is not 0 to 255",
      "plant.csv:3: device number '256' is not 0 to 255",
      "plant.csv:4: address '10.0.0' is not a dotted IPv4 address",
      "plant.csv:5: type 'PLC3' is not SLC, PLC5 or a type byte",
      "plant.csv:6: device 1 is already on line 1",
      "plant.csv:7: expected number,address,type, not '6'",
      "plant.csv:8: expected number,address,type, not '7,10.0.0.7,SLC,extra'",
  };
  EXPECT_EQ(imported.errors, expected);
}

TEST(ExportCsv, ImportsBackToTheSameTable) {
  // Type 42 has no name and must survive the round trip as a number.
  const quintrel::PlcInfoMap table = {{0, {0x7F000001, 0}}, {9, {0x0A000009, 1}}, {255, {0xC0A80001, 42}}};
  const std::string text = ExportCsv(table);
  EXPECT_EQ(text, "number,address,type\n0,127.0.0.1,SLC\n9,10.0.0.9,PLC5\n255,192.168.0.1,42\n");
  const CsvImport back = ImportCsv(text, "x");
  ASSERT_TRUE(back.errors.empty());
  quintrel::PlcInfoMap again;
  for (const ImportedRow& row : back.rows) again[row.device] = row.info;
  EXPECT_EQ(again, table);
}

Bytes Record(std::uint8_t device, std::uint32_t address, std::uint8_t type) {
  return {device, static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8),
          static_cast<std::uint8_t>(address >> 16), static_cast<std::uint8_t>(address >> 24), type};
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(CheckTableFile, FindsWhatWouldSurpriseTheDriver) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::vector<std::string> findings;
  };
  const Case cases[] = {
      {"Clean", Join({Record(1, 0xC0A8010A, 0), Record(2, 0xC0A8010B, 1)}), {}},
      {"Empty", {}, {}},
      {"TypeByte", Record(3, 0xC0A8010A, 2),
       {"device 3 (record 1): type byte 2 is neither SLC (0) nor PLC5 (1); the driver does not serve it"}},
      {"AnyAddress", Record(4, 0, 0), {"device 4 (record 1): address 0.0.0.0 reaches no controller"}},
      {"Broadcast", Record(5, 0xFFFFFFFF, 0), {"device 5 (record 1): 255.255.255.255 is the broadcast address"}},
      {"SubnetBroadcast", Record(6, 0xC0A801FF, 0),
       {"device 6 (record 1): 192.168.1.255 is the broadcast address of its network if that is a /24"}},
      {"CutShort", Join({Record(1, 0xC0A8010A, 0), Bytes{7, 1, 2}}),
       {"the file is 9 bytes, not a multiple of 6: the driver ignores the last 3"}},
      {"Repeated", Join({Record(1, 0xC0A8010A, 0), Record(2, 0xC0A8010B, 0), Record(1, 0xC0A8010C, 0)}),
       {"device 1 is given 2 times (records 1, 3); the driver uses the last"}},
      // A table written with its addresses in the wrong byte order shows 10.1.168.192 as
      // 192.168.1.10's reverse; only the last octet rule can see that 255 ended up last.
      {"ReversedBroadcast", Record(1, 0x0A01A8FF, 0),
       {"device 1 (record 1): 10.1.168.255 is the broadcast address of its network if that is a /24"}},
  };
  // Compares the complete list, so an additional finding fails a case just as a missing one does.
  for (const Case& c : cases) EXPECT_EQ(CheckTableFile(c.bytes), c.findings) << c.name;
}

TEST(TableCommandLine, ReadsCommandsOperandsAndOptions) {
  // The value of --table may follow an equals sign or come as the next word, and options may stand
  // before or after the command.
  const TableRequestParse parsed = ParseTableCommandLine({"--table=/t/x.dat", "add", "5", "10.0.0.1", "PLC5"});
  ASSERT_TRUE(parsed.request) << parsed.error;
  EXPECT_EQ(parsed.request->command, TableCommand::kAdd);
  EXPECT_EQ(parsed.request->tablePath, "/t/x.dat");
  EXPECT_EQ(parsed.request->operands, (std::vector<std::string>{"5", "10.0.0.1", "PLC5"}));
  const TableRequestParse discover =
      ParseTableCommandLine({"discover", "127.0.58.1-127.0.58.9", "--add", "--timeout", "300"});
  ASSERT_TRUE(discover.request) << discover.error;
  EXPECT_TRUE(discover.request->addFound);
  EXPECT_EQ(discover.request->timeoutMs, 300);
  EXPECT_EQ(ParseTableCommandLine({"list"}).request->tablePath, "./RA_PLC_table.dat");
  // --help replaces the command already read.
  EXPECT_EQ(ParseTableCommandLine({"list", "--help"}).request->command, TableCommand::kHelp);
  EXPECT_EQ(ParseTableCommandLine({"-V"}).request->command, TableCommand::kVersion);

  struct Bad {
    std::vector<std::string> words;
    const char* message;
  };
  // Here "add 5" lacks its address and "list extra" has an operand too many; both are answered
  // with the usage line of that command alone.
  const Bad bad[] = {
      {{}, "no command given"},
      {{"lsit"}, "unknown command 'lsit'"},
      {{"add", "5"}, "usage: quintrel-table add N ADDRESS [SLC|PLC5]"},
      {{"remove"}, "usage: quintrel-table remove N"},
      {{"list", "extra"}, "usage: quintrel-table list"},
      {{"list", "--add"}, "--add and --timeout belong to discover"},
      {{"discover", "--timeout", "0"}, "--timeout wants milliseconds from 1 to 60000"},
      {{"discover", "a", "b"}, "usage: quintrel-table discover [TARGET]"},
      {{"list", "--table"}, "option --table needs a value"},
      {{"--frob", "list"}, "unknown option --frob"},
  };
  for (const Bad& c : bad) {
    const TableRequestParse refused = ParseTableCommandLine(c.words);
    EXPECT_FALSE(refused.request) << c.message;
    EXPECT_NE(refused.error.find(c.message), std::string::npos) << refused.error;
  }
}

// Runs commands on a table in a fresh directory, as the program does.
class TableCommands : public testing::Test {
 protected:
  struct Run {
    int status;
    std::string out;
    std::string err;
  };

  // Parses and runs the command within the test process. The environment defaults to the ordinary
  // one; a test passes another to make file operations fail.
  Run Table(std::vector<std::string> words, quintrel::TableFileEnv& env = quintrel::TableFileEnv::Default()) {
    words.insert(words.begin(), {"--table", TablePath()});
    const TableRequestParse parsed = ParseTableCommandLine(words);
    EXPECT_TRUE(parsed.request) << parsed.error;
    // EXPECT_TRUE does not leave the function, so this return prevents the use of a missing
    // request. The -1 matches none of the exit statuses the tests expect.
    if (!parsed.request) return {-1, "", ""};
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    TableIo io{env, out, err};
    const int status = RunTableCommand(*parsed.request, io);
    // Both streams are read before they are closed, because a file from tmpfile is deleted on
    // closing.
    Run run{status, Slurp(out), Slurp(err)};
    std::fclose(out);
    std::fclose(err);
    return run;
  }

  std::string TablePath() const { return dir_.File("RA_PLC_table.dat"); }
  Bytes TableBytes() const { return ReadBytes(TablePath()); }

  static std::string Slurp(std::FILE* file) {
    std::string text;
    // Writing left the position at the end of the file; rewinding also flushes what is still
    // buffered.
    std::rewind(file);
    // c is an int so that a byte of 0xFF is not mistaken for EOF.
    for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
    return text;
  }

  TempDir dir_;
};

TEST_F(TableCommands, AddSetRemoveAndListWriteTheFileTheDriverReads) {
  EXPECT_EQ(Table({"add", "5", "192.168.1.10"}).status, kExitGood);
  EXPECT_EQ(Table({"add", "7", "192.168.1.11", "plc5"}).status, kExitGood);
  EXPECT_EQ(TableBytes(), Join({Record(5, 0xC0A8010A, 0), Record(7, 0xC0A8010B, 1)}));

  // add does not overwrite: the error shows the present entry and points to set.
  const Run refused = Table({"add", "5", "10.0.0.1"});
  EXPECT_EQ(refused.status, kExitBadInput);
  EXPECT_EQ(refused.err, "quintrel-table: device 5 already exists (192.168.1.10 SLC) in " + TablePath() +
                             "; set changes it\n");

  // set keeps the type it does not name, and creates what is missing.
  EXPECT_EQ(Table({"set", "7", "192.168.1.20"}).status, kExitGood);
  EXPECT_EQ(Table({"set", "1", "192.168.1.21", "PLC5"}).status, kExitGood);
  EXPECT_EQ(Table({"remove", "5"}).status, kExitGood);
  // Device 7 keeps type 1 although set named only an address. Device 1 was created last but comes
  // first, because the file is written in order of device number.
  EXPECT_EQ(TableBytes(), Join({Record(1, 0xC0A80115, 1), Record(7, 0xC0A80114, 1)}));

  const Run list = Table({"list"});
  EXPECT_EQ(list.status, kExitGood);
  EXPECT_EQ(list.out,
            "device  address          type\n"
            "1       192.168.1.21     PLC5\n"
            "7       192.168.1.20     PLC5\n");

  struct Bad {
    std::vector<std::string> words;
    std::string message;
  };
  const Bad bad[] = {
      {{"remove", "5"}, "device 5 is not in " + TablePath()},
      {{"add", "300", "10.0.0.1"}, "device number '300' is not 0 to 255"},
      {{"add", "3", "10.0.0.300"}, "address '10.0.0.300' is not a dotted IPv4 address"},
      {{"set", "3", "10.0.0.3", "PLC2"}, "type 'PLC2' is not SLC or PLC5"},
  };
  // Taken before the refused commands, so the comparison at the end shows that none of them
  // changed the file.
  const Bytes before = TableBytes();
  for (const Bad& c : bad) {
    const Run run = Table(c.words);
    EXPECT_EQ(run.status, kExitBadInput) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  EXPECT_EQ(TableBytes(), before);
}

TEST_F(TableCommands, ImportIsAllOrNothing) {
  ASSERT_EQ(Table({"add", "1", "10.0.0.1"}).status, kExitGood);
  const std::string good = dir_.File("good.csv");
  const std::string bad = dir_.File("bad.csv");
  WriteBytes(good, Bytes{'1', ',', '1', '0', '.', '0', '.', '0', '.', '9', '\n',
                         '2', ',', '1', '0', '.', '0', '.', '0', '.', '2', ',', 'P', 'L', 'C', '5', '\n'});
  // The first row is good and the second is not. The good one must not reach the table either, or
  // a corrected file would be imported over a half-finished result.
  const std::string badText = "3,10.0.0.3\n4,10.0.0\n";
  WriteBytes(bad, Bytes(badText.begin(), badText.end()));

  const Bytes before = TableBytes();
  const Run refused = Table({"import", bad});
  EXPECT_EQ(refused.status, kExitBadInput);
  EXPECT_NE(refused.err.find(bad + ":2: address '10.0.0'"), std::string::npos) << refused.err;
  EXPECT_EQ(TableBytes(), before);

  const Run imported = Table({"import", good});
  EXPECT_EQ(imported.status, kExitGood) << imported.err;
  EXPECT_EQ(imported.out, "imported 2 devices (1 new, 1 changed) into " + TablePath() + "\n");
  EXPECT_EQ(TableBytes(), Join({Record(1, 0x0A000009, 0), Record(2, 0x0A000002, 1)}));

  EXPECT_EQ(Table({"export"}).out, "number,address,type\n1,10.0.0.9,SLC\n2,10.0.0.2,PLC5\n");
  // With a file name, export must write the same text that it otherwise prints.
  const Run exported = Table({"export", dir_.File("out.csv")});
  EXPECT_EQ(exported.status, kExitGood);
  const Bytes csv = ReadBytes(dir_.File("out.csv"));
  EXPECT_EQ(std::string(csv.begin(), csv.end()), "number,address,type\n1,10.0.0.9,SLC\n2,10.0.0.2,PLC5\n");
}

TEST_F(TableCommands, CheckExitsNonzeroOnAnyFinding) {
  // No table has been written yet; its absence counts as a finding, not as a clean result.
  const Run missing = Table({"check"});
  EXPECT_EQ(missing.status, kExitFindings);
  EXPECT_NE(missing.err.find("there is no device table " + TablePath()), std::string::npos);

  WriteBytes(TablePath(), Join({Record(1, 0x0A000001, 0), Record(2, 0x0A000002, 1)}));
  const Run clean = Table({"check"});
  EXPECT_EQ(clean.status, kExitGood);
  EXPECT_EQ(clean.out, TablePath() + ": 2 devices, nothing that would surprise the driver\n");

  // Written directly as bytes, since the commands refuse a type such as 9. The two records share
  // device 1, so the findings of the single records come first, in file order, and the repetition
  // follows.
  WriteBytes(TablePath(), Join({Record(1, 0x0A000001, 9), Record(1, 0, 0)}));
  const Run found = Table({"check"});
  EXPECT_EQ(found.status, kExitFindings);
  EXPECT_EQ(found.out, TablePath() + ": device 1 (record 1): type byte 9 is neither SLC (0) nor PLC5 (1); the "
                                     "driver does not serve it\n" +
                           TablePath() + ": device 1 (record 2): address 0.0.0.0 reaches no controller\n" +
                           TablePath() + ": device 1 is given 2 times (records 1, 2); the driver uses the last\n");
}

// Runs the same test once for each fault listed below, with the table helpers of TableCommands.
class FailedSave : public TableCommands, public testing::WithParamInterface<FileFault> {};

TEST_P(FailedSave, LeavesTheOldTableWholeAndSaysSo) {
  const Bytes old = Join({Record(1, 0x0A000001, 0), Record(2, 0x0A000002, 1)});
  // Both ways a save can go: through a temporary file beside the table, or in place where no
  // temporary file can be made. Each fault lies on one of them at least.
  velmora::testing::FaultyTableFileEnv besides(GetParam());
  // Failing the creation of the temporary file forces the save in place, where the second fault
  // can then strike.
  velmora::testing::FaultyTableFileEnv inPlace({FileFault::CreateTemp, GetParam()});
  int failures = 0;
  for (quintrel::TableFileEnv* faulty : {static_cast<quintrel::TableFileEnv*>(&besides),
                                        static_cast<quintrel::TableFileEnv*>(&inPlace)}) {
    // Written anew for each round, since a save that succeeds in the first would leave device 3 in
    // the table.
    WriteBytes(TablePath(), old);
    const Run run = Table({"add", "3", "10.0.0.3"}, *faulty);
    // A fault that does not lie on this route lets the save succeed, which is no error here. The
    // count makes sure that it stopped at least one of the two; otherwise the test could pass
    // without checking anything.
    if (run.status == kExitGood) continue;
    ++failures;
    EXPECT_EQ(run.status, kExitFileTrouble);
    EXPECT_NE(run.err.find("cannot save the device table " + TablePath()), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(TableBytes(), old);
    // The table must be the sole entry, so a failed save may not leave its temporary file behind.
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"RA_PLC_table.dat"});
  }
  EXPECT_GE(failures, 1);
}

// CreateTemp is not among the values: alone it only diverts the save to the other route, which
// would then succeed and leave the failure count at zero.
INSTANTIATE_TEST_SUITE_P(EachStep, FailedSave,
                         testing::Values(FileFault::ReadOnly, FileFault::Append, FileFault::Sync,
                                         FileFault::Close, FileFault::Rename, FileFault::Overwrite,
                                         FileFault::RewriteSync),
                         [](const auto& info) { return std::string(velmora::testing::FileFaultName(info.param)); });

}  // namespace
}  // namespace tabletool
