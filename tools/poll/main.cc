// quintrel-poll: reads and writes controller channels through the driver, once or watching.

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "poll/channel_list.h"
#include "poll/command_line.h"
#include "poll/device_table_view.h"
#include "host_loader/driver_library.h"
#include "poll/driver_trace.h"
#include "poll/poller.h"
#include "poll/program_directory.h"
#include "quintrel/version.h"
#include "poll/reading_output.h"
#include "poll/write_safety.h"

namespace {

using namespace pollhost;

constexpr int kExitGood = 0;
constexpr int kExitFailedTransaction = 1;
constexpr int kExitBadInput = 2;
constexpr int kExitNoDriver = 3;

std::atomic<bool> interrupted{false};

extern "C" void OnInterrupt(int) { interrupted = true; }

int Refuse(const std::string& why) {
  std::fprintf(stderr, "quintrel-poll: %s\n", why.c_str());
  return kExitBadInput;
}

bool FileExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

// The driver takes only a regular file (or a link to one) for its table.
bool IsRegularFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// A copy beside the program wins, as it does for any host. An installed quintrel-poll finds the
// library where the same installation put it, relative to itself, so that a package unpacked
// under another root works too. A program of a build tree, or a copy of one that a test put in a
// host directory, takes that tree's library; a copy of an installed program in a host directory
// takes the library at the place the installation was configured for.
// On Windows the library is quintrel.dll beside the program, where a host keeps its drivers, and
// nothing else.
std::string DefaultDriverPath(const std::string& directory) {
#ifdef _WIN32
  return directory + "\\quintrel.dll";
#else
  const std::string beside = directory + "/libquintrel.so";
  if (FileExists(beside)) return beside;
  const std::string relative = directory + "/" QUINTREL_POLL_RELATIVE_DRIVER;
  if (FileExists(relative)) return relative;
  if (FileExists(QUINTREL_POLL_BUILT_DRIVER)) return QUINTREL_POLL_BUILT_DRIVER;
  return QUINTREL_POLL_INSTALLED_DRIVER;
#endif
}

// The driver loaded and started for the length of a run; Close_yyy when it ends.
class DriverSession {
 public:
  DriverSession() = default;
  DriverSession(const DriverSession&) = delete;
  DriverSession& operator=(const DriverSession&) = delete;
  ~DriverSession() {
    if (started_) library_.entryPoints().close();
  }

  // False with the reason on standard error, in the user's terms: the driver itself returns 1.
  bool Start(const std::string& driverPath, const std::string& directory) {
    if (!library_.Load(driverPath)) {
      std::fprintf(stderr, "quintrel-poll: cannot load the driver: %s\n", library_.error().c_str());
      return false;
    }
    int mediaNumber = -2;
    char driverName[16] = {};
    int third = 0;
    int fourth = 0;
    int fifth = 0;
    if (library_.entryPoints().open(mediaNumber, driverName, third, fourth, fifth) == 0) {
      started_ = true;
      return true;
    }
    const std::string table = directory + "/" + quintrel::kPlcTableFileName;
    std::string why;
    if (!IsRegularFile(table)) {
      // The driver's own message for a missing table ends without a line break.
      std::fputc('\n', stderr);
      const std::string notAFile =
          FileExists(table) ? ", and what is there is not a regular file" : "";
      why = "no device table: the driver reads " + table + " (it looks beside the host program" +
            notAFile + "); create it with quintrel-table, the table editor or the demo";
    } else if (mediaNumber == -1) {
      why = "no media library: the driver needs a file Media<N>.dll carrying the media library "
            "signature in " + directory;
    } else {
      why = "the driver could not start the socket system";
    }
    std::fprintf(stderr, "quintrel-poll: the driver did not start: %s\n", why.c_str());
    library_.entryPoints().close();
    return false;
  }

  const hostloader::EntryPoints& entryPoints() const { return library_.entryPoints(); }

 private:
  hostloader::DriverLibrary library_;
  bool started_ = false;
};

// Every refusal the command line's channels earn before the driver is even loaded.
bool RefuseBadChannels(const ChannelList& channels, const WriteOptions& options) {
  bool refused = false;
  for (const std::string& error : channels.errors) refused = Refuse(error) != 0;
  for (const PendingWrite& write : channels.writes) {
    const std::string unsafe = UnsafeWrite(write.channel, write.value, options);
    if (!unsafe.empty()) refused = Refuse(unsafe) != 0;
  }
  return refused;
}

// The driver only says "not sent"; the table beside us says why, before anything is sent.
bool RefuseUnservedDevices(const DeviceTableView& table, const ChannelList& channels) {
  bool refused = false;
  auto check = [&](const Channel& channel) {
    const std::string why = table.WhyNotServed(channel);
    if (!why.empty()) refused = Refuse(why) != 0;
  };
  for (const PendingWrite& write : channels.writes) check(write.channel);
  for (const Channel& read : channels.reads) check(read);
  return refused;
}

void PrintDryRun(const ChannelList& channels, const Poller& poller, const DeviceTableView& table) {
  std::printf("dry run: these transactions would be sent; nothing is sent\n");
  for (const PendingWrite& write : channels.writes) {
    const std::uint8_t device = write.channel.address.address.device;
    const std::optional<long> rounded = RoundedWord(write.channel, write.value);
    std::printf("write device %u (%s) %s = %.7g%s\n", static_cast<unsigned>(device),
                table.AddressOf(device).c_str(), write.channel.text.c_str(),
                static_cast<double>(write.value),
                rounded ? (" (written as " + std::to_string(*rounded) + ")").c_str() : "");
  }
  for (const std::string& line : poller.DescribeReads()) std::printf("%s\n", line.c_str());
}

bool RunWrites(const ChannelList& channels, Poller& poller) {
  bool allGood = true;
  for (const PendingWrite& write : channels.writes) {
    allGood &= poller.Write(write.channel, write.value, RoundedWord(write.channel, write.value));
  }
  return allGood;
}

bool RunOnce(Poller& poller, ReadingOutput& output) {
  const bool good = poller.PollOnce(PollStamp{1, 0.0, WallClock::now()}) == 0;
  output.EndPoll();
  return good;
}

// Polls start a period apart, so a logged series keeps its pace; a poll that overruns its
// period starts the next at once and says so, and the pace is taken up again from there.
bool RunWatch(const PollPlan& plan, Poller& poller, ReadingOutput& output,
              DriverTraceCapture& trace) {
  using Clock = std::chrono::steady_clock;
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  const auto period = std::chrono::milliseconds(plan.intervalMs);
  const auto first = Clock::now();
  bool allGood = true;
  for (long cycle = 1; !interrupted && (plan.count == 0 || cycle <= plan.count); ++cycle) {
    const auto start = Clock::now();
    const double elapsed = std::chrono::duration<double>(start - first).count();
    allGood &= poller.PollOnce(PollStamp{cycle, elapsed, WallClock::now()}) == 0;
    for (const std::string& line : poller.SummaryLines()) output.Summary(line);
    const auto took = Clock::now() - start;
    if (plan.intervalMs > 0 && took > period) {
      char line[96];
      std::snprintf(line, sizeof line, "poll overran its period: %.0f ms of %ld ms",
                    std::chrono::duration<double, std::milli>(took).count(), plan.intervalMs);
      output.Summary(line);
    }
    output.EndPoll();
    // What went to standard error in this poll (its summaries, the driver's trace) is passed on
    // now rather than with the next poll's first transaction.
    trace.Collect();
    if (plan.count != 0 && cycle == plan.count) break;
    const auto next = start + period;
    // Short slices, so that Ctrl-C ends a long period at once.
    while (!interrupted && Clock::now() < next) {
      std::this_thread::sleep_until(std::min(next, Clock::now() + std::chrono::milliseconds(20)));
    }
  }
  return allGood;
}

// A line per device that had failures, with its cause: the driver's reason for its latest
// failure when the driver gave one, otherwise what the counts suggest.
void ReportFailures(const Poller& poller, const DeviceTableView& table,
                    const DriverTraceCapture& trace) {
  for (const auto& [device, counts] : poller.Counts()) {
    if (counts.failed == 0) continue;
    std::string why = "; the controller gave no good answer";
    if (counts.notSent != 0) {
      why = "; device unreachable: no connection to port 44818 with a registered session (nothing "
            "listens, or the controller refused to register)";
    } else if (counts.silent != 0) {
      why = "; no answer within the driver's wait: the controller is silent";
    }
    if (const std::string reason = trace.LastReason(device); !reason.empty()) {
      why = (counts.notSent != 0 ? "; device unreachable: " : "; ") + reason;
    }
    std::fprintf(stderr, "quintrel-poll: device %u (%s): %llu of %llu transactions failed%s\n",
                 static_cast<unsigned>(device), table.AddressOf(device).c_str(),
                 static_cast<unsigned long long>(counts.failed),
                 static_cast<unsigned long long>(counts.failed + counts.good), why.c_str());
  }
}

int Poll(const PollPlan& plan, const std::string& directory) {
  const ChannelList channels = ParseChannelWords(plan.channels);
  if (RefuseBadChannels(channels, plan.writes)) return kExitBadInput;

  // Before Open_yyy, which is when the driver reads its trace setting; and outliving the driver,
  // whose shut-down may still trace.
  DriverTraceCapture trace(plan.verbose);
  DriverSession driver;
  if (!driver.Start(plan.driverPath.empty() ? DefaultDriverPath(directory) : plan.driverPath,
                    directory)) {
    return kExitNoDriver;
  }
  const DeviceTableView table = DeviceTableView::Load(directory);
  if (RefuseUnservedDevices(table, channels)) return kExitBadInput;

  if (plan.writes.dryRun) {
    const auto text = ReadingOutput::Make(OutputOptions{}, stdout, stderr);
    Poller poller(driver.entryPoints(), *text);
    for (const Channel& read : channels.reads) poller.AddRead(read);
    PrintDryRun(channels, poller, table);
    return kExitGood;
  }

  const auto output = ReadingOutput::Make(plan.output, stdout, stderr);
  Poller poller(driver.entryPoints(), *output);
  poller.SetExplain([&trace](std::uint8_t device) { return trace.TakeReason(device); });
  bool allGood = RunWrites(channels, poller);
  for (const Channel& read : channels.reads) poller.AddRead(read);
  if (!channels.reads.empty()) {
    allGood &= plan.output.watch ? RunWatch(plan, poller, *output, trace) : RunOnce(poller, *output);
  }
  if (!plan.output.watch) ReportFailures(poller, table, trace);
  return allGood ? kExitGood : kExitFailedTransaction;
}

int ListDevices(const std::string& directory) {
  const DeviceTableView table = DeviceTableView::Load(directory);
  if (!table.found()) {
    std::fprintf(stderr, "quintrel-poll: no device table: the driver reads %s\n", table.path().c_str());
    return kExitNoDriver;
  }
  table.List(stdout);
  return kExitGood;
}

}  // namespace

int main(int argc, char** argv) {
  const PlanParse parsed = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.plan) return Refuse(parsed.error);
  const PollPlan& plan = *parsed.plan;
  switch (plan.action) {
    case Action::kHelp:
      std::fputs(UsageText(), stdout);
      return kExitGood;
    case Action::kVersion:
      std::fputs(QUINTREL_VERSION_TEXT("quintrel-poll"), stdout);
      return kExitGood;
    case Action::kListDevices:
      return ListDevices(ProgramDirectory());
    case Action::kPoll:
      break;
  }
  return Poll(plan, ProgramDirectory());
}
