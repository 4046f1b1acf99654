#include "driver_trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace pollhost {
namespace {

constexpr std::string_view kTracePrefix = "QORLAN: device ";
constexpr std::string_view kFailed = ": failed: ";
constexpr std::string_view kNotSent = ": not sent: ";
constexpr std::string_view kGood = ": good";
constexpr char kTraceVariable[] = "QUINTREL_TRACE";

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

bool IsTraceLine(std::string_view line) { return StartsWith(line, kTracePrefix); }

std::optional<TraceEvent> ParseTraceLine(std::string_view line) {
  if (!IsTraceLine(line)) return std::nullopt;
  std::string_view rest = line.substr(kTracePrefix.size());
  unsigned device = 0;
  std::size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9' && digits < 3) {
    device = device * 10 + static_cast<unsigned>(rest[digits] - '0');
    ++digits;
  }
  if (digits == 0 || device > 255) return std::nullopt;
  rest.remove_prefix(digits);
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
    if (where < at) {
      at = where;
      found = &marker;
    }
  }
  if (found == nullptr) return std::nullopt;
  std::string_view channel = rest.substr(0, at);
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

DriverTraceCapture::DriverTraceCapture(bool verbose) {
  const bool userChose = std::getenv(kTraceVariable) != nullptr;
  if (verbose) {
    ::setenv(kTraceVariable, "all", 1);
  } else if (!userChose) {
    ::setenv(kTraceVariable, "errors", 1);
  }
  showTrace_ = verbose || userChose;

  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return;
  realStderr_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  // Both ends never block: we read only what is there, and a writer that found the pipe full
  // would rather lose a line than hang the host. Room for far more than one poll writes.
  if (realStderr_ < 0 || ::fcntl(ends[0], F_SETFL, O_NONBLOCK) != 0 ||
      ::fcntl(ends[1], F_SETFL, O_NONBLOCK) != 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    if (realStderr_ >= 0) ::close(realStderr_);
    realStderr_ = -1;
    return;
  }
  ::fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
  std::fflush(stderr);
  if (::dup2(ends[1], STDERR_FILENO) < 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    ::close(realStderr_);
    realStderr_ = -1;
    return;
  }
  ::close(ends[1]);
  readEnd_ = ends[0];
}

DriverTraceCapture::~DriverTraceCapture() {
  if (!active()) return;
  std::fflush(stderr);
  Collect();
  // A start-up message ends without a line break; it is passed on as it stands.
  if (!pending_.empty()) PassOn(pending_);
  ::dup2(realStderr_, STDERR_FILENO);
  ::close(realStderr_);
  ::close(readEnd_);
}

void DriverTraceCapture::Collect() {
  if (!active()) return;
  std::fflush(stderr);
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(readEnd_, chunk, sizeof chunk);
    if (got > 0) {
      pending_.append(chunk, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    break;
  }
  std::size_t start = 0;
  for (std::size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1) {
    Line(std::string_view(pending_).substr(start, end + 1 - start));
  }
  pending_.erase(0, start);
}

void DriverTraceCapture::Line(std::string_view line) {
  if (!IsTraceLine(line)) {
    PassOn(line);
    return;
  }
  if (showTrace_) PassOn(line);
  std::string_view text = line.substr(0, line.size() - 1);  // without its line break
  const std::optional<TraceEvent> event = ParseTraceLine(text);
  if (!event || event->outcome == TraceEvent::Outcome::kGood) return;
  untaken_[event->device] = event->reason;
  latest_[event->device] = event->reason;
}

void DriverTraceCapture::PassOn(std::string_view text) const {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = ::write(realStderr_, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    done += static_cast<std::size_t>(written);
  }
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
