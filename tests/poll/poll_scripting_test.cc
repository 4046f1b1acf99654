// quintrel-poll driven from a script: machine formats read back, dry runs, the writes it refuses
// and the messages a new user meets, against simulated controllers on 127.0.56.x.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "poll/poll_fixture.h"
#include "support/loopback_ranges.h"

namespace {

// Checks the output a script would depend on, often as whole text or whole rows and not by
// searching for a part, so changed wording, order or spacing shows up. Runs that must not touch a
// controller are confirmed from the simulator's side, by its connection counter and its stored
// words. Exit statuses follow one scheme: 0 for success, 1 for a failed device, 2 for a refused
// command line and 3 for a missing device table. As Poll writes table_ to disk, each test fills it
// before the run.
constexpr std::uint32_t kFirstAddress = test_support::kPollScriptingRange.first;
constexpr std::uint32_t kLastAddress = test_support::kPollScriptingRange.last;
constexpr std::uint32_t kNobodyListens = test_support::kPollScriptingNobodyListens;

class PollScripting : public polltest::PollFixture {
 protected:
  PollScripting() : PollFixture(kFirstAddress, kLastAddress) {}

  // Splits at every comma and keeps empty fields, so "a,,b" gives "a", "" and "b", and a row
  // ending in a comma gives a last empty field. Quotes have no special meaning here, so it suits
  // only rows whose fields contain no comma.
  static std::vector<std::string> Fields(const std::string& row) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
      const std::size_t comma = row.find(',', start);
      // For the last field comma is npos, and the length, though not exact, still reaches past the
      // end; substr then stops at the end of the row.
      fields.push_back(row.substr(start, comma - start));
      if (comma == std::string::npos) return fields;
      start = comma + 1;
    }
  }
};

TEST_F(PollScripting, CsvWatchRunReadsBackAsOneRowPerChannelPerPoll) {
  slcsim::Simulator& plc = StartController();
  ASSERT_TRUE(plc.SetWord(7, 0, 0xFFFE));
  ASSERT_TRUE(plc.SetFloat(8, 0, 2.5f));
  table_[1] = {plc.Address(), quintrel::SLC};
  table_[2] = {kNobodyListens, quintrel::SLC};
  // Three polls of four channels, one of them on a device where nothing listens, so good and
  // failed rows alternate in the same table.
  const test_support::ProgramRun run = Poll(
      {"--format=csv", "-w", "-c", "3", "-i", "50", "1:N7:0", "1:F8:0", "1:T4:0.DN", "2:N7:0"});
  EXPECT_EQ(run.status, 1) << run.err;  // device 2 never answers

  const std::vector<std::string> lines = Lines(run.out);
  // One header and 3 * 4 rows make 13 lines. The exact count also shows that an unchanged value
  // gets a row in every poll, unlike in the text format.
  ASSERT_EQ(lines.size(), 1u + 3 * 4) << run.out;
  EXPECT_EQ(lines[0], "time,channel,value,signed,status,reason");
  const std::regex utcMilliseconds(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
  const std::vector<std::vector<std::string>> expected = {
      {"1:N7:0", "65534", "-2", "good", ""},
      {"1:F8:0", "2.5", "", "good", ""},
      {"1:T4:0.DN", "0", "", "good", ""},
      {"2:N7:0", "", "", "failed", "device unreachable: connect refused"},
  };
  std::string previousTime;
  for (std::size_t row = 1; row < lines.size(); ++row) {
    const std::vector<std::string> fields = Fields(lines[row]);
    ASSERT_EQ(fields.size(), 6u) << lines[row];
    EXPECT_TRUE(std::regex_match(fields[0], utcMilliseconds)) << fields[0];
    // RFC 3339 times in one zone sort as text; a poll's rows share its start time.
    EXPECT_GE(fields[0], previousTime);
    // Rows 1, 5 and 9 begin a poll, where (row - 1) % 4 is 0, and may carry a later time. The
    // other rows must repeat the time of the row before them.
    if ((row - 1) % 4 != 0) {
      EXPECT_EQ(fields[0], previousTime) << lines[row];
    }
    previousTime = fields[0];
    const std::vector<std::string>& want = expected[(row - 1) % 4];
    // The time is left out of this comparison because it differs from run to run; the other five
    // fields must match exactly.
    EXPECT_EQ(std::vector<std::string>(fields.begin() + 1, fields.end()), want) << lines[row];
  }
  // The per-poll summaries stay off the table, on standard error.
  EXPECT_TRUE(Has(run.err, "device 1: 9 good, 0 failed")) << run.err;
}

TEST_F(PollScripting, JsonLinesCarryTheSameFields) {
  slcsim::Simulator& plc = StartController();
  // The top bit is set, so the two readings differ: 0x8001 is 32769 unsigned and 32769 - 65536 =
  // -32767 signed.
  ASSERT_TRUE(plc.SetWord(7, 3, 0x8001));
  table_[1] = {plc.Address(), quintrel::SLC};
  const test_support::ProgramRun run = Poll({"--format", "jsonl", "--hex", "-q", "1:N7:3"});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::regex line(
      R"(\{"time":"[0-9T:.\-]+Z","channel":"1:N7:3","value":32769,"signed":-32767,)"
      R"("hex":"0x8001","status":"good","reason":null\}\n)");
  // The whole output has to match, so a second line or an extra field would fail. The missing
  // reason is null and not an empty string.
  EXPECT_TRUE(std::regex_match(run.out, line)) << run.out;
  EXPECT_EQ(run.err, "");
}

TEST_F(PollScripting, QuietTextIsTheBareValues) {
  slcsim::Simulator& plc = StartController();
  ASSERT_TRUE(plc.SetWord(7, 0, 11));
  ASSERT_TRUE(plc.SetWord(7, 1, 12));
  table_[1] = {plc.Address(), quintrel::SLC};
  // N7:1 holds 12 until the write, so the 13 in the output shows that the range was read after it.
  // The range 0-1 stands for N7:0 and N7:1.
  const test_support::ProgramRun run = Poll({"-q", "1:N7:0-1", "1:N7:1=13"});
  EXPECT_EQ(run.status, 0) << run.err;
  // The write goes first and says nothing; the range reads back in element order.
  EXPECT_EQ(run.out, "11\n13\n");
  EXPECT_EQ(plc.GetWord(7, 1), 13);
}

TEST_F(PollScripting, DryRunListsTheTransactionsAndSendsNothing) {
  slcsim::Simulator& plc = StartController();
  ASSERT_TRUE(plc.SetWord(7, 0, 4));
  table_[1] = {plc.Address(), quintrel::SLC};
  // The timer's ACC and DN are parts of one element and share a single read of three words, while
  // the range over N7 becomes two reads. The write to the integer file is announced with the
  // rounded value that would be stored.
  const test_support::ProgramRun run =
      Poll({"--dry-run", "1:N7:0=1.5", "1:T4:0.ACC", "1:T4:0.DN", "1:N7:0-1"});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string address = slcsim::AddressText(plc.Address());
  EXPECT_EQ(run.out,
            "dry run: these transactions would be sent; nothing is sent\n"
            "write device 1 (" + address + ") 1:N7:0 = 1.5 (written as 2)\n"
            "read device 1 T4:0 (3 words) for 1:T4:0.ACC 1:T4:0.DN\n"
            "read device 1 N7:0 for 1:N7:0\n"
            "read device 1 N7:1 for 1:N7:1\n");
  // No connection was made at all, and the word still holds the 4 set above, not the 2 announced
  // for it.
  EXPECT_EQ(plc.GetCounters().connectionsAccepted, 0u);
  EXPECT_EQ(plc.GetWord(7, 0), 4);
}

TEST_F(PollScripting, RefusesUnsafeWritesWithoutSendingAnything) {
  slcsim::Simulator& plc = StartController();
  table_[1] = {plc.Address(), quintrel::SLC};
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  };
  // The limits are tried from both sides: -1 is just below 0 and 32768 just above 32767. In the
  // last case 40000 would fit an unsigned 16-bit word, so it is the timer's own limit that refuses
  // it.
  const Case cases[] = {
      {{"1:T4:0.PRE=-1"}, "a timer's PRE takes 0 to 32767"},
      {{"1:T4:1.ACC=32768"}, "a timer's ACC takes 0 to 32767"},
      {{"1:C5:0.PRE=-100"}, "a counter's PRE takes 0 to 32767"},
      {{"1:S2:1=0"}, "add --force to write it"},
      // One refused write stops the others too: nothing is half done.
      {{"1:N7:0=5", "1:T4:0-3.PRE=40000"}, "a timer's PRE takes 0 to 32767"},
  };
  for (const Case& c : cases) {
    const test_support::ProgramRun run = Poll(c.arguments);
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_TRUE(Has(run.err, c.message)) << run.err;
  }
  EXPECT_EQ(plc.GetCounters().connectionsAccepted, 0u);
  // The valid write 1:N7:0=5 in the last case must not have gone out before its neighbour was
  // refused.
  EXPECT_EQ(plc.GetWord(7, 0), 0);

  // The same kind of write to the status file goes through with --force, which shows that the
  // refusal above is a guard and not a missing ability.
  const test_support::ProgramRun forced = Poll({"--force", "1:S2:5=7"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(plc.GetWord(2, 5), 7);
}

TEST_F(PollScripting, SaysWhenAWrittenValueIsRounded) {
  slcsim::Simulator& plc = StartController();
  table_[1] = {plc.Address(), quintrel::SLC};
  const test_support::ProgramRun run = Poll({"1:N7:0=1.5", "1:F8:0=1.5", "1:N7:1=-2"});
  EXPECT_EQ(run.status, 0) << run.err;
  // Only the value that changes is reported differently: 1.5 becomes 2 in an integer file, while
  // the float file holds 1.5 exactly and -2 is already whole.
  EXPECT_EQ(run.out, "1:N7:0 <- 1.5 written as 2\n1:F8:0 <- 1.5 written\n1:N7:1 <- -2 written\n");
  EXPECT_EQ(plc.GetWord(7, 0), 2);
}

TEST_F(PollScripting, MessagesANewUserMeets) {
  slcsim::Simulator& plc = StartController();
  table_[1] = {plc.Address(), quintrel::SLC};
  // The full path is part of one expected message, so that the user can see which table was
  // consulted.
  const std::string tablePath = directory_.File("RA_PLC_table.dat");
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  // The third case is what a shell passes on when someone types spaces around the equals sign:
  // three separate words. In the second, 1e40 is a valid number but lies beyond the largest float,
  // about 3.4e38.
  const Case cases[] = {
      {{"-w", "--count", "99999999999", "1:N7:0"}, "from 1 to 1000000000"},
      {{"1:F8:0=1e40"}, "out of the float range"},
      {{"1:N7:0", "=", "5"}, "a write is one word with no spaces, such as 1:N7:0=5"},
      {{"127.0.0.5:N7:0"}, "the device is a number of the device table"},
      {{"1:ST10:0"}, "string files (ST) are not supported by the driver"},
      {{"7:N7:0"}, "device 7 is not in the device table " + tablePath},
  };
  for (const Case& c : cases) {
    const test_support::ProgramRun run = Poll(c.arguments);
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_TRUE(Has(run.err, c.message)) << run.err;
    EXPECT_EQ(run.out, "") << c.message;
  }
  EXPECT_EQ(plc.GetCounters().connectionsAccepted, 0u);
}

TEST_F(PollScripting, ListDevicesShowsTheTableTheDriverWillUse) {
  // The first byte of the address is the highest: 0x7F, 0x00, 0x38, 0x01 is 127.0.56.1. No
  // controller is started, as listing needs only the table.
  table_[1] = {0x7F003801, quintrel::SLC};
  table_[2] = {0x0A000007, quintrel::PLC5};
  // Written in the wrong byte order, 10.0.0.9 reads as 9.0.0.10: the list shows it plainly.
  table_[9] = {0x0900000A, 7};
  const test_support::ProgramRun run = Poll({"--list-devices"});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  // One line for the file, one for the column headings and three for the devices.
  ASSERT_EQ(lines.size(), 5u) << run.out;
  EXPECT_EQ(lines[0], "device table " + directory_.File("RA_PLC_table.dat: 3 devices"));
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(device +address +type +served)"))) << lines[1];
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(1 +127\.0\.56\.1 +SLC +yes)"))) << lines[2];
  EXPECT_TRUE(std::regex_match(lines[3], std::regex(R"(2 +10\.0\.0\.7 +PLC5 +no: a PLC5.*)"))) << lines[3];
  // A type number without a name is still listed, with the number itself, and marked as not
  // served.
  EXPECT_TRUE(std::regex_match(lines[4], std::regex(R"(9 +9\.0\.0\.10 +type 7 +no: PLC type 7.*)")))
      << lines[4];

  test_support::WriteFile(directory_.path() / "RA_PLC_table.dat", "");
  ::unlink((directory_.File("RA_PLC_table.dat")).c_str());
  // The run above left its table in the directory, so it has been removed, and false keeps Poll
  // from writing it back.
  const test_support::ProgramRun missing = Poll({"--list-devices"}, false);
  EXPECT_EQ(missing.status, 3);
  EXPECT_TRUE(Has(missing.err, directory_.File("RA_PLC_table.dat"))) << missing.err;
}

TEST_F(PollScripting, HelpAndVersion) {
  const test_support::ProgramRun help = Poll({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(Has(help.out, "usage: quintrel-poll")) << help.out;
  EXPECT_TRUE(Has(help.out, "--format FORMAT")) << help.out;
  const test_support::ProgramRun version = Poll({"-V"});
  EXPECT_EQ(version.status, 0);
  // Only the first line is compared, so more text may follow it. The version expected is the one
  // this test was built with.
  EXPECT_EQ(version.out.substr(0, version.out.find('\n')),
            std::string("quintrel-poll (Quintrel) ") + QUINTREL_VERSION);
}

// Three elements of a dead device are polled twice with no pause between the polls.
TEST_F(PollScripting, AnUnreachableDeviceIsTriedOncePerPoll) {
  table_[4] = {kNobodyListens, quintrel::SLC};
  const test_support::ProgramRun run = Poll({"-w", "-c", "2", "-i", "0", "4:N7:0", "4:F8:0", "4:T4:0"});
  EXPECT_EQ(run.status, 1);
  // Tried again in the second poll, and in each poll only once.
  EXPECT_TRUE(Has(run.out, "device 4: 0 good, 1 failed; latency N7:0 ")) << run.out;
  // The count grows by one per poll and not by three, because only N7:0 is tried. The other two
  // are listed as skipped, so they do not vanish from the summary.
  EXPECT_TRUE(Has(run.out, "device 4: 0 good, 2 failed; latency N7:0 ")) << run.out;
  EXPECT_TRUE(Has(run.out, "(failed), F8:0 skipped, T4:0 skipped")) << run.out;
}

}  // namespace

namespace {

// An unnamed namespace opened again in the same file is the same namespace, so the fixture above
// can be used here.
TEST_F(PollScripting, APollLongerThanItsPeriodSaysItOverran) {
  slcsim::Simulator& plc = StartController();
  slcsim::Faults slow;
  slow.replyDelayMs = 300;  // every poll takes at least this, three times the period
  plc.SetFaults(slow);
  table_[1] = {plc.Address(), quintrel::SLC};
  const test_support::ProgramRun run = Poll({"-w", "-i", "100", "-c", "2", "1:N7:0"});
  EXPECT_EQ(run.status, 0) << run.err;
  // The measured time is left open and only the period of 100 ms is fixed, so a slow machine does
  // not fail the test.
  const std::regex overran(R"(#[12] +[0-9.]+s  poll overran its period: [0-9]+ ms of 100 ms)");
  int overruns = 0;
  for (const std::string& line : Lines(run.out)) {
    if (std::regex_match(line, overran)) ++overruns;
  }
  // Each reply takes at least 300 ms against a period of 100 ms, so both polls must report it, the
  // last one included.
  EXPECT_EQ(overruns, 2) << run.out;
  // Both polls ran, and only two.
  EXPECT_TRUE(Has(run.out, "device 1: 2 good, 0 failed")) << run.out;
  // An overrun must not add a poll to catch up: --count 2 still ends the run after two.
  EXPECT_FALSE(Has(run.out, "#3 ")) << run.out;
}

}  // namespace
