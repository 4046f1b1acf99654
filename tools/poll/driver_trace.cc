/*
 * Picks the driver's transaction lines out of the text on standard error and keeps the reasons of
 * failures by device. Collect hands complete lines to Line, which passes foreign ones on and has
 * ParseTraceLine take the others apart. A reason goes into two maps: TakeReason removes it from
 * one, while LastReason reads the other, which keeps it for the whole run.
 */
#include "poll/driver_trace.h"


namespace pollhost {
namespace {

constexpr std::string_view kTracePrefix = "QORLAN: device ";
constexpr std::string_view kFailed = ": failed: ";
constexpr std::string_view kNotSent = ": not sent: ";
constexpr std::string_view kGood = ": good";

bool StartsWith(std::string_view text, std::string_view prefix) {
  // substr shortens itself to the text available, so a text shorter than the prefix simply
  // compares unequal.
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

bool IsTraceLine(std::string_view line) { return StartsWith(line, kTracePrefix); }

std::optional<TraceEvent> ParseTraceLine(std::string_view line) {
  if (!IsTraceLine(line)) return std::nullopt;
  std::string_view rest = line.substr(kTracePrefix.size());
  unsigned device = 0;
  std::size_t digits = 0;
  // Three digits at most keep the number small. In "1234 read" the leftover 4 then fails the "
  // read " test below.
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9' && digits < 3) {
    device = device * 10 + static_cast<unsigned>(rest[digits] - '0');
    ++digits;
  }
  if (digits == 0 || device > 255) return std::nullopt;
  rest.remove_prefix(digits);
  // The address in parentheses is optional and is skipped unread.
  if (StartsWith(rest, " (")) {
    const std::size_t close = rest.find(')');
    if (close == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(close + 1);
  }
  TraceEvent event;
  event.device = static_cast<std::uint8_t>(device);
  if (StartsWith(rest, " read ")) {
    rest.remove_prefix(6);
  } else if (StartsWith(rest, " write ")) {
    event.write = true;
    rest.remove_prefix(7);
  } else {
    return std::nullopt;  // a reconnect or an unregistration: not a transaction
  }
  // The outcome is the first of the markers; a reason may hold further colons of its own.
  struct Marker {
    std::string_view text;
    TraceEvent::Outcome outcome;
  };
  std::size_t at = std::string_view::npos;
  const Marker* found = nullptr;
  static constexpr Marker kMarkers[] = {{kFailed, TraceEvent::Outcome::kFailed},
                                        {kNotSent, TraceEvent::Outcome::kNotSent},
                                        {kGood, TraceEvent::Outcome::kGood}};
  for (const Marker& marker : kMarkers) {
    const std::size_t where = rest.find(marker.text);
    // npos is the largest value, so the first hit always lowers it and a marker not found never
    // does. In "N9:0: failed: x: good" the earlier ": failed: " wins.
    if (where < at) {
      at = where;
      found = &marker;
    }
  }
  if (found == nullptr) return std::nullopt;
  std::string_view channel = rest.substr(0, at);
  // A write line carries its value: "N7:0 = 5" is cut to "N7:0".
  if (const std::size_t value = channel.find(" = "); value != std::string_view::npos) {
    channel = channel.substr(0, value);
  }
  event.channel = std::string(channel);
  event.outcome = found->outcome;
  if (event.outcome != TraceEvent::Outcome::kGood) {
    event.reason = std::string(rest.substr(at + found->text.size()));
  }
  return event;
}

void DriverTraceCapture::Line(std::string_view line) {
  if (!IsTraceLine(line)) {
    PassOn(line);
    return;
  }
  if (showTrace_) PassOn(line);
  // Needs a line that ends in its line break, as Collect supplies; an empty one would make the
  // length wrap around.
  std::string_view text = line.substr(0, line.size() - 1);  // without its line break
  const std::optional<TraceEvent> event = ParseTraceLine(text);
  if (!event || event->outcome == TraceEvent::Outcome::kGood) return;
  // A newer failure replaces the older reason, but a good transaction clears nothing.
  untaken_[event->device] = event->reason;
  latest_[event->device] = event->reason;
}

std::string DriverTraceCapture::TakeReason(std::uint8_t device) {
  Collect();
  const auto found = untaken_.find(device);
  if (found == untaken_.end()) return {};
  std::string reason = std::move(found->second);
  untaken_.erase(found);
  return reason;
}

std::string DriverTraceCapture::LastReason(std::uint8_t device) const {
  const auto found = latest_.find(device);
  return found == latest_.end() ? std::string() : found->second;
}

}  // namespace pollhost
