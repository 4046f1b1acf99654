// How readings leave quintrel-poll: as text for a terminal, as CSV with a header line, or as
// JSON lines, one row per channel per poll with its time (RFC 3339, UTC, milliseconds), value,
// the signed reading of a word where it differs, status and reason. Each poll is flushed as a
// whole, so a pipe sees its lines at once and in order. Summaries and write confirmations go
// where they cannot spoil a machine format. One thread.
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "poll/channel_address.h"
#include "poll/command_line.h"

namespace pollhost {

using WallClock = std::chrono::system_clock;

struct Reading {
  std::size_t index = 0;  // position of the channel on the command line, among the reads
  const Channel* channel = nullptr;
  bool good = false;
  float value = 0;     // when good
  std::string reason;  // why it failed, when known
};

struct PollStamp {
  long cycle = 1;               // 1 for the first poll
  double elapsedSeconds = 0;    // from the start of the first poll to the start of this one
  WallClock::time_point time;   // the start of this poll
};

// A reading's value in words: the value as the controller holds it (a word unsigned, a bit 0 or
// 1, a float as a float), the signed reading of an integer word above 32767, and the word in
// hexadecimal. Empty strings where a field does not apply.
struct ValueText {
  std::string value;
  std::string signedValue;
  std::string hex;
  bool number = true;  // false for a float that is not finite, which JSON cannot carry as a number
};
ValueText DescribeValue(const Channel& channel, float value);

// 2026-03-01T12:00:00.250Z
std::string Rfc3339Utc(WallClock::time_point time);

// One CSV field, quoted when it holds a comma, a quote or a line break.
std::string CsvField(const std::string& text);
// A JSON string literal with its quotes.
std::string JsonString(const std::string& text);

class ReadingOutput {
 public:
  virtual ~ReadingOutput() = default;

  // REQUIRES: out and err outlive the output.
  static std::unique_ptr<ReadingOutput> Make(const OutputOptions& options, std::FILE* out,
                                             std::FILE* err);

  virtual void BeginPoll(const PollStamp& stamp) = 0;
  virtual void Add(const Reading& reading) = 0;
  // A per-device summary line, or the note that a poll overran its period.
  virtual void Summary(const std::string& line) = 0;
  virtual void EndPoll() = 0;

  // The outcome of one write; rounded is the word a value was rounded to.
  virtual void Written(const Channel& channel, float value, std::optional<long> rounded, bool good,
                       const std::string& reason) = 0;
  // A line of a dry run's list of transactions.
  virtual void Plan(const std::string& line) = 0;
};

}  // namespace pollhost
