/*
 * Checks how poll readings and write results become text: first the formatting helpers alone, then
 * whole outputs as CSV, JSON lines and plain text, and last the rule that refuses certain writes.
 * The output tests build a ReadingOutput over the two temporary files in Captured, feed it through
 * OnePoll or Written, and compare each stream as one whole string. Every poll carries the same
 * wall-clock time, so the expected rows can be literals; only the cycle number and the elapsed
 * seconds differ between polls.
 */
#include "poll/reading_output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "poll/write_safety.h"

namespace pollhost {
namespace {

// A text that does not parse fails the test but does not stop it: the caller goes on with a
// default Channel. ASSERT_TRUE cannot be used here because it needs a function that returns void.
Channel Parsed(const char* text) {
  ChannelParse parsed = ParseChannel(text);
  EXPECT_TRUE(parsed.channel.has_value()) << parsed.error;
  return parsed.channel.value_or(Channel{});
}

// What an output wrote to its two streams.
class Captured {
 public:
  Captured() : out_(std::tmpfile()), err_(std::tmpfile()) {}
  // The outputs write through these raw pointers, so a test declares its Captured before its
  // output; locals are destroyed in reverse order, and the files close last.
  ~Captured() {
    std::fclose(out_);
    std::fclose(err_);
  }
  std::FILE* out() { return out_; }
  std::FILE* err() { return err_; }
  std::string Out() { return Read(out_); }
  std::string Err() { return Read(err_); }

 private:
  // Returns everything written so far, not just what is new since the last call. The rewind is
  // also what allows a stream to switch from writing to reading. c is an int so that a 0xFF byte
  // is not mistaken for EOF.
  static std::string Read(std::FILE* file) {
    std::fflush(file);
    std::string text;
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
    return text;
  }
  std::FILE* out_;
  std::FILE* err_;
};

// 2026-03-01T12:00:00.250Z
const WallClock::time_point kSomeTime =
    WallClock::time_point(std::chrono::milliseconds(1772366400250LL));

TEST(Rfc3339Utc, WritesUtcWithMilliseconds) {
  struct Case {
    long long millisecondsSinceEpoch;
    const char* expected;
  };
  // The two cases from 2000 lie one day and 2 ms apart, so 29 February must be counted between
  // them. For -1 the seconds must round down, not towards zero: second -1 plus 999 ms.
  const Case cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {1772366400250LL, "2026-03-01T12:00:00.250Z"},
      {951782399999LL, "2000-02-28T23:59:59.999Z"},
      {951868800001LL, "2000-03-01T00:00:00.001Z"},  // after a leap day
      {-1, "1969-12-31T23:59:59.999Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Rfc3339Utc(WallClock::time_point(std::chrono::milliseconds(c.millisecondsSinceEpoch))),
              c.expected);
  }
}

TEST(Rfc3339Utc, IgnoresTheLocalTimeZone) {
  ::setenv("TZ", "Asia/Kolkata", 1);
  ::tzset();
  // Kolkata is 5:30 ahead of UTC, so a conversion through local time would give 17:30 here. TZ is
  // unset afterwards because the environment is shared by the whole process.
  EXPECT_EQ(Rfc3339Utc(kSomeTime), "2026-03-01T12:00:00.250Z");
  ::unsetenv("TZ");
  ::tzset();
}

// A comma, a quote, a line feed or a carriage return brings on the quotes, and an inner quote is
// doubled. An empty field stays bare.
TEST(CsvField, QuotesOnlyWhatNeedsIt) {
  EXPECT_EQ(CsvField("1:N7:0"), "1:N7:0");
  EXPECT_EQ(CsvField(""), "");
  EXPECT_EQ(CsvField("a,b"), "\"a,b\"");
  EXPECT_EQ(CsvField("say \"no\""), "\"say \"\"no\"\"\"");
  EXPECT_EQ(CsvField("two\nlines"), "\"two\nlines\"");
  EXPECT_EQ(CsvField("cr\r"), "\"cr\r\"");
}

TEST(JsonString, EscapesQuotesBackslashesAndControlCharacters) {
  EXPECT_EQ(JsonString("plain"), "\"plain\"");
  EXPECT_EQ(JsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
  // Newline and tab take the general four-digit form too, not their short escapes.
  EXPECT_EQ(JsonString(std::string("\n\t\x01", 3)), "\"\\u000a\\u0009\\u0001\"");
}

TEST(DescribeValue, ShowsEachKindOfValueAsTheControllerHoldsIt) {
  struct Case {
    const char* channel;
    float value;
    const char* text;
    const char* signedText;
    const char* hex;
  };
  // The signed text appears only for an integer-file word above 32767, and is the value less
  // 65536: 65534 gives -2. A bit channel's value arrives as the bit's mask within its word, 32768
  // for bit 15, and is shown as 1. Bits and floats have no hex text.
  const Case cases[] = {
      {"1:N7:0", 42.0f, "42", "", "0x002A"},
      {"1:N7:0", 65534.0f, "65534", "-2", "0xFFFE"},
      {"1:N7:0", 32768.0f, "32768", "-32768", "0x8000"},
      {"1:N7:0", 32767.0f, "32767", "", "0x7FFF"},
      // Only integer files are signed; a bit file word or a timer word above 32767 is not.
      {"1:B3:0", 65535.0f, "65535", "", "0xFFFF"},
      {"1:T4:0", 0xA000, "40960", "", "0xA000"},
      {"1:B3:0/15", 32768.0f, "1", "", ""},
      {"1:T4:0.DN", 0x2000, "1", "", ""},
      {"1:F8:0", 1.5f, "1.5", "", ""},
      {"1:F8:0", -0.001f, "-0.001", "", ""},
  };
  for (const Case& c : cases) {
    const ValueText text = DescribeValue(Parsed(c.channel), c.value);
    EXPECT_EQ(text.value, c.text) << c.channel;
    EXPECT_EQ(text.signedValue, c.signedText) << c.channel;
    EXPECT_EQ(text.hex, c.hex) << c.channel;
  }
}

struct Polled {
  Channel channel;
  bool good;
  float value;
  const char* reason;
};

// Runs one poll in call order: begin, one Add per reading, summary, end. Elapsed time is half a
// second per earlier cycle, so cycle 1 is at 0.0 and cycle 2 at 0.5.
void OnePoll(ReadingOutput& output, const std::vector<Polled>& readings, long cycle = 1) {
  output.BeginPoll(PollStamp{cycle, 0.5 * static_cast<double>(cycle - 1), kSomeTime});
  for (std::size_t i = 0; i < readings.size(); ++i) {
    // The Reading points into the caller's vector, which may be a temporary gone after this call.
    // Between polls a channel keeps its index i, not the address of its copy.
    output.Add(Reading{i, &readings[i].channel, readings[i].good, readings[i].value,
                       readings[i].reason});
  }
  // Fixed text, not counted from the readings.
  output.Summary("device 1: 2 good, 1 failed");
  output.EndPoll();
}

TEST(CsvOutput, HeaderThenOneRowPerChannelAndSummariesAside) {
  const std::vector<Polled> readings = {
      {Parsed("1:N7:0"), true, 65534.0f, ""},
      {Parsed("1:F8:0"), true, 2.25f, ""},
      {Parsed("2:N7:0"), false, 0, "device unreachable, or \"so\" it seems"},
  };
  Captured captured;
  OutputOptions options;
  options.format = OutputFormat::kCsv;
  options.watch = true;
  const auto output = ReadingOutput::Make(options, captured.out(), captured.err());
  OnePoll(*output, readings);
  OnePoll(*output, readings, 2);
  const std::string rows =
      "2026-03-01T12:00:00.250Z,1:N7:0,65534,-2,good,\n"
      "2026-03-01T12:00:00.250Z,1:F8:0,2.25,,good,\n"
      "2026-03-01T12:00:00.250Z,2:N7:0,,,failed,\"device unreachable, or \"\"so\"\" it seems\"\n";
  // Every poll repeats every channel, changed or not: a series, not a list of changes.
  EXPECT_EQ(captured.Out(), "time,channel,value,signed,status,reason\n" + rows + rows);
  // Summaries go to the second stream so that the first holds nothing but CSV.
  EXPECT_EQ(captured.Err(), "device 1: 2 good, 1 failed\ndevice 1: 2 good, 1 failed\n");
}

TEST(CsvOutput, HexColumnOnlyWhenAskedFor) {
  Captured captured;
  OutputOptions options;
  options.format = OutputFormat::kCsv;
  options.hex = true;
  options.quiet = true;
  const auto output = ReadingOutput::Make(options, captured.out(), captured.err());
  // The float channel has no hex text but still gets an empty cell, which keeps its row at the
  // header's seven columns.
  OnePoll(*output, {{Parsed("1:N7:0"), true, 255.0f, ""}, {Parsed("1:F8:0"), true, 1.0f, ""}});
  EXPECT_EQ(captured.Out(),
            "time,channel,value,signed,hex,status,reason\n"
            "2026-03-01T12:00:00.250Z,1:N7:0,255,,0x00FF,good,\n"
            "2026-03-01T12:00:00.250Z,1:F8:0,1,,,good,\n");
  EXPECT_EQ(captured.Err(), "");  // quiet: no summary anywhere
}

TEST(JsonLinesOutput, CarriesTheSameFieldsWithNullsWhereNothingIsKnown) {
  Captured captured;
  OutputOptions options;
  options.format = OutputFormat::kJsonLines;
  options.hex = true;
  const auto output = ReadingOutput::Make(options, captured.out(), captured.err());
  // JSON has no number for NaN, so the value is expected as the string "nan", still with status
  // good; null is kept for the failed reading.
  const float notANumber = std::numeric_limits<float>::quiet_NaN();
  OnePoll(*output, {{Parsed("1:N7:0"), true, 65534.0f, ""},
                    {Parsed("1:F8:0"), true, notANumber, ""},
                    {Parsed("1:T4:0.DN"), false, 0, "no answer within the wait"}});
  EXPECT_EQ(captured.Out(),
            "{\"time\":\"2026-03-01T12:00:00.250Z\",\"channel\":\"1:N7:0\",\"value\":65534,"
            "\"signed\":-2,\"hex\":\"0xFFFE\",\"status\":\"good\",\"reason\":null}\n"
            "{\"time\":\"2026-03-01T12:00:00.250Z\",\"channel\":\"1:F8:0\",\"value\":\"nan\","
            "\"signed\":null,\"hex\":null,\"status\":\"good\",\"reason\":null}\n"
            "{\"time\":\"2026-03-01T12:00:00.250Z\",\"channel\":\"1:T4:0.DN\",\"value\":null,"
            "\"signed\":null,\"hex\":null,\"status\":\"failed\",\"reason\":\"no answer within the "
            "wait\"}\n");
  EXPECT_EQ(captured.Err(), "device 1: 2 good, 1 failed\n");
}

TEST(TextOutput, WatchShowsChangesWithTheirPollAndSummariesInline) {
  Captured captured;
  OutputOptions options;
  options.watch = true;
  options.hex = true;
  const auto output = ReadingOutput::Make(options, captured.out(), captured.err());
  const Channel n7 = Parsed("1:N7:0");
  const Channel f8 = Parsed("1:F8:0");
  OnePoll(*output, {{n7, true, 65534.0f, ""}, {f8, true, 1.0f, ""}});
  // The integer is unchanged and gets no line in poll 2; the float going from good to failed
  // counts as a change.
  OnePoll(*output, {{n7, true, 65534.0f, ""}, {f8, false, 0, "no good answer"}}, 2);
  EXPECT_EQ(captured.Out(),
            "#1    0.000s  1:N7:0 = 65534 0xFFFE (-2 signed)\n"
            "#1    0.000s  1:F8:0 = 1\n"
            "#1    0.000s  device 1: 2 good, 1 failed\n"
            "#2    0.500s  1:F8:0 = ? (no good answer)\n"
            "#2    0.500s  device 1: 2 good, 1 failed\n");
}

TEST(TextOutput, QuietGivesOneBareValuePerChannelEveryPoll) {
  Captured captured;
  OutputOptions options;
  options.watch = true;
  options.quiet = true;
  const auto output = ReadingOutput::Make(options, captured.out(), captured.err());
  const Channel n7 = Parsed("1:N7:0");
  // With quiet, an unchanged value is printed again even in watch mode, so 7 appears twice.
  OnePoll(*output, {{n7, true, 7.0f, ""}});
  OnePoll(*output, {{n7, true, 7.0f, ""}}, 2);
  // Under quiet a successful write prints nothing, while a failed one is still reported, on the
  // error stream.
  output->Written(n7, 5.0f, std::nullopt, true, "");
  output->Written(n7, 5.0f, std::nullopt, false, "no good answer");
  EXPECT_EQ(captured.Out(), "7\n7\n");
  EXPECT_EQ(captured.Err(), "1:N7:0 <- 5 FAILED: no good answer\n");
}

TEST(Written, SaysWhenAValueIsRoundedToTheWord) {
  Captured captured;
  const auto output = ReadingOutput::Make(OutputOptions{}, captured.out(), captured.err());
  const Channel n7 = Parsed("1:N7:0");
  // The rounding note appears only when the stored word differs from the value given: 1.5 becomes
  // 2 in an integer file, 7 stays 7, and a float file keeps 1.5.
  output->Written(n7, 1.5f, RoundedWord(n7, 1.5f), true, "");
  output->Written(n7, 7.0f, RoundedWord(n7, 7.0f), true, "");
  const Channel f8 = Parsed("1:F8:0");
  output->Written(f8, 1.5f, RoundedWord(f8, 1.5f), true, "");
  EXPECT_EQ(captured.Out(), "1:N7:0 <- 1.5 written as 2\n1:N7:0 <- 7 written\n1:F8:0 <- 1.5 written\n");
}

TEST(UnsafeWrite, RefusesWhatFaultsTheProcessorOrTouchesItsSettings) {
  struct Case {
    const char* channel;
    float value;
    bool force;
    const char* message;  // empty: allowed
  };
  // The range is judged after rounding: -0.4 becomes 0 and passes, 32767.5 becomes 32768 and is
  // refused. Force lifts the refusal for the S2 file but not the range limit, as the counter row
  // with -5 shows.
  const Case cases[] = {
      {"1:T4:0.PRE", 32767.0f, false, ""},
      {"1:T4:0.PRE", 0.0f, false, ""},
      {"1:T4:0.PRE", -0.4f, false, ""},  // rounds to 0
      {"1:T4:0.PRE", -1.0f, false, "a timer's PRE takes 0 to 32767"},
      {"1:T4:0.ACC", 32768.0f, false, "a timer's ACC takes 0 to 32767"},
      {"1:T4:0.ACC", 32767.5f, false, "takes 0 to 32767"},
      {"1:C5:0.PRE", -5.0f, true, "a counter's PRE takes 0 to 32767"},
      {"1:C5:0.ACC", 40000.0f, false, "a counter's ACC"},
      // The control word and the other three-word files are not limited this way.
      {"1:T4:0", 0xE000, false, ""},
      {"1:R6:0.LEN", 40000.0f, false, ""},
      {"1:N7:0", -5.0f, false, ""},
      {"1:S2:1", 1.0f, false, "add --force to write it"},
      {"1:S2:1", 1.0f, true, ""},
  };
  for (const Case& c : cases) {
    WriteOptions options;
    options.force = c.force;
    const std::string refusal = UnsafeWrite(Parsed(c.channel), c.value, options);
    // An allowed write needs an exact comparison: searching for an empty string succeeds in any
    // text, so a wrong refusal would go unnoticed.
    if (*c.message == '\0') {
      EXPECT_EQ(refusal, "") << c.channel << "=" << c.value;
    } else {
      EXPECT_NE(refusal.find(c.message), std::string::npos) << c.channel << ": " << refusal;
    }
  }
}

}  // namespace
}  // namespace pollhost
