/*
 * Checks that a formatted message reaches standard error byte for byte and that text too long for
 * the buffer is cut. The capture is set up before DebugPrint runs, and its text is then compared
 * whole.
 */
#include "core/debug_print.h"

#include <gtest/gtest.h>

#include "support/stderr_capture.h"

namespace quintrel {
namespace {

using test_support::StderrCapture;

TEST(DebugPrintTest, WritesFormattedTextAsIs) {
  StderrCapture capture;
  DebugPrint("QORLAN: Can't init socket system, error code=%d\n", 10093);
  EXPECT_EQ(capture.Text(), "QORLAN: Can't init socket system, error code=10093\n");
}

TEST(DebugPrintTest, AddsNoLineEnd) {
  StderrCapture capture;
  DebugPrint("QORLAN: PLC table not found");
  EXPECT_EQ(capture.Text(), "QORLAN: PLC table not found");
}

TEST(DebugPrintTest, CutsLongTextToBuffer) {
  struct LengthCase {
    std::size_t length;
    std::size_t written;
  };
  // One character of the buffer is left for the terminating zero, so kMax characters come out
  // whole and kMax + 1 lose their last one.
  const std::size_t kMax = kDebugPrintBufferSize - 1;
  for (const LengthCase& c : {LengthCase{kMax - 1, kMax - 1}, LengthCase{kMax, kMax},
                              LengthCase{kMax + 1, kMax}, LengthCase{5000, kMax}}) {
    const std::string text(c.length, 'q');
    StderrCapture capture;
    DebugPrint("%s", text.c_str());
    EXPECT_EQ(capture.Text(), std::string(c.written, 'q')) << "length " << c.length;
  }
}

// If the finished text were used as a format again, the %n in it would write to memory.
TEST(DebugPrintTest, FormatCharactersInArgumentsAreNotInterpreted) {
  StderrCapture capture;
  DebugPrint("%s|%d", "%n%s%d", -1);
  EXPECT_EQ(capture.Text(), "%n%s%d|-1");
}

}  // namespace
}  // namespace quintrel
