// Reading the driver's trace lines back: the command-line host finds a failed channel's reason in
// them, so a line it misreads would show the wrong reason, or none, for the wrong channel.
#include "poll/driver_trace.h"

#include <gtest/gtest.h>

namespace pollhost {
namespace {

using Outcome = TraceEvent::Outcome;

// Every line goes through the parser once, and all five fields of the event are compared, so a
// field that takes in text from its neighbour fails here. The cases cover all three outcomes,
// reads and writes, and lines with and without an address after the device number.
TEST(TraceLineTest, ReadsTransactionLines) {
  struct Case {
    const char* line;
    unsigned device;
    const char* channel;
    bool write;
    Outcome outcome;
    const char* reason;
  };
  // Values are not kept in the event: the read that ends in "good: 57344 10 5" must give an empty
  // reason, and the write "N7:3 = 1200" must give the channel "N7:3" alone.
  const Case cases[] = {
      {"QORLAN: device 1 (10.0.0.5) read N9:0: failed: file does not exist: EXT STS 0x06", 1,
       "N9:0", false, Outcome::kFailed, "file does not exist: EXT STS 0x06"},
      {"QORLAN: device 255 (192.168.1.10) read T4:0.ACC: good: 57344 10 5", 255, "T4:0.ACC",
       false, Outcome::kGood, ""},
      {"QORLAN: device 7 (10.0.0.9) write N7:3 = 1200: failed: illegal command or format: STS "
       "0x10",
       7, "N7:3", true, Outcome::kFailed, "illegal command or format: STS 0x10"},
      {"QORLAN: device 2 (127.0.0.3) read N7:0: not sent: connect refused", 2, "N7:0", false,
       Outcome::kNotSent, "connect refused"},
      // The reason carries colons and words of the markers; the first marker decides.
      {"QORLAN: device 3 (10.0.0.1) read F8:0: failed: registration: no reply within 1 s: good", 3,
       "F8:0", false, Outcome::kFailed, "registration: no reply within 1 s: good"},
      {"QORLAN: device 9 read N7:0: not sent: device not in the device table", 9, "N7:0", false,
       Outcome::kNotSent, "device not in the device table"},
      {"QORLAN: device 4 (10.0.0.2) write F8:1 = 21.5: good", 4, "F8:1", true, Outcome::kGood, ""},
  };
  for (const Case& c : cases) {
    const std::optional<TraceEvent> event = ParseTraceLine(c.line);
    // The lines below dereference the optional, so an unparsed line has to end the test here.
    ASSERT_TRUE(event.has_value()) << c.line;
    EXPECT_TRUE(IsTraceLine(c.line)) << c.line;
    EXPECT_EQ(event->device, c.device) << c.line;
    EXPECT_EQ(event->channel, c.channel) << c.line;
    EXPECT_EQ(event->write, c.write) << c.line;
    EXPECT_EQ(event->outcome, c.outcome) << c.line;
    EXPECT_EQ(event->reason, c.reason) << c.line;
  }
}

// Being a trace line and being a transaction are separate questions. A reconnect or a closed
// session belongs to the driver's trace yet yields no event.
TEST(TraceLineTest, OtherLinesAreNoTransaction) {
  struct Case {
    const char* line;
    bool traceLine;
  };
  // The last three lines are near misses of a valid transaction: 256 is one more than the 255
  // accepted above, the address lacks its closing parenthesis, and the last has no outcome after
  // the channel.
  const Case cases[] = {
      {"QORLAN: PLC table not found", false},
      {"QORLAN: media dll not found", false},
      {"quintrel-poll: device 1 (10.0.0.5): 1 of 1 transactions failed", false},
      {"QORLAN: device 1 (10.0.0.5): connection unusable before send: reconnected, new session "
       "0x4D3C2B02",
       true},
      {"QORLAN: device 1 (10.0.0.5): session 0x4D3C2B01 unregistered, connection closed", true},
      {"QORLAN: device 256 (10.0.0.5) read N7:0: failed: x", true},
      {"QORLAN: device 1 (10.0.0.5 read N7:0: failed: x", true},
      {"QORLAN: device 1 (10.0.0.5) read N7:0", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsTraceLine(c.line), c.traceLine) << c.line;
    EXPECT_FALSE(ParseTraceLine(c.line).has_value()) << c.line;
  }
}

}  // namespace
}  // namespace pollhost
