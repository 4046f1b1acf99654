// quintrel-poll as a user runs it: copied into a directory with the device table and a media
// library file beside it, against simulated controllers on loopback addresses.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "poll/poll_fixture.h"
#include "support/loopback_ranges.h"

namespace {

// Runs the real program against simulated controllers and checks it from both ends: the exit
// status and text it gives, and the values and counters the simulator holds afterwards. A test
// starts its controllers, sets their words, enters their addresses in table_ and only then calls
// Poll, which writes that table to disk before the program starts. The expected exit status is 0
// when every channel succeeds, 1 when a device fails, 2 for a refused command line and 3 when the
// driver cannot start.
constexpr std::uint32_t kFirstAddress = test_support::kPollRange.first;
constexpr std::uint32_t kLastAddress = test_support::kPollRange.last;
// Above the range controllers are started in: nothing ever listens there.
constexpr std::uint32_t kNobodyListens = test_support::kPollNobodyListens;
using polltest::kRunTimeoutMs;

class PollProgram : public polltest::PollFixture {
 protected:
  PollProgram() : PollFixture(kFirstAddress, kLastAddress) {}
};

// Eighteen channels are asked for, but several name parts of the same element. The output proves
// each part is decoded, and the request counter proves that parts of one element share a read.
TEST_F(PollProgram, ReadsChannelsOfEveryKindGroupedPerElement) {
  slcsim::Simulator& plc = StartController();
  ASSERT_TRUE(plc.SetWord(7, 10, 42));
  // 0xFFFE is 65534 as an unsigned word and -2 as a signed one, and the output has to show both.
  // The 42 in N7:10 reads the same either way, so it is shown once.
  ASSERT_TRUE(plc.SetWord(7, 11, 0xFFFE));
  ASSERT_TRUE(plc.SetFloat(8, 2, 1.5f));
  // The three words are the control word, PRE and ACC in that order, so the timer must read back
  // PRE 500 and ACC 120. Naming T4:0 without a part gives the control word, 0x2000, which is 8192.
  ASSERT_TRUE(plc.SetThreeWord(4, 0, {0x2000, 500, 120}));  // DN set
  ASSERT_TRUE(plc.SetThreeWord(5, 3, {0x8000, 10, 4}));      // CU set
  ASSERT_TRUE(plc.SetThreeWord(6, 0, {0x0100, 16, 3}));      // FD set
  // Bit 69 counts from the start of the file: 69 = 4 * 16 + 5, so it is bit 5 of word 4, with mask
  // 0x0020. B3/68 is the neighbouring bit 4 and must read 0, and the whole word reads 32.
  ASSERT_TRUE(plc.SetWord(3, 4, 0x0020));                     // B3:4/5, that is B3/69
  ASSERT_TRUE(plc.SetWord(2, 1, 0x1234));
  table_[1] = {plc.Address(), quintrel::SLC};

  const test_support::ProgramRun run =
      Poll({"1:N7:10", "1:N7:11", "1:F8:2", "1:T4:0.ACC", "1:T4:0.PRE", "1:T4:0.DN", "1:T4:0.EN",
            "1:T4:0", "1:C5:3.ACC", "1:C5:3.CU", "1:R6:0.LEN", "1:R6:0.POS", "1:R6:0.FD",
            "1:B3:4/5", "1:B3/69", "1:B3/68", "1:B3:4", "1:S2:1"});
  EXPECT_EQ(run.status, 0) << run.err;
  const char* expected[] = {
      "1:N7:10 = 42\n",       "1:N7:11 = 65534 (-2 signed)\n", "1:F8:2 = 1.5\n",
      "1:T4:0.ACC = 120\n",   "1:T4:0.PRE = 500\n",           "1:T4:0.DN = 1\n",
      "1:T4:0.EN = 0\n",      "1:T4:0 = 8192\n",              "1:C5:3.ACC = 4\n",
      "1:C5:3.CU = 1\n",      "1:R6:0.LEN = 16\n",            "1:R6:0.POS = 3\n",
      "1:R6:0.FD = 1\n",      "1:B3:4/5 = 1\n",               "1:B3/69 = 1\n",
      "1:B3/68 = 0\n",        "1:B3:4 = 32\n",                "1:S2:1 = 4660\n",
  };
  // The newline that ends each expected text stops a short value from matching the start of a
  // longer one, such as "= 1" in "= 16".
  for (const char* line : expected) EXPECT_TRUE(Has(run.out, line)) << line << "in:\n" << run.out;
  // N7:10, N7:11, F8:2, T4:0, C5:3, R6:0, B3:4, S2:1: one transaction per element.
  EXPECT_EQ(plc.GetCounters().requestsServed, 8u);
}

// 3:N7:0 is named for reading before it is named for writing, yet the read must show the written
// -5. The order on the command line therefore does not decide; writes go ahead of reads.
TEST_F(PollProgram, WritesFirstThenReadsBack) {
  slcsim::Simulator& plc = StartController();
  table_[3] = {plc.Address(), quintrel::SLC};
  const test_support::ProgramRun run =
      Poll({"3:N7:0", "3:N7:0=-5", "3:F8:1=2.25", "3:T4:2.PRE=750", "3:F8:1", "3:T4:2.PRE"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Has(run.out, "3:N7:0 <- -5 written\n")) << run.out;
  EXPECT_TRUE(Has(run.out, "3:F8:1 <- 2.25 written\n")) << run.out;
  EXPECT_TRUE(Has(run.out, "3:N7:0 = 65531 (-5 signed)\n")) << run.out;
  EXPECT_TRUE(Has(run.out, "3:F8:1 = 2.25\n")) << run.out;
  EXPECT_TRUE(Has(run.out, "3:T4:2.PRE = 750\n")) << run.out;
  // The controller is asked directly as well, so a program that merely echoed its input would not
  // pass. -5 is stored as 65536 - 5 = 65531, which is 0xFFFB.
  EXPECT_EQ(plc.GetWord(7, 0), 0xFFFB);
  EXPECT_EQ(plc.GetFloat(8, 1), 2.25f);
  // Sub-word 1 is PRE, the second of the timer's three words.
  EXPECT_EQ(plc.GetSubWord(4, 2, 1), 750);
}

// Each case pairs a valid channel with one bad argument. If arguments were acted on one by one,
// the valid channel would already have been read when the bad one was found.
TEST_F(PollProgram, RefusesBadInputBeforeSendingAnything) {
  slcsim::Simulator& plc = StartController();
  slcsim::Simulator& plc5 = StartController();
  table_[1] = {plc.Address(), quintrel::SLC};
  table_[2] = {plc5.Address(), quintrel::PLC5};
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const Case cases[] = {
      {{"1:N7:0", "1:X7:0"}, "unknown file letter 'X'"},
      {{"1:N7:0", "1:N7:0.ACC"}, "sub-element .ACC not allowed for integer files"},
      {{"1:N7:0", "1:N7:300"}, "element out of range"},
      {{"1:N7:0", "1:B3:4/5=1"}, "writes whole words only"},
      {{"1:N7:0", "1:N7:1=70000"}, "does not fit a 16-bit word"},
      {{"1:N7:0", "9:N7:0"}, "device 9 is not in the device table"},
      {{"1:N7:0", "2:N7:0"}, "is a PLC5"},
      {{"1:N7:0", "--count", "0"}, "--count wants"},
      {{"1:N7:0", "--count", "3"}, "only with --watch"},
      {{"--interval", "100", "1:N7:0"}, "only with --watch"},
      {{"1:N7:0", "--frobnicate"}, "unknown option --frobnicate"},
  };
  for (const Case& c : cases) {
    const test_support::ProgramRun run = Poll(c.arguments);
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_TRUE(Has(run.err, c.message)) << run.err;
    EXPECT_EQ(run.out, "") << c.message;
  }
  // The counters run on through all the cases, so one check after the loop covers every run.
  EXPECT_EQ(plc.GetCounters().connectionsAccepted, 0u);
  EXPECT_EQ(plc5.GetCounters().connectionsAccepted, 0u);
}

// Two elements of one device are asked for, and both must carry the reason, although the summary
// counts a single transaction.
TEST_F(PollProgram, ReportsAnUnreachableDevice) {
  table_[4] = {kNobodyListens, quintrel::SLC};
  const test_support::ProgramRun run = Poll({"4:N7:0", "4:F8:0"});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Has(run.out, "4:N7:0 = ? (device unreachable: connect refused)")) << run.out;
  EXPECT_TRUE(Has(run.out, "4:F8:0 = ? (device unreachable: connect refused)")) << run.out;
  // One failed connection per poll is enough: the device's other element is not tried again.
  EXPECT_TRUE(Has(run.err, "device 4 (127.0.13.250): 1 of 1 transactions failed")) << run.err;
  EXPECT_TRUE(Has(run.err, "unreachable")) << run.err;
}

TEST_F(PollProgram, ControllerRefusingRegistrationIsNotCalledSilent) {
  // It takes the connection, so "nothing listens" alone would send the user looking in the
  // wrong place.
  slcsim::Simulator& plc = StartController();
  slcsim::Faults faults;
  faults.forced.refuseRegisterStatus = 0x69;
  plc.SetFaults(faults);
  table_[6] = {plc.Address(), quintrel::SLC};
  const test_support::ProgramRun run = Poll({"6:N7:0"});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Has(run.out, "6:N7:0 = ? (device unreachable: registration refused")) << run.out;
  EXPECT_TRUE(Has(run.err, "registration refused: unsupported protocol revision")) << run.err;
  // At least one connection shows that the controller did accept and refused only afterwards. The
  // exact number is left open because the driver may connect more than once.
  EXPECT_GE(plc.GetCounters().connectionsAccepted, 1u);
}

// The three blocks share one directory and build on each other: it starts with neither driver
// file, then gains a table. Passing false keeps Poll from writing both files and hiding the error
// under test.
TEST_F(PollProgram, SaysWhyTheDriverCannotStart) {
  {
    const test_support::ProgramRun run = Poll({"1:N7:0"}, false);
    EXPECT_EQ(run.status, 3);
    EXPECT_TRUE(Has(run.err, "no device table")) << run.err;
  }
  {
    // An empty table file is enough to get past the check for a missing table, so the next thing
    // found missing is the media library.
    test_support::WriteFile(directory_.path() / quintrel::kPlcTableFileName, "");
    const test_support::ProgramRun run = Poll({"1:N7:0"}, false);
    EXPECT_EQ(run.status, 3);
    EXPECT_TRUE(Has(run.err, "no media library")) << run.err;
  }
  {
    // Poll always passes the real driver library, so this run is put together by hand to name one
    // that does not exist.
    const std::string program = directory_.CopyProgram(QUINTREL_POLL_PROGRAM);
    const test_support::ProgramRun run =
        test_support::RunProgram({program, "--driver", directory_.File("none.so"), "1:N7:0"}, kRunTimeoutMs);
    EXPECT_EQ(run.status, 3);
    EXPECT_TRUE(Has(run.err, "cannot load the driver")) << run.err;
  }
}

TEST_F(PollProgram, WatchShowsChangesAndPerDeviceCounts) {
  slcsim::Simulator& plc = StartController();
  ASSERT_TRUE(plc.SetWord(7, 0, 1));
  ASSERT_TRUE(plc.SetWord(7, 1, 5));
  table_[1] = {plc.Address(), quintrel::SLC};
  // Once the first poll has been answered, the controller's value changes; the next poll comes a
  // generous interval later and must show the change, and only that.
  std::thread changer([&plc] {
    // Each poll makes two requests, one for N7:0 and one for N7:1, so two served requests mark the
    // end of the first poll. The 30 second limit lets the thread finish even if the program never
    // connects; the value then stays 1 and the check for 2 fails.
    if (plc.WaitFor([](const auto& c) { return c.requestsServed >= 2; }, 30000)) plc.SetWord(7, 0, 2);
  });
  const test_support::ProgramRun run = Poll({"--watch", "--interval", "500", "--count", "3", "1:N7:0", "1:N7:1"});
  // The thread uses plc by reference, and destroying a std::thread that has not been joined ends
  // the process, so it is joined before the checks.
  changer.join();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Has(run.out, "1:N7:0 = 1\n")) << run.out;
  EXPECT_TRUE(Has(run.out, "1:N7:0 = 2\n")) << run.out;
  // An unchanged value is shown once.
  EXPECT_EQ(run.out.find("1:N7:1 = 5"), run.out.rfind("1:N7:1 = 5")) << run.out;
  // The counts add up over the run: two elements give 2 good after the first poll and 6 after the
  // third.
  EXPECT_TRUE(Has(run.out, "device 1: 2 good, 0 failed; latency N7:0 ")) << run.out;
  EXPECT_TRUE(Has(run.out, "device 1: 6 good, 0 failed; latency N7:0 ")) << run.out;
  EXPECT_TRUE(Has(run.out, "#3 ")) << run.out;
  EXPECT_FALSE(Has(run.out, "#4 ")) << run.out;
}

}  // namespace
