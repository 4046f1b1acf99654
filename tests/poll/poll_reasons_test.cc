// quintrel-poll saying why a channel failed: the driver it loads gives the reason on its trace,
// and the host shows it beside the channel and in the summary, with -v the trace itself too.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/driver_files.h"
#include "support/loopback_ranges.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "slcsim/slc_simulator.h"

namespace {

// Follows a failure's reason from the driver's trace to what the user reads: the channel line, the
// summary on standard error and, if asked for, the trace line itself. Failures are provoked in
// three ways: a file the controller does not have, an address where nothing listens, and a
// controller that refuses registration. The fixture clears QUINTREL_TRACE around each test,
// because that variable also decides which trace lines appear. Controllers must be running and
// entered in table_ before Poll writes the driver's files.
constexpr std::uint32_t kFirstAddress = test_support::kPollReasonsRange.first;
constexpr std::uint32_t kLastAddress = test_support::kPollReasonsRange.last;
constexpr std::uint32_t kNobodyListens = test_support::kPollReasonsNobodyListens;
constexpr int kRunTimeoutMs = 60000;
constexpr char kMissingFileReason[] = "file does not exist: EXT STS 0x06";

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Splits at newlines and drops them; a last line without a newline is returned too.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class PollReasons : public testing::Test {
 protected:
  // A value left in the environment of whoever runs the suite would change which trace lines
  // appear.
  void SetUp() override { ::unsetenv("QUINTREL_TRACE"); }
  // Clears the variable again even when a test that set it stopped early at a failed assertion.
  void TearDown() override { ::unsetenv("QUINTREL_TRACE"); }

  // The faults are set before the caller learns the address, so no connection from the program can
  // come ahead of them. The returned reference stays valid when more controllers are added, since
  // the vector holds pointers and the simulators themselves do not move.
  slcsim::Simulator& StartController(slcsim::Faults faults = {}) {
    auto controller = slcsim::Simulator::StartOnFreeAddress(kFirstAddress, kLastAddress, {});
    if (controller == nullptr) throw std::runtime_error("no free loopback address for a controller");
    controller->SetFaults(faults);
    controllers_.push_back(std::move(controller));
    return *controllers_.back();
  }

  test_support::ProgramRun Poll(std::vector<std::string> arguments) {
    test_support::WriteDriverFiles(directory_.path(), table_);
    const std::string program = directory_.CopyProgram(QUINTREL_POLL_PROGRAM);
    // The program's path has to come first, and the test's own arguments follow the driver option.
    arguments.insert(arguments.begin(), {program, "--driver", QUINTREL_DRIVER_LIBRARY});
    return test_support::RunProgram(arguments, kRunTimeoutMs);
  }

  test_support::TempDir directory_;
  quintrel::PlcInfoMap table_;
  std::vector<std::unique_ptr<slcsim::Simulator>> controllers_;
};

TEST_F(PollReasons, VerboseShowsTheDriversTraceAndTheReason) {
  // The second pass starts another controller while the first keeps running, and entry 1 of the
  // table is pointed at the new one.
  for (const char* option : {"-v", "--verbose"}) {
    slcsim::Simulator& plc = StartController();
    ASSERT_TRUE(plc.SetWord(7, 0, 42));
    table_[1] = {plc.Address(), quintrel::SLC};
    // Nothing sets up file 9 in the simulator, so reading N9:0 fails while N7:0 on the same device
    // succeeds. That gives the "1 of 2" in the summary.
    const test_support::ProgramRun run = Poll({option, "1:N7:0", "1:N9:0"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(Has(run.out, "1:N7:0 = 42\n")) << run.out;
    EXPECT_TRUE(Has(run.out, std::string("1:N9:0 = ? (") + kMissingFileReason + ")\n")) << run.out;
    EXPECT_TRUE(Has(run.err, std::string("read N9:0: failed: ") + kMissingFileReason)) << run.err;
    EXPECT_TRUE(Has(run.err, "read N7:0: good: 42")) << run.err;
    EXPECT_TRUE(Has(run.err, std::string("1 of 2 transactions failed; ") + kMissingFileReason))
        << run.err;
  }
}

// Without -v the trace is the host's own business: the reasons show, the trace lines do not.
TEST_F(PollReasons, NamesTheCausePerDeviceWithoutTheTrace) {
  slcsim::Simulator& plc = StartController();
  slcsim::Faults refusing;
  refusing.forced.refuseRegisterStatus = 0x69;
  slcsim::Simulator& refuser = StartController(refusing);
  table_[1] = {plc.Address(), quintrel::SLC};
  table_[2] = {kNobodyListens, quintrel::SLC};
  table_[3] = {refuser.Address(), quintrel::SLC};
  // Device 1 gets three transactions: the write to N9:0, the read of N9:0 and the read of N7:0.
  // The first two fail on the missing file, hence "2 of 3" below.
  const test_support::ProgramRun run = Poll({"1:N9:0=5", "1:N9:0", "1:N7:0", "2:N7:0", "3:F8:0"});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Has(run.out, std::string("1:N9:0 <- 5 FAILED: ") + kMissingFileReason)) << run.out;
  EXPECT_TRUE(Has(run.out, std::string("1:N9:0 = ? (") + kMissingFileReason + ")")) << run.out;
  EXPECT_TRUE(Has(run.out, "2:N7:0 = ? (device unreachable: connect refused)")) << run.out;
  EXPECT_TRUE(Has(run.out, "3:F8:0 = ? (device unreachable: registration refused: "
                           "unsupported protocol revision: encapsulation status 0x0069)"))
      << run.out;
  // The reasons are taken from trace lines, so this checks that those lines are held back when
  // nobody asked for them.
  EXPECT_FALSE(Has(run.err, "QORLAN:")) << run.err;
  EXPECT_TRUE(Has(run.err, std::string("device 1 (") + slcsim::AddressText(plc.Address()) +
                               "): 2 of 3 transactions failed; " + kMissingFileReason))
      << run.err;
  EXPECT_TRUE(Has(run.err, "device 2 (127.0.55.250): 1 of 1 transactions failed; device "
                           "unreachable: connect refused"))
      << run.err;
  EXPECT_TRUE(Has(run.err, "transactions failed; device unreachable: registration refused"))
      << run.err;
}

// A user who set the variable for the host keeps that choice and sees what it gives.
TEST_F(PollReasons, TheUsersOwnTraceSettingStands) {
  slcsim::Simulator& plc = StartController();
  table_[1] = {plc.Address(), quintrel::SLC};
  ::setenv("QUINTREL_TRACE", "errors", 1);
  // There is no -v here, so any trace line on standard error comes from the variable alone. With
  // "errors" the failed read appears and the good one does not.
  const test_support::ProgramRun run = Poll({"1:N7:0", "1:N9:0"});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Has(run.err, std::string("QORLAN: device 1 (") + slcsim::AddressText(plc.Address()) +
                               ") read N9:0: failed: " + kMissingFileReason + "\n"))
      << run.err;
  EXPECT_FALSE(Has(run.err, "read N7:0: good")) << run.err;
}

// A long channel list with every transaction traced: no line is lost or cut on its way through
// the host, and every channel still shows its value.
TEST_F(PollReasons, LongChannelListKeepsEveryTraceLineWhole) {
  slcsim::Simulator& plc = StartController();
  table_[1] = {plc.Address(), quintrel::SLC};
  std::vector<std::string> channels{"-v"};
  constexpr int kChannels = 256;
  for (int k = 0; k < kChannels; ++k) {
    // Values run from 1000 to 1255, so each element has its own value and none equals its element
    // number. An answer shown beside the wrong channel would be noticed.
    ASSERT_TRUE(plc.SetWord(7, static_cast<std::uint16_t>(k), static_cast<std::uint16_t>(k + 1000)));
    channels.push_back("1:N7:" + std::to_string(k));
  }
  channels.push_back("1:N9:0");
  const test_support::ProgramRun run = Poll(channels);
  EXPECT_EQ(run.status, 1);
  int traced = 0;
  for (const std::string& line : Lines(run.err)) {
    // The prefix must stand at the very start of the line, so a trace line run together with the
    // one before it is not counted. The failed N9:0 read is left out by the second condition.
    if (line.rfind("QORLAN: device 1 (", 0) == 0 && Has(line, " read N7:")) ++traced;
  }
  // Only the first 4000 characters are printed on failure, since the full trace has hundreds of
  // lines.
  EXPECT_EQ(traced, kChannels) << run.err.substr(0, 4000);
  for (int k = 0; k < kChannels; ++k) {
    // The closing newline makes sure that the value is complete and has its line to itself.
    const std::string value = "1:N7:" + std::to_string(k) + " = " + std::to_string(k + 1000) + "\n";
    EXPECT_TRUE(Has(run.out, value)) << value;
  }
  EXPECT_TRUE(Has(run.out, std::string("1:N9:0 = ? (") + kMissingFileReason + ")\n"));
}

}  // namespace
