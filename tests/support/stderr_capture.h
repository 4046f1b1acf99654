// Sends file descriptor 2 of the test process into a temporary file while alive, for tests of
// code that reports on standard error.
#pragma once

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace test_support {

class StderrCapture {
 public:
  StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  ~StderrCapture() { Restore(); }

  // Ends the capture and returns what was written meanwhile.
  std::string Text();

 private:
  void Restore();

  TempDir dir_;
  std::filesystem::path file_;
  int saved_ = -1;
};

}  // namespace test_support
