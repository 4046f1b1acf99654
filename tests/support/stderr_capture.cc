/*
 * Points descriptor 2 at a file of its own with dup2, while a saved duplicate keeps the old target
 * until Restore puts it back; Text restores first and then reads.
 */
#include "support/stderr_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

namespace test_support {

StderrCapture::StderrCapture() : file_(dir_.path() / "stderr") {
  saved_ = ::dup(STDERR_FILENO);
  const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (saved_ < 0 || fd < 0) throw std::runtime_error("cannot capture stderr");
  ::dup2(fd, STDERR_FILENO);
  ::close(fd);
}

std::string StderrCapture::Text() {
  Restore();
  return ReadFile(file_);
}

void StderrCapture::Restore() {
  if (saved_ >= 0) {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    // Makes a second Restore do nothing, as when the destructor runs after Text.
    saved_ = -1;
  }
}

}  // namespace test_support
