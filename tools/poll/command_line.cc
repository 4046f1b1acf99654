/*
 * Runs getopt_long over a private copy of the arguments and gathers the result in a PollPlan.
 * Option values are checked as they are met, and the first bad one ends the scan through Refuse,
 * which returns an error and no plan. The words left over become the channels, still unparsed.
 * Help and version requests then return at once; any other plan must first pass Conflict, which
 * looks at options in combination and so needs the finished scan.
 */
#include "poll/command_line.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace pollhost {
namespace {

// Shown as it stands: the option names and the default interval in it are plain text and have to
// be kept in step by hand with kOptions and kDefaultIntervalMs.
const char* const kUsage = R"(usage: quintrel-poll [OPTIONS] CHANNEL|CHANNEL=VALUE ...

Reads each CHANNEL and writes each CHANNEL=VALUE through the driver, as a host does.
Writes go first, in the order given; then every channel read is polled.

CHANNEL is DEVICE:FILE:ELEMENT in the controllers' notation with the device number
of the device table in front:
  1:N7:10  1:F8:2  1:B3:4  1:S2:1  1:I1:0  1:O0:0        words and floats
  1:T4:0.ACC  1:T4:0.PRE  1:C5:3.ACC  1:C5:3.PRE         timer and counter words
  1:R6:0.LEN  1:R6:0.POS                                 control words
  1:T4:0  1:C5:3  1:R6:0                                 status word of the element
  1:T4:0.EN .TT .DN   1:C5:3.CU .CD .DN .OV .UN          status bits
  1:R6:0.EN .EU .DN .EM .ER .UL .IN .FD
  1:B3:4/5  1:N7:0/15  1:B3/69                            a bit of a word
  1:N7:0-9  1:N7:0,10  1:T4:0-3.ACC                       ranges: first-last, or first,count
Channels of one element share one transaction. Bits are read by reading the word;
they cannot be written (the driver writes whole words only). A write is one word
with no spaces: 1:N7:0=5, 1:N7:0=-5, 1:F8:0=21.5.

Options:
  -w, --watch           poll repeatedly: values as they change and, per poll, each
                        device's good and failed transactions and their latency
  -i, --interval MS     period between the starts of polls with --watch (default 1000)
  -c, --count N         number of polls with --watch (default: until interrupted)
      --format FORMAT   text (default), csv (a header line, then one row per channel
                        per poll) or jsonl (one JSON object per channel per poll)
  -q, --quiet           values only: no per-poll summary, no line for a good write;
                        in text format one value per line, every poll
      --hex             show words in hexadecimal too
      --force           allow writes to the status file
      --dry-run         print the transactions the command would send; send nothing
      --list-devices    print the device table the driver will use, and exit
      --driver PATH     the driver library to load (default: libquintrel.so beside this
                        program, else the one installed with it, else the one of the
                        build tree this program came from, else the installed one)
  -v, --verbose         the driver's trace on standard error
  -h, --help            this text
  -V, --version         the program's version
  --                    everything after it is a channel

The driver reads its device table RA_PLC_table.dat and looks for the host's media
library (a file Media<N>.dll carrying the media library signature) in the directory
of the host program, that is beside quintrel-poll.

Exit status: 0 every transaction good; 1 a transaction failed; 2 bad input;
3 the driver could not be loaded or started.
)";

// Values of the long options without a short form.
enum LongOnly {
  // Starts above every character code, so these values cannot collide with a short option in the
  // switch, and NameOf can tell the two kinds apart by comparing with 256.
  kFormat = 256,
  kHex,
  kForce,
  kDryRun,
  kListDevices,
  kDriver,
};

// With a null flag pointer getopt_long returns the last field, which the switch in
// ParseCommandLine handles. An option with a short form also needs its letter in kShortOptions,
// followed by ':' if it takes a value. The row of zeros ends the table.
const option kOptions[] = {
    {"watch", no_argument, nullptr, 'w'},
    {"interval", required_argument, nullptr, 'i'},
    {"count", required_argument, nullptr, 'c'},
    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"format", required_argument, nullptr, kFormat},
    {"hex", no_argument, nullptr, kHex},
    {"force", no_argument, nullptr, kForce},
    {"dry-run", no_argument, nullptr, kDryRun},
    {"list-devices", no_argument, nullptr, kListDevices},
    {"driver", required_argument, nullptr, kDriver},
    {nullptr, 0, nullptr, 0},
};
// A leading ':' makes a missing value its own answer instead of an unknown option.
const char* const kShortOptions = ":wi:c:qvhV";

// Gives the spelling for messages: 'c' becomes "-c", kDriver is looked up and becomes "--driver".
std::string NameOf(int value) {
  if (value < 256) return std::string("-") + static_cast<char>(value);
  for (const option& entry : kOptions) {
    if (entry.name != nullptr && entry.val == value) return std::string("--") + entry.name;
  }
  return "?";
}

// A whole decimal number within low..high; false for anything else, overflow included.
bool ParseBounded(const char* text, long low, long high, long& value) {
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would refuse
  // a good number.
  errno = 0;
  char* end = nullptr;
  const long parsed = std::strtol(text, &end, 10);
  // end == text catches an empty or non-numeric word, *end a trailing rest as in "10x". The
  // caller's value is untouched on refusal.
  if (end == text || *end != '\0' || errno == ERANGE || parsed < low || parsed > high) return false;
  value = parsed;
  return true;
}

std::optional<OutputFormat> ParseFormat(const std::string& text) {
  if (text == "text") return OutputFormat::kText;
  if (text == "csv") return OutputFormat::kCsv;
  if (text == "jsonl") return OutputFormat::kJsonLines;
  return std::nullopt;
}

// Leaves plan empty, which is how a caller tells a refusal from a result.
PlanParse Refuse(std::string why) {
  PlanParse result;
  result.error = std::move(why);
  return result;
}

// Combinations that would quietly do less than asked.
std::string Conflict(const PollPlan& plan, bool watch, bool pollOptionGiven) {
  // Without --watch there is one poll, so "--count 10" alone would quietly poll once.
  if (pollOptionGiven && !watch) return "--interval and --count repeat polls only with --watch";
  // The checks run in order and only the first conflict found is reported; an empty string means
  // there is none.
  if (plan.output.quiet && plan.verbose) return "--quiet and --verbose contradict each other";
  if (plan.writes.dryRun && watch) return "--dry-run sends nothing, so there is nothing to --watch";
  if (plan.action == Action::kListDevices && !plan.channels.empty()) {
    return "--list-devices prints the device table and takes no channels";
  }
  // kPoll is the default action, so this is also where an empty command line ends up.
  if (plan.action == Action::kPoll && plan.channels.empty()) {
    return "no channel given; for example quintrel-poll 1:N7:0 (see --help)";
  }
  return {};
}

}  // namespace

const char* UsageText() { return kUsage; }

PlanParse ParseCommandLine(const std::vector<std::string>& arguments) {
  // getopt_long permutes its argv and keeps pointers into it, so it gets copies it may own.
  std::vector<std::string> words;
  words.reserve(arguments.size() + 1);
  // getopt_long starts at index 1 and takes index 0 for the program name, which the arguments do
  // not include.
  words.push_back("quintrel-poll");
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers are taken only once words is complete; adding a string later could move the
  // others and leave argv dangling.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  PollPlan plan;
  bool watch = false;
  bool pollOptionGiven = false;
  bool help = false;
  bool version = false;
  // Silences getopt's own messages on standard error; the ':' and default cases below word them
  // instead.
  opterr = 0;
  optind = 0;  // 0 rather than 1: start afresh, forgetting any earlier scan
  for (;;) {
    int index = -1;
    const int c = getopt_long(argc, argv.data(), kShortOptions, kOptions, &index);
    if (c == -1) break;
    switch (c) {
      case 'w':
        watch = true;
        break;
      case 'i':
        // Remembered separately because the value cannot show it: "--interval 1000" leaves the
        // plan just as the default does.
        pollOptionGiven = true;
        if (!ParseBounded(optarg, 0, kMaxIntervalMs, plan.intervalMs)) {
          return Refuse("--interval wants milliseconds from 0 to " + std::to_string(kMaxIntervalMs) +
                        ", not '" + optarg + "'");
        }
        break;
      case 'c':
        pollOptionGiven = true;
        // The lower limit is 1 because a count of 0 in the plan means polling until interrupted.
        if (!ParseBounded(optarg, 1, kMaxCount, plan.count)) {
          return Refuse("--count wants a number of polls from 1 to " + std::to_string(kMaxCount) +
                        ", not '" + optarg + "'; leave it out to poll until interrupted");
        }
        break;
      case 'q':
        plan.output.quiet = true;
        break;
      case 'v':
        plan.verbose = true;
        break;
      case 'h':
        help = true;
        break;
      case 'V':
        version = true;
        break;
      case kFormat: {
        const std::optional<OutputFormat> format = ParseFormat(optarg);
        if (!format) return Refuse(std::string("--format wants text, csv or jsonl, not '") + optarg + "'");
        plan.output.format = *format;
        break;
      }
      case kHex:
        plan.output.hex = true;
        break;
      case kForce:
        plan.writes.force = true;
        break;
      case kDryRun:
        plan.writes.dryRun = true;
        break;
      case kListDevices:
        plan.action = Action::kListDevices;
        break;
      case kDriver:
        // optarg points into words, which ends with this function; the assignment to a string
        // keeps a copy.
        plan.driverPath = optarg;
        break;
      case ':': {
        // The word as typed: "-c" or "--count" (or the bundle "-wc") that ended the line.
        const std::string word = argv[optind - 1];
        // A long option is named as typed. For the bundle "-wc" the word would name two options,
        // so optopt supplies the one at fault, "-c".
        return Refuse("option " + (word.rfind("--", 0) == 0 ? word : NameOf(optopt)) +
                      " needs a value");
      }
      default: {
        // An unknown long option leaves optopt 0; its word is the one just passed.
        const std::string word =
            optopt != 0 ? std::string("-") + static_cast<char>(optopt) : argv[optind - 1];
        // Cuts off an attached value, so "--bogus=3" is reported as "--bogus".
        return Refuse("unknown option " + word.substr(0, word.find('=')) + " (see --help)");
      }
    }
  }
  // By now getopt_long has moved the options to the front, so the channels run from optind to the
  // end in the order given: "1:N7:0 -w 1:N7:1" yields both.
  for (int i = optind; i < argc; ++i) plan.channels.push_back(argv[i]);
  plan.output.watch = watch;
  // With --watch but no --count, the 0 from the plan's initial value stays.
  if (!watch) plan.count = 1;

  // Asked for help or the version, the user gets it whatever else the line holds.
  if (help || version) {
    // Help wins when both are given. Returning before Conflict is what lets "--help" work without
    // a channel.
    plan.action = help ? Action::kHelp : Action::kVersion;
    return PlanParse{std::move(plan), {}};
  }
  const std::string conflict = Conflict(plan, watch, pollOptionGiven);
  if (!conflict.empty()) return Refuse(conflict);
  return PlanParse{std::move(plan), {}};
}

}  // namespace pollhost
