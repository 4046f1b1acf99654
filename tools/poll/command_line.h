// quintrel-poll's command line turned into a plan: what to do, how to show it, and the channel
// words to read or write, before anything is loaded or sent. GNU conventions through
// getopt_long (--opt=value and --opt value, bundled short options, "--" ends the options,
// options and channels in any order). Pure apart from getopt's own globals; one thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pollhost {

enum class OutputFormat { kText, kCsv, kJsonLines };

enum class Action {
  kPoll,         // write and read the channels
  kHelp,         // print the usage text
  kVersion,      // print the program's version
  kListDevices,  // print the device table the driver will use
};

// How readings are shown; one struct rather than a row of bare flags in every signature.
struct OutputOptions {
  OutputFormat format = OutputFormat::kText;
  bool quiet = false;  // values only: no per-poll summary, no confirmation of good writes
  bool hex = false;    // words in hexadecimal too
  bool watch = false;  // text output shows changes only after the first poll
};

// What a write may touch.
struct WriteOptions {
  bool force = false;   // the status file too
  bool dryRun = false;  // print the transactions, send nothing
};

// Past these the numbers stop meaning anything a user could want (a billion polls, a period of
// a day), and they keep the arithmetic on them far from overflow.
inline constexpr long kMaxCount = 1'000'000'000L;
inline constexpr long kMaxIntervalMs = 86'400'000L;
inline constexpr long kDefaultIntervalMs = 1000;

struct PollPlan {
  Action action = Action::kPoll;
  std::string driverPath;  // empty: the default search
  long intervalMs = kDefaultIntervalMs;
  long count = 0;  // polls with watch; 0 until interrupted
  bool verbose = false;
  OutputOptions output;
  WriteOptions writes;
  // CHANNEL and CHANNEL=VALUE words as given, in order.
  std::vector<std::string> channels;
};

struct PlanParse {
  std::optional<PollPlan> plan;
  std::string error;  // why the command line was refused, when plan is empty
};

// arguments excludes the program name.
PlanParse ParseCommandLine(const std::vector<std::string>& arguments);

// The usage text of --help.
const char* UsageText();

}  // namespace pollhost
