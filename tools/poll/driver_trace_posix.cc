// The capture on POSIX: standard error becomes a pipe that Collect reads, where the driver
// writes its trace.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "poll/driver_trace.h"

namespace pollhost {
namespace {

constexpr char kTraceVariable[] = "QUINTREL_TRACE";

}  // namespace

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

void DriverTraceCapture::PassOn(std::string_view text) const {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = ::write(realStderr_, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    done += static_cast<std::size_t>(written);
  }
}

}  // namespace pollhost
