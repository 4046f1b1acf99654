// The driver's trace as a user meets it: the test host loads libquintrel.so by path with
// QUINTREL_TRACE in its environment, and a simulated controller misbehaves on cue. Each fault
// must come out as one line naming the device, the channel in the controllers' notation, and
// the reason in words; with the variable unset the driver must stay as silent as it always was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "slcsim/slc_simulator.h"
#include "support/driver_files.h"
#include "support/frames.h"
#include "support/host_session.h"
#include "support/loopback_address.h"
#include "support/loopback_ranges.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "table_file/plc_table_file.h"

namespace trace_test {
namespace {

constexpr std::uint32_t kFirstAddress = test_support::kTraceRange.first;
constexpr std::uint32_t kLastAddress = test_support::kTraceRange.last;
// Where nothing listens: a connect there is refused at once.
constexpr std::uint32_t kNobodyListens = test_support::kTraceNobodyListens;
constexpr int kRunTimeoutMs = 60000;
constexpr std::size_t kLineBufferSize = 1024;  // the driver's debugger output buffer

using Bytes = std::vector<std::uint8_t>;

// QUINTREL_TRACE for the programs this test starts, and gone again afterwards.
class TraceVariable {
 public:
  explicit TraceVariable(const char* value) {
    if (value != nullptr) {
      ::setenv("QUINTREL_TRACE", value, 1);
    } else {
      ::unsetenv("QUINTREL_TRACE");
    }
  }
  ~TraceVariable() { ::unsetenv("QUINTREL_TRACE"); }
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

using test_support::ProgramRun;
using test_support::RunProgram;
using test_support::SilentAddress;

// A whole SendRRData / Execute PCCC reply around payload, for a controller that answers with
// exactly the bytes a case needs.
Bytes ExecutePcccReply(const Bytes& payload) {
  return test_support::ForgedReply(static_cast<std::uint16_t>(4 + payload.size()), payload);
}

class DriverTrace : public testing::Test {
 protected:
  slcsim::Simulator& StartController(slcsim::SimulatorOptions options = {}) {
    options.trace = true;
    options.traceSink = [this](std::string_view line) {
      std::lock_guard<std::mutex> lock(simulatorTraceMutex_);
      simulatorTrace_ += std::string(line) + "\n";
    };
    auto controller = slcsim::Simulator::StartOnFreeAddress(kFirstAddress, kLastAddress, options);
    if (controller == nullptr) throw std::runtime_error("no free loopback address for a controller");
    controllers_.push_back(std::move(controller));
    return *controllers_.back();
  }

  // Runs the test host over commands, after "open", with device 1 at address.
  ProgramRun Host(std::uint32_t address, const std::vector<std::string>& commands) {
    table_[1] = {address, quintrel::SLC};
    test_support::WriteDriverFiles(directory_.path(), table_);
    std::vector<std::string> argv{directory_.CopyProgram(QUINTREL_TEST_HOST), QUINTREL_DRIVER_LIBRARY,
                                  "open"};
    argv.insert(argv.end(), commands.begin(), commands.end());
    argv.push_back("close");
    return RunProgram(argv, kRunTimeoutMs);
  }

  std::string SimulatorTrace() {
    std::lock_guard<std::mutex> lock(simulatorTraceMutex_);
    return simulatorTrace_;
  }

  test_support::TempDir directory_;
  quintrel::PlcInfoMap table_;
  std::mutex simulatorTraceMutex_;
  std::string simulatorTrace_;
  // Last, so the controllers stop before the trace they write into is destroyed: a connection
  // closing at shut-down still traces.
  std::vector<std::unique_ptr<slcsim::Simulator>> controllers_;
};

// Every line the driver writes is one whole line of its own, prefixed like its start-up messages.
void ExpectWholeLines(const std::string& err) {
  EXPECT_TRUE(err.empty() || err.back() == '\n') << err;
  for (const std::string& line : Lines(err)) {
    EXPECT_EQ(line.rfind("QORLAN: ", 0), 0u) << line;
    EXPECT_LT(line.size() + 1, kLineBufferSize) << line;
  }
}

struct FaultCase {
  const char* name;
  // Sets the controller up; returns the address device 1 is to reach. Null: a healthy one.
  std::uint32_t (*arrange)(DriverTrace& test, slcsim::Simulator* controller);
  std::vector<std::string> commands;
  // What must appear on one line of the trace.
  std::vector<std::string> expected;
  // Words the simulator's own trace must show for the same answer, from the same table.
  const char* simulatorWords;
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class DriverTraceFaults : public DriverTrace, public testing::WithParamInterface<FaultCase> {};

slcsim::Faults FaultsWith(void (*set)(slcsim::Faults&)) {
  slcsim::Faults faults;
  set(faults);
  return faults;
}

TEST_P(DriverTraceFaults, SaysWhyInOneLine) {
  const FaultCase& c = GetParam();
  TraceVariable trace("errors");
  slcsim::SimulatorOptions options;
  options.files.push_back({10, slcsim::FileType::kInteger, 5});
  slcsim::Simulator& controller = StartController(options);
  const std::uint32_t address = c.arrange(*this, &controller);
  ASSERT_NE(address, 0u) << "no address for the case";

  const ProgramRun run = Host(address, c.commands);
  ASSERT_EQ(run.status, 0) << run.err;
  ExpectWholeLines(run.err);
  bool found = false;
  for (const std::string& line : Lines(run.err)) {
    bool all = true;
    for (const std::string& part : c.expected) all &= Has(line, part);
    found |= all;
  }
  std::string wanted;
  for (const std::string& part : c.expected) wanted += "[" + part + "] ";
  EXPECT_TRUE(found) << "no line with " << wanted << "in:\n" << run.err;
  if (c.simulatorWords != nullptr) {
    EXPECT_TRUE(Has(SimulatorTrace(), c.simulatorWords)) << SimulatorTrace();
  }
}

std::uint32_t Healthy(DriverTrace&, slcsim::Simulator* controller) { return controller->Address(); }

template <void (*Set)(slcsim::Faults&)>
std::uint32_t With(DriverTrace&, slcsim::Simulator* controller) {
  controller->SetFaults(FaultsWith(Set));
  return controller->Address();
}

std::uint32_t Nobody(DriverTrace&, slcsim::Simulator*) { return kNobodyListens; }

std::uint32_t Silent(DriverTrace&, slcsim::Simulator*) {
  // Kept for the process: the case's connect must find it full.
  static SilentAddress silent(test_support::kTraceSilentRange);
  return silent.address();
}

const FaultCase kFaultCases[] = {
    {"MissingFile", &Healthy, {"set 1.5.9.0.0", "get 1.5.9.0.0"},
     {"device 1 (127.0.54.", " read N9:0: failed: file does not exist: EXT STS 0x06"},
     "EXT STS 0x06 file does not exist"},
    {"ElementBeyondEndOfFile", &Healthy, {"set 1.5.10.7.0", "get 1.5.10.7.0"},
     {" read N10:7: failed: element beyond end of file: EXT STS 0x07"},
     "EXT STS 0x07 element beyond end of file"},
    {"TimerOfAMissingFile", &Healthy, {"set 1.2.9.0.2", "get 1.2.9.0.2 count=3"},
     {" read T9:0.ACC: failed: file does not exist: EXT STS 0x06"}, nullptr},
    {"WriteOfAWord", &With<[](slcsim::Faults& f) { f.forced.pcccSts = 0x10; }>,
     {"set 1.5.7.3.0 write16=1200", "get 1.5.7.3.0"},
     {" write N7:3 = 1200: failed: illegal command or format: STS 0x10"},
     "STS 0x10 illegal command or format"},
    {"WriteOfAFloat", &With<[](slcsim::Faults& f) { f.forced.pcccSts = 0xF0; f.forced.pcccExtSts = 0x0B; }>,
     {"set 1.6.8.1.1 write=21.5", "get 1.6.8.1.1"},
     {" write F8:1 = 21.5: failed: access denied, improper privilege: EXT STS 0x0B"}, nullptr},
    {"CipGeneralStatus", &With<[](slcsim::Faults& f) { f.forced.cipGeneralStatus = 0x08; }>,
     {"set 1.5.7.0.0", "get 1.5.7.0.0"},
     {" read N7:0: failed: service not supported: CIP general status 0x08"}, nullptr},
    {"EncapsulationStatus", &With<[](slcsim::Faults& f) { f.forced.encapsulationStatus = 0x64; }>,
     {"set 1.3.5.2.3", "get 1.3.5.2.3 count=3"},
     {" read C5:2.PRE: failed: invalid session handle: encapsulation status 0x0064"}, nullptr},
    {"NoReply", &With<[](slcsim::Faults& f) { f.neverAnswer = true; }>,
     {"set 1.4.6.0.4", "get 1.4.6.0.4 count=3"},
     {" read R6:0.LEN: failed: no reply within 1 s"}, nullptr},
    {"ReplyCutByAClose", &With<[](slcsim::Faults& f) { f.closeMidReplyAfter = 20; }>,
     {"set 1.5.7.0.0", "get 1.5.7.0.0"},
     {" read N7:0: failed: reply incomplete: connection closed by the controller after 20 bytes"},
     nullptr},
    {"ReplyThatStopsHalfWay",
     &With<[](slcsim::Faults& f) { f.splitAtByte = 50; f.splitPauseMs = 2500; }>,
     {"set 1.0.2.1.0", "get 1.0.2.1.0"}, {" read S2:1: failed: reply incomplete: 50 of 57 bytes"},
     nullptr},
    {"RegistrationRefused", &With<[](slcsim::Faults& f) { f.forced.refuseRegisterStatus = 0x69; }>,
     {"set 1.5.7.0.0", "get 1.5.7.0.0"},
     {" read N7:0: not sent: registration refused: unsupported protocol revision: "
      "encapsulation status 0x0069"},
     nullptr},
    {"ConnectRefused", &Nobody, {"set 1.7.0.0.0", "get 1.7.0.0.0"},
     {"device 1 (127.0.54.250) read O0:0: not sent: connect refused"}, nullptr},
    {"ConnectTimedOut", &Silent, {"set 1.8.1.0.0", "get 1.8.1.0.0"},
     {" read I1:0: not sent: connect timed out after 3 s"}, nullptr},
    {"ConnectionLostAndRegained",
     &With<[](slcsim::Faults& f) { f.closeAfterRequests = 1; }>,
     {"set 1.5.7.0.0", "get 1.5.7.0.0", "set 1.5.7.0.0", "get 1.5.7.0.0"},
     {": connection unusable before send: reconnected, new session 0x"}, nullptr},
    {"ClosedBeforeAnyReply", &With<[](slcsim::Faults& f) { f.closeAfterRequests = 1; }>,
     {"set 1.1.3.4.0", "get 1.1.3.4.0"},
     {" read B3:4: failed: connection closed by the controller before any reply"}, nullptr},
    {"UnregistrationUnanswered",
     &With<[](slcsim::Faults& f) { f.afterUnregister = slcsim::AfterUnregister::kStaySilent; }>,
     {"set 1.5.7.0.0", "get 1.5.7.0.0"},
     {": session 0x", " unregistration: the controller did not close the connection within 3 s"},
     nullptr},
    {"UnregistrationOfAConnectionAlreadyGone",
     &With<[](slcsim::Faults& f) { f.closeAfterRequests = 1; }>, {"set 1.5.7.0.0", "get 1.5.7.0.0"},
     {": session 0x", " not unregistered: its connection was already closed"}, nullptr},
    {"SubElementRefused", &Healthy, {"set 1.5.7.0.3", "get 1.5.7.0.3"},
     {" read N7:0 sub-element 3: not sent: sub-element 3 does not belong to this file type"},
     nullptr},
};

INSTANTIATE_TEST_SUITE_P(Faults, DriverTraceFaults, testing::ValuesIn(kFaultCases),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(DriverTrace, NamesAReplyShorterThanItsFileTypeNeeds) {
  TraceVariable trace("errors");
  slcsim::Simulator& controller = StartController();
  // Replaces the answer to the read, not the registration's: the read is the second message.
  table_[1] = {controller.Address(), quintrel::SLC};
  test_support::NativeHostSession host;
  test_support::WriteDriverFiles(host.directory(), table_);
  ASSERT_TRUE(host.Start()) << host.error();
  ASSERT_EQ(host.Call("open").at("result"), "0") << host.error();
  ASSERT_EQ(host.Call("set 1.5.7.0.0").at("result"), "0");  // connects and registers
  ASSERT_EQ(host.Call("get 1.5.7.0.0").at("good"), "1");
  slcsim::Faults faults;
  faults.replaceNextReply = ExecutePcccReply({7, 0, 0, 0, 0, 0, 0, 0x4F, 0x00, 0x88, 0x99, 0, 0});
  controller.SetFaults(faults);
  ASSERT_EQ(host.Call("set 1.6.8.0.1").at("result"), "0");
  EXPECT_EQ(host.Call("get 1.6.8.0.1").at("good"), "unset");
  host.Call("close");
  const std::string err = host.ErrorOutput();
  EXPECT_TRUE(Has(err, " read F8:0: failed: reply too short: 13 bytes, 15 needed")) << err;
}

// With the variable unset, or set to anything but the two levels, the driver writes what it
// always wrote: nothing at all once it has started, whatever goes wrong.
TEST_F(DriverTrace, OffWritesNothingBeyondStartUp) {
  for (const char* value : {static_cast<const char*>(nullptr), "", "ALL", "1", "error", "on"}) {
    TraceVariable trace(value);
    slcsim::Simulator& controller = StartController();
    slcsim::Faults faults;
    faults.forced.pcccSts = 0x10;
    controller.SetFaults(faults);
    table_[2] = {kNobodyListens, quintrel::SLC};
    const ProgramRun run =
        Host(controller.Address(), {"set 1.5.9.0.0", "get 1.5.9.0.0", "set 1.5.7.0.0 write=5",
                                    "get 1.5.7.0.0", "set 2.5.7.0.0", "get 2.5.7.0.0",
                                    "set 9.5.7.0.0", "get 9.5.7.0.0"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "") << "QUINTREL_TRACE=" << (value ? value : "(unset)");
  }
}

TEST_F(DriverTrace, AllTracesGoodTransactionsAndTheUnregistration) {
  TraceVariable trace("all");
  slcsim::Simulator& controller = StartController();
  ASSERT_TRUE(controller.SetWord(7, 0, 4660));
  ASSERT_TRUE(controller.SetThreeWord(4, 0, {0xE000, 10, 5}));
  ASSERT_TRUE(controller.SetFloat(8, 2, 1.5f));
  const ProgramRun run = Host(controller.Address(),
                              {"set 1.5.7.0.0", "get 1.5.7.0.0", "set 1.2.4.0.2",
                               "get 1.2.4.0.2 count=3", "set 1.6.8.2.1", "get 1.6.8.2.1",
                               "set 1.5.7.1.0 write16=77", "get 1.5.7.1.0"});
  ASSERT_EQ(run.status, 0) << run.err;
  ExpectWholeLines(run.err);
  const std::vector<std::string> lines = Lines(run.err);
  ASSERT_EQ(lines.size(), 5u) << run.err;
  EXPECT_TRUE(Has(lines[0], " read N7:0: good: 4660")) << lines[0];
  EXPECT_TRUE(Has(lines[1], " read T4:0.ACC: good: 57344 10 5")) << lines[1];
  EXPECT_TRUE(Has(lines[2], " read F8:2: good: 1.5")) << lines[2];
  EXPECT_TRUE(Has(lines[3], " write N7:1 = 77: good")) << lines[3];
  EXPECT_TRUE(Has(lines[4], " unregistered, connection closed")) << lines[4];
}

// Hundreds of transactions in one run, and a channel of each kind: each line stays whole.
TEST_F(DriverTrace, ManyTransactionsEachGiveOneWholeLine) {
  TraceVariable trace("all");
  slcsim::Simulator& controller = StartController();
  std::vector<std::string> commands;
  constexpr int kTransactions = 600;
  for (int k = 0; k < kTransactions; ++k) {
    const std::string channel = k % 3 == 0   ? "1.5.7." + std::to_string(k % 256) + ".0"
                                : k % 3 == 1 ? "1.2.4." + std::to_string(k % 32) + ".2"
                                             : "1.5.200." + std::to_string(k % 256) + ".0";
    commands.push_back("set " + channel);
    commands.push_back("get " + channel + " count=3");
  }
  const ProgramRun run = Host(controller.Address(), commands);
  ASSERT_EQ(run.status, 0) << run.err.substr(0, 2000);
  ExpectWholeLines(run.err);
  EXPECT_EQ(Lines(run.err).size(), static_cast<std::size_t>(kTransactions) + 1);
}

}  // namespace
}  // namespace trace_test
