// The driver's trace as a Windows user watches it: QUINTREL_TRACE in the host's environment,
// read by quintrel.dll at Open_yyy through the process's own environment block, and each line
// passed to OutputDebugStringA, where a viewer of debug output shows it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "slcsim/slc_simulator.h"
#include "support/driver_files.h"
#include "support/loopback_ranges.h"
#include "support/wine_host_session.h"

namespace {

using test_support::WineHostSession;

constexpr std::uint32_t kFirstAddress = test_support::kWindowsTraceRange.first;
constexpr std::uint32_t kLastAddress = test_support::kWindowsTraceRange.last;
constexpr std::uint32_t kNobodyListens = test_support::kWindowsTraceNobodyListens;

bool HasLine(const std::vector<std::string>& strings, const std::string& part) {
  for (const std::string& text : strings) {
    if (text.find(part) != std::string::npos && !text.empty() && text.back() == '\n') return true;
  }
  return false;
}

class WindowsTrace : public ::testing::Test {
 protected:
  void TearDown() override { ::unsetenv("QUINTREL_TRACE"); }

  // Opens the driver with the variable as given (null: unset), reads a missing file on device 1
  // and a channel of a device where nothing listens, closes, and returns the debugger output.
  std::vector<std::string> Run(const char* trace) {
    if (trace != nullptr) {
      ::setenv("QUINTREL_TRACE", trace, 1);
    } else {
      ::unsetenv("QUINTREL_TRACE");
    }
    auto simulator = slcsim::Simulator::StartOnFreeAddress(kFirstAddress, kLastAddress, {});
    EXPECT_NE(simulator, nullptr) << "no free address in 127.0.55.200-240";
    if (simulator == nullptr) return {};
    address_ = slcsim::AddressText(simulator->Address());
    WineHostSession host;
    test_support::WriteDriverFiles(host.directory(), {{1, {simulator->Address(), quintrel::SLC}},
                                                      {2, {kNobodyListens, quintrel::SLC}}});
    EXPECT_TRUE(host.Start()) << host.error();
    EXPECT_EQ(host.Call("open")["result"], "0") << host.ErrorOutput();
    for (const char* command : {"set 1.5.9.0.0", "get 1.5.9.0.0", "set 1.5.7.0.0", "get 1.5.7.0.0",
                                "set 2.5.7.0.0", "get 2.5.7.0.0", "close"}) {
      EXPECT_TRUE(host.Command(command).complete) << command << ": " << host.ErrorOutput();
    }
    host.Finish();
    return host.DriverMessages();
  }

  std::string address_;
};

TEST_F(WindowsTrace, ErrorsReachTheDebuggerOutput) {
  const std::vector<std::string> strings = Run("errors");
  EXPECT_TRUE(HasLine(strings, "QORLAN: device 1 (" + address_ +
                                   ") read N9:0: failed: file does not exist: EXT STS 0x06"));
  EXPECT_TRUE(HasLine(strings, "QORLAN: device 2 (" + slcsim::AddressText(kNobodyListens) +
                                   ") read N7:0: not sent: connect refused"));
  EXPECT_FALSE(HasLine(strings, "read N7:0: good")) << "errors alone traces no good transaction";
  EXPECT_EQ(strings.size(), 2u);
}

TEST_F(WindowsTrace, AllTracesGoodTransactionsAndTheUnregistration) {
  const std::vector<std::string> strings = Run("all");
  EXPECT_TRUE(HasLine(strings, ") read N7:0: good: 0"));
  EXPECT_TRUE(HasLine(strings, "QORLAN: device 1 (" + address_ + "): session 0x"));
}

TEST_F(WindowsTrace, UnsetWritesNothing) { EXPECT_TRUE(Run(nullptr).empty()); }

}  // namespace
