#include "poll/reading_output.h"

#include <cmath>
#include <ctime>
#include <vector>

namespace pollhost {
namespace {

constexpr unsigned kWordSignBit = 0x8000;
constexpr unsigned kWordValues = 0x10000;
constexpr float kHighestWord = 65535.0f;

std::string ShortFloat(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.7g", static_cast<double>(value));
  return text;
}

std::string WrittenText(const Channel& channel, float value, std::optional<long> rounded, bool good,
                        const std::string& reason) {
  std::string line = channel.text + " <- " + ShortFloat(value);
  if (good) return line + (rounded ? " written as " + std::to_string(*rounded) : " written");
  return line + " FAILED: " + reason;
}

// Where the lines that are not readings go: with the readings in text, beside them on standard
// error in a machine format, nowhere when only values are asked for.
class OutputBase : public ReadingOutput {
 public:
  OutputBase(const OutputOptions& options, std::FILE* out, std::FILE* err)
      : options_(options), out_(out), err_(err) {}

  void Summary(const std::string& line) override {
    if (options_.quiet) return;
    std::FILE* to = options_.format == OutputFormat::kText ? out_ : err_;
    std::fprintf(to, "%s%s\n", Prefix().c_str(), line.c_str());
  }

  void EndPoll() override {
    std::fflush(out_);
    std::fflush(err_);
  }

  void Written(const Channel& channel, float value, std::optional<long> rounded, bool good,
               const std::string& reason) override {
    if (good && options_.quiet) return;
    std::FILE* to = options_.format == OutputFormat::kText && !options_.quiet ? out_ : err_;
    std::fprintf(to, "%s\n", WrittenText(channel, value, rounded, good, reason).c_str());
    std::fflush(to);
  }

  void Plan(const std::string& line) override { std::fprintf(out_, "%s\n", line.c_str()); }

 protected:
  virtual std::string Prefix() const { return {}; }

  OutputOptions options_;
  std::FILE* out_;
  std::FILE* err_;
};

class TextOutput final : public OutputBase {
 public:
  using OutputBase::OutputBase;

  void BeginPoll(const PollStamp& stamp) override { stamp_ = stamp; }

  void Add(const Reading& reading) override {
    std::string text;
    if (reading.good) {
      const ValueText value = DescribeValue(*reading.channel, reading.value);
      text = value.value;
      if (options_.hex && !value.hex.empty()) text += " " + value.hex;
      if (!value.signedValue.empty()) text += " (" + value.signedValue + " signed)";
    } else {
      text = "?" + (reading.reason.empty() ? "" : " (" + reading.reason + ")");
    }
    // Values only: one line per channel per poll, so that lines map to channels by position.
    if (options_.quiet) {
      std::fprintf(out_, "%s\n", text.c_str());
      return;
    }
    if (shown_.size() <= reading.index) shown_.resize(reading.index + 1);
    std::optional<std::string>& shown = shown_[reading.index];
    if (!options_.watch || !shown || *shown != text) {
      std::fprintf(out_, "%s%s = %s\n", Prefix().c_str(), reading.channel->text.c_str(), text.c_str());
    }
    shown = std::move(text);
  }

 private:
  std::string Prefix() const override {
    if (!options_.watch) return {};
    char prefix[48];
    std::snprintf(prefix, sizeof prefix, "#%ld %8.3fs  ", stamp_.cycle, stamp_.elapsedSeconds);
    return prefix;
  }

  PollStamp stamp_;
  std::vector<std::optional<std::string>> shown_;  // by reading index, as printed last
};

class CsvOutput final : public OutputBase {
 public:
  CsvOutput(const OutputOptions& options, std::FILE* out, std::FILE* err)
      : OutputBase(options, out, err) {
    std::fprintf(out_, "time,channel,value,signed,%sstatus,reason\n", options_.hex ? "hex," : "");
    std::fflush(out_);
  }

  void BeginPoll(const PollStamp& stamp) override { time_ = Rfc3339Utc(stamp.time); }

  void Add(const Reading& reading) override {
    ValueText value;
    if (reading.good) value = DescribeValue(*reading.channel, reading.value);
    std::string row = time_ + "," + CsvField(reading.channel->text) + "," + CsvField(value.value) +
                      "," + value.signedValue + ",";
    if (options_.hex) row += value.hex + ",";
    row += std::string(reading.good ? "good" : "failed") + "," + CsvField(reading.reason);
    std::fprintf(out_, "%s\n", row.c_str());
  }

 private:
  std::string time_;
};

class JsonLinesOutput final : public OutputBase {
 public:
  using OutputBase::OutputBase;

  void BeginPoll(const PollStamp& stamp) override { time_ = JsonString(Rfc3339Utc(stamp.time)); }

  void Add(const Reading& reading) override {
    ValueText value;
    if (reading.good) value = DescribeValue(*reading.channel, reading.value);
    auto numberOrNull = [](const std::string& text) { return text.empty() ? "null" : text; };
    std::string line = "{\"time\":" + time_ + ",\"channel\":" + JsonString(reading.channel->text) +
                       ",\"value\":" +
                       (value.number ? numberOrNull(value.value) : JsonString(value.value)) +
                       ",\"signed\":" + numberOrNull(value.signedValue);
    if (options_.hex) line += ",\"hex\":" + (value.hex.empty() ? "null" : JsonString(value.hex));
    line += std::string(",\"status\":") + (reading.good ? "\"good\"" : "\"failed\"") +
            ",\"reason\":" + (reading.reason.empty() ? "null" : JsonString(reading.reason)) + "}";
    std::fprintf(out_, "%s\n", line.c_str());
  }

 private:
  std::string time_;
};

}  // namespace

ValueText DescribeValue(const Channel& channel, float value) {
  ValueText text;
  if (IsFloatChannel(channel)) {
    text.value = ShortFloat(value);
    text.number = std::isfinite(value);
    return text;
  }
  // Words arrive as 0 to 65535; anything else is shown as it came rather than cut.
  if (!(value >= 0.0f && value <= kHighestWord)) {
    text.value = ShortFloat(value);
    text.number = std::isfinite(value);
    return text;
  }
  const auto word = static_cast<unsigned>(value);
  if (channel.bit != kNoBit) {
    text.value = std::to_string((word >> channel.bit) & 1u);
    return text;
  }
  text.value = std::to_string(word);
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%04X", word);
  text.hex = hex;
  // Integer files hold signed words; the driver hands every word over unsigned.
  if (channel.address.address.fileType == file_index::kInteger && (word & kWordSignBit) != 0) {
    text.signedValue = std::to_string(static_cast<int>(word) - static_cast<int>(kWordValues));
  }
  return text;
}

std::string Rfc3339Utc(WallClock::time_point time) {
  using namespace std::chrono;
  const auto sinceEpoch = duration_cast<milliseconds>(time.time_since_epoch());
  // Floor, not truncation, so that a time before 1970 keeps its milliseconds positive.
  const auto seconds = floor<std::chrono::seconds>(sinceEpoch);
  const auto millis = (sinceEpoch - seconds).count();
  const std::time_t whole = static_cast<std::time_t>(seconds.count());
  std::tm parts{};
#if defined(_WIN32)
  gmtime_s(&parts, &whole);
#else
  gmtime_r(&whole, &parts);
#endif
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                static_cast<int>(millis));
  return text;
}

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::unique_ptr<ReadingOutput> ReadingOutput::Make(const OutputOptions& options, std::FILE* out,
                                                   std::FILE* err) {
  switch (options.format) {
    case OutputFormat::kCsv:
      return std::make_unique<CsvOutput>(options, out, err);
    case OutputFormat::kJsonLines:
      return std::make_unique<JsonLinesOutput>(options, out, err);
    case OutputFormat::kText:
      break;
  }
  return std::make_unique<TextOutput>(options, out, err);
}

}  // namespace pollhost
