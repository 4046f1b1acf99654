/*
 * Checks how the words of a command line, without the program name, become either a plan or an
 * error message. Tests of accepted lines go through a helper that reports a refusal and returns
 * the plan; the table of refused lines calls the parser directly and looks for a fragment of its
 * message. Channel words are only collected at this stage, not parsed, so a plan can hold texts
 * that are no valid channel.
 */
#include "poll/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pollhost {
namespace {

using Words = std::vector<std::string>;

// Uses EXPECT because ASSERT works only in functions returning void. After a refusal the caller
// gets a default plan, so its checks go on without touching an empty optional.
PollPlan Accepted(const Words& words) {
  const PlanParse parsed = ParseCommandLine(words);
  EXPECT_TRUE(parsed.plan.has_value()) << parsed.error;
  return parsed.plan.value_or(PollPlan{});
}

TEST(CommandLine, AcceptsTheGnuFormsOfEachOption) {
  struct Case {
    Words words;
    // Needs at least one word, since words[0] labels the failures below.
    long intervalMs, count;
    bool watch;
    Words channels;
  };
  // In "-wi250" the w takes no value, so i follows in the same word and takes the rest, 250. A
  // count of 0 in a plan means --watch was given without --count; the option itself refuses 0, so
  // the two cannot be confused.
  const Case cases[] = {
      {{"-w", "-i", "250", "-c", "3", "1:N7:0"}, 250, 3, true, {"1:N7:0"}},
      {{"--watch", "--interval=250", "--count=3", "1:N7:0"}, 250, 3, true, {"1:N7:0"}},
      {{"--watch", "--interval", "250", "--count", "3", "1:N7:0"}, 250, 3, true, {"1:N7:0"}},
      {{"-wi250", "-c3", "1:N7:0"}, 250, 3, true, {"1:N7:0"}},
      // Options after the channels, and a unique abbreviation of a long option.
      {{"1:N7:0", "1:F8:0", "--wat", "--int=0"}, 0, 0, true, {"1:N7:0", "1:F8:0"}},
      // Without --watch there is exactly one poll.
      {{"1:N7:0"}, kDefaultIntervalMs, 1, false, {"1:N7:0"}},
      // "--" ends the options: what follows is a channel even when it looks like an option.
      {{"-w", "--", "1:N7:0", "--count"}, kDefaultIntervalMs, 0, true, {"1:N7:0", "--count"}},
      // A negative value after '=' belongs to the write, not to the option parser.
      {{"1:N7:0=-5", "-q", "1:F8:0=-1e3"}, kDefaultIntervalMs, 1, false, {"1:N7:0=-5", "1:F8:0=-1e3"}},
      {{"-c", "1000000000", "-w", "1:N7:0"}, kDefaultIntervalMs, 1'000'000'000L, true, {"1:N7:0"}},
  };
  for (const Case& c : cases) {
    const PollPlan plan = Accepted(c.words);
    EXPECT_EQ(plan.action, Action::kPoll) << c.words[0];
    EXPECT_EQ(plan.intervalMs, c.intervalMs) << c.words[0];
    EXPECT_EQ(plan.count, c.count) << c.words[0];
    EXPECT_EQ(plan.output.watch, c.watch) << c.words[0];
    // Compares the words in order and unchanged: a write stays whole among the channels, with its
    // '=' and value.
    EXPECT_EQ(plan.channels, c.channels) << c.words[0];
  }
}

TEST(CommandLine, ReadsTheOutputAndWriteOptions) {
  const PollPlan plan = Accepted({"--format=csv", "-q", "--hex", "--force", "--dry-run",
                                  "--driver", "/x/libquintrel.so", "1:S2:1=3"});
  EXPECT_EQ(plan.output.format, OutputFormat::kCsv);
  EXPECT_TRUE(plan.output.quiet);
  EXPECT_TRUE(plan.output.hex);
  EXPECT_TRUE(plan.writes.force);
  EXPECT_TRUE(plan.writes.dryRun);
  EXPECT_EQ(plan.driverPath, "/x/libquintrel.so");
  EXPECT_EQ(Accepted({"--format", "jsonl", "1:N7:0"}).output.format, OutputFormat::kJsonLines);
  EXPECT_EQ(Accepted({"--format", "text", "1:N7:0"}).output.format, OutputFormat::kText);
  // Parsed on a line of its own because -q and -v together are refused.
  EXPECT_TRUE(Accepted({"-v", "1:N7:0"}).verbose);
}

// These lines would otherwise be refused: -h alone names no channel, --count 3 lacks --watch, and
// -q contradicts -v. So help and version must be settled before such checks. --list-devices has no
// such precedence: with a channel it is refused, as the next test shows.
TEST(CommandLine, HelpAndVersionWinOverEverythingElse) {
  EXPECT_EQ(Accepted({"-h"}).action, Action::kHelp);
  EXPECT_EQ(Accepted({"1:N7:0", "--help", "--count", "3"}).action, Action::kHelp);
  EXPECT_EQ(Accepted({"-V"}).action, Action::kVersion);
  EXPECT_EQ(Accepted({"--version", "-q", "-v", "1:N7:0"}).action, Action::kVersion);
  EXPECT_EQ(Accepted({"--list-devices"}).action, Action::kListDevices);
}

TEST(CommandLine, RefusesBadAndConflictingOptionsByName) {
  struct Case {
    Words words;
    const char* message;
  };
  // An option that takes a value also takes a word starting with '-', so "-5" after --interval is
  // reported as a bad number, not as an unknown option. The interval limit of 86400000 ms is 24 *
  // 60 * 60 * 1000, one day. An unknown option is named without the value attached to it.
  const Case cases[] = {
      {{"--frobnicate", "1:N7:0"}, "unknown option --frobnicate"},
      {{"--frobnicate=3", "1:N7:0"}, "unknown option --frobnicate (see --help)"},
      {{"-x", "1:N7:0"}, "unknown option -x"},
      {{"1:N7:0", "--interval"}, "option --interval needs a value"},
      {{"1:N7:0", "-c"}, "option -c needs a value"},
      {{"1:N7:0", "--format"}, "option --format needs a value"},
      {{"-w", "--count", "0", "1:N7:0"}, "--count wants a number of polls from 1 to 1000000000"},
      {{"-w", "--count", "99999999999", "1:N7:0"}, "from 1 to 1000000000, not '99999999999'"},
      {{"-w", "--count", "3x", "1:N7:0"}, "--count wants"},
      {{"-w", "--count=-3", "1:N7:0"}, "--count wants"},
      {{"-w", "--interval", "-5", "1:N7:0"}, "--interval wants milliseconds from 0 to 86400000"},
      {{"-w", "--interval", "86400001", "1:N7:0"}, "--interval wants"},
      {{"--format", "xml", "1:N7:0"}, "--format wants text, csv or jsonl, not 'xml'"},
      {{"--count", "3", "1:N7:0"}, "only with --watch"},
      {{"-i", "100", "1:N7:0"}, "only with --watch"},
      {{"-q", "-v", "1:N7:0"}, "--quiet and --verbose contradict each other"},
      {{"--dry-run", "-w", "1:N7:0"}, "nothing to --watch"},
      {{"--list-devices", "1:N7:0"}, "--list-devices prints the device table and takes no channels"},
      {{}, "no channel given"},
      {{"-w"}, "no channel given"},
  };
  for (const Case& c : cases) {
    const PlanParse parsed = ParseCommandLine(c.words);
    // Rows are labelled by their message here, because one row has no words and words[0] would be
    // undefined for it.
    EXPECT_FALSE(parsed.plan.has_value()) << c.message;
    EXPECT_NE(parsed.error.find(c.message), std::string::npos) << parsed.error;
  }
}

TEST(CommandLine, ParsesAfreshEachTime) {
  // getopt keeps its place in globals; a second parse must not start where the first stopped.
  ASSERT_FALSE(ParseCommandLine({"-x", "1:N7:0"}).plan.has_value());
  // The whole list is compared, so a word skipped or one left over from an earlier call would both
  // show.
  EXPECT_EQ(Accepted({"-w", "1:N7:0"}).channels, Words{"1:N7:0"});
  EXPECT_EQ(Accepted({"1:N7:1"}).channels, Words{"1:N7:1"});
}

}  // namespace
}  // namespace pollhost
