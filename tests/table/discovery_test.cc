// Discovery: the identity decoder against answers laid out by hand, the targets a unicast scan
// asks, and quintrel-table discover over loopback ranges of 127.0.59.x where simulated
// controllers, and one device that answers nonsense, listen. Unicast only: nothing here sends to
// a broadcast address.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "table/discovery_target.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "table/identity_reply.h"
#include "slcsim/slc_simulator.h"

namespace tabletool {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A ListIdentity answer as a controller sends it, field by field.
Bytes Answer(const std::string& name = "1769-L32E", std::uint16_t status = 0) {
  // The 24-byte header comes first, then the item count at 24, the item type at 26 and the item
  // length at 28. Numbers are little-endian except in the socket address. The serial number ends
  // at offset 61, which puts the length byte of the name at 62; the tests below patch the answer
  // by these offsets.
  Bytes answer = {
      0x63, 0x00,                                      // command ListIdentity
      0x00, 0x00,                                      // length, patched below
      0x00, 0x00, 0x00, 0x00,                          // session handle
      static_cast<std::uint8_t>(status), 0x00, 0x00, 0x00,  // status
      1, 2, 3, 4, 5, 6, 7, 8,                          // sender context
      0x00, 0x00, 0x00, 0x00,                          // options
      0x01, 0x00,                                      // one item
      0x0C, 0x00,                                      // identity item
      0x00, 0x00,                                      // item length, patched below
      0x01, 0x00,                                      // protocol version 1
      0x00, 0x02, 0xAF, 0x12, 192, 168, 1, 10,         // AF_INET, port 44818, 192.168.1.10 (big-endian)
      0, 0, 0, 0, 0, 0, 0, 0,                          // zero
      0x01, 0x00,                                      // vendor 1
      0x0E, 0x00,                                      // device type 0x0E
      0x5A, 0x00,                                      // product code 0x5A
      0x14, 0x0B,                                      // revision 20.11
      0x60, 0x30,                                      // status 0x3060
      0x78, 0x56, 0x34, 0x12,                          // serial 0x12345678
  };
  answer.push_back(static_cast<std::uint8_t>(name.size()));
  answer.insert(answer.end(), name.begin(), name.end());
  answer.push_back(0x03);  // state
  // The item's data begins at offset 30, after its own length field. The default name has 9
  // characters, so the answer is 63 + 9 + 1 = 73 bytes and the item length is 43.
  const std::size_t itemLength = answer.size() - 30;
  answer[28] = static_cast<std::uint8_t>(itemLength);
  answer[29] = static_cast<std::uint8_t>(itemLength >> 8);
  // The header's length counts what follows the 24 header bytes: 73 - 24 = 49 for the default
  // name.
  const std::size_t length = answer.size() - 24;
  answer[2] = static_cast<std::uint8_t>(length);
  answer[3] = static_cast<std::uint8_t>(length >> 8);
  return answer;
}

TEST(DecodeListIdentityReply, ReadsEveryField) {
  const std::optional<DeviceIdentity> identity = DecodeListIdentityReply(Answer());
  ASSERT_TRUE(identity.has_value());
  EXPECT_EQ(identity->vendor, 1);
  EXPECT_EQ(identity->deviceType, 0x0E);
  EXPECT_EQ(identity->productCode, 0x5A);
  EXPECT_EQ(identity->revisionMajor, 20);
  EXPECT_EQ(identity->revisionMinor, 11);
  EXPECT_EQ(identity->status, 0x3060);
  EXPECT_EQ(identity->serialNumber, 0x12345678u);
  EXPECT_EQ(identity->productName, "1769-L32E");
  EXPECT_EQ(identity->state, 3);
}

// Tries each size from 0 to 72 of the 73-byte answer. The state byte comes last, so an answer that
// lacks nothing else must be refused too. The lengths inside still describe the whole answer.
TEST(DecodeListIdentityReply, RefusesEveryTruncation) {
  const Bytes whole = Answer();
  for (std::size_t size = 0; size < whole.size(); ++size) {
    EXPECT_FALSE(DecodeListIdentityReply(std::span<const std::uint8_t>(whole.data(), size)))
        << "cut to " << size;
  }
}

TEST(DecodeListIdentityReply, RefusesAnswersThatDoNotHoldTogether) {
  struct Case {
    const char* name;
    std::size_t offset;
    std::uint8_t value;
  };
  // Each case overwrites one byte of a good answer, so one wrong field alone must be enough for a
  // refusal. For instance, 0x10 at offset 2 claims 16 bytes after the header where 49 follow, and
  // 0x40 at offset 62 claims a name of 64 characters where 9 are present.
  const Case cases[] = {
      {"OtherCommand", 0, 0x65},
      {"LengthTooShort", 2, 0x10},
      {"LengthTooLong", 2, 0xF0},
      {"Status", 8, 0x01},
      {"NoItems", 24, 0x00},
      {"OtherItem", 26, 0x0D},
      {"ItemLongerThanAnswer", 28, 0xF0},
      {"NameLongerThanItem", 62, 0x40},
  };
  for (const Case& c : cases) {
    Bytes answer = Answer();
    answer[c.offset] = c.value;
    EXPECT_FALSE(DecodeListIdentityReply(answer)) << c.name;
  }
  // An item one byte short of its state byte: the name runs to the item's end.
  Bytes cut = Answer();
  // Both lengths shrink with the answer, to 48 and 42, so they still agree with its 72 bytes. What
  // is left to object to is that the 9 characters of the name fill the item and leave no room for
  // the state.
  cut.pop_back();
  cut[2] -= 1;
  cut[28] -= 1;
  EXPECT_FALSE(DecodeListIdentityReply(cut));
  // The layout is right here and the lengths fit the shorter name; the nonzero status is the
  // reason to refuse.
  EXPECT_FALSE(DecodeListIdentityReply(Answer("x", 0x01)));
}

// Control bytes, bytes such as 0xFF and the backslash itself come out as \xNN with capital digits.
// Escaping the backslash keeps a name that literally contains \x1B distinct from one that contains
// the escape byte.
TEST(PrintableName, KeepsTheTerminalSafe) {
  EXPECT_EQ(PrintableName("Line 3 press"), "Line 3 press");
  EXPECT_EQ(PrintableName(std::string("a\x1b[2Jb\\\xff", 8)), "a\\x1B[2Jb\\x5C\\xFF");
}

TEST(ParseDiscoveryTarget, GivesTheAddressesToAsk) {
  struct Case {
    const char* text;
    std::size_t count;
    std::uint32_t first, last;
  };
  const Case cases[] = {
      {"127.0.59.7", 1, 0x7F003B07, 0x7F003B07},
      {"127.0.59.1-127.0.59.20", 20, 0x7F003B01, 0x7F003B14},
      {"192.168.1.0/24", 254, 0xC0A80101, 0xC0A801FE},
      {"192.168.1.77/24", 254, 0xC0A80101, 0xC0A801FE},
      {"10.0.0.0/30", 2, 0x0A000001, 0x0A000002},
      {"10.0.0.4/31", 2, 0x0A000004, 0x0A000005},
      {"10.0.0.9/32", 1, 0x0A000009, 0x0A000009},
      {"10.0.0.0/16", 65534, 0x0A000001, 0x0A00FFFE},
  };
  for (const Case& c : cases) {
    const DiscoveryTargets targets = ParseDiscoveryTarget(c.text);
    ASSERT_EQ(targets.error, "") << c.text;
    ASSERT_EQ(targets.addresses.size(), c.count) << c.text;
    EXPECT_EQ(targets.addresses.front(), c.first) << c.text;
    EXPECT_EQ(targets.addresses.back(), c.last) << c.text;
  }
  for (const char* bad : {"10.0.0.0/15", "10.0.0.0/33", "10.0.0.0/", "10.0.0/24", "10.0.0.9-10.0.0.1",
                          "10.0.0.1-", "10.0.0.1-10.2.0.1", "host", ""}) {
    const DiscoveryTargets targets = ParseDiscoveryTarget(bad);
    EXPECT_TRUE(targets.addresses.empty()) << bad;
    EXPECT_NE(targets.error.find(std::string("'") + bad + "'"), std::string::npos) << targets.error;
  }
}

// Each test asks a range of its own, since the tests of this suite may run side by side.
constexpr std::uint32_t kFirst = 0x7F003B01;        // 127.0.59.1
constexpr std::uint32_t kLast = 0x7F003B14;         // 127.0.59.20
constexpr std::uint32_t kAddFirst = 0x7F003B29;     // 127.0.59.41
constexpr std::uint32_t kAddLast = 0x7F003B3C;      // 127.0.59.60
// Limit for one whole program run, far above the 100 to 500 ms that the discover commands below
// spend waiting for answers.
constexpr int kRunTimeoutMs = 30000;

// A device on the network that answers every ListIdentity request with bytes that are not one.
class NonsenseResponder {
 public:
  // Binds the EtherNet/IP port on one loopback address. A failed bind does not throw and starts no
  // thread, so a test has to check bound() before it relies on the answers.
  NonsenseResponder(std::uint32_t address, Bytes answer) : answer_(std::move(answer)) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(kEtherNetIpPort);
    local.sin_addr.s_addr = htonl(address);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
    if (bound_) thread_ = std::thread([this] { Serve(); });
  }
  // The order matters: the flag ends the loop, join waits until Serve has left it, and then the
  // descriptor can be closed without the thread still polling it. The thread is not joinable when
  // the bind failed.
  ~NonsenseResponder() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  bool bound() const { return bound_; }
  int answered() const { return answered_; }

 private:
  // Sends the same fixed bytes back to whoever sent a datagram, without looking at the request.
  // The 50 ms poll limit bounds how long the destructor waits for the loop to notice stop_.
  void Serve() {
    while (!stop_) {
      pollfd entry{fd_, POLLIN, 0};
      if (::poll(&entry, 1, 50) <= 0) continue;
      std::uint8_t buffer[512];
      sockaddr_in from{};
      socklen_t size = sizeof from;
      if (::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size) < 0) continue;
      ::sendto(fd_, answer_.data(), answer_.size(), 0, reinterpret_cast<sockaddr*>(&from), size);
      ++answered_;
    }
  }

  Bytes answer_;
  int fd_ = -1;
  bool bound_ = false;
  // The flag and the counter are shared with the serving thread while it runs, hence atomic. The
  // descriptor and the answer are set before the thread starts and stay unchanged until it has
  // been joined.
  std::atomic<bool> stop_{false};
  std::atomic<int> answered_{0};
  std::thread thread_;
};

// Runs simulated controllers inside the test process and the program as a separate process against
// them. The table lies in the fixture's own directory, so successive runs within a test see each
// other's changes.
class Discover : public testing::Test {
 protected:
  // The returned reference stays valid when more controllers start, because the vector holds
  // pointers and growing it does not move the simulators.
  slcsim::Simulator& StartController(const std::string& name, std::uint32_t serial,
                                     std::uint32_t last = kLast) {
    slcsim::SimulatorOptions options;
    options.identity.productName = name;
    options.identity.serialNumber = serial;
    if (next_ == 0) next_ = (last == kLast ? kFirst : kAddFirst) + 1;
    auto controller = slcsim::Simulator::StartOnFreeAddress(next_, last, options);
    // Throws because GoogleTest's ASSERT macros need a function that returns void; the exception
    // still fails the test.
    if (controller == nullptr) throw std::runtime_error("no free loopback address");
    next_ = controller->Address() + 2;  // leave a silent address between controllers
    controllers_.push_back(std::move(controller));
    return *controllers_.back();
  }

  test_support::ProgramRun Table(std::vector<std::string> words) {
    words.insert(words.begin(), {QUINTREL_TABLE_PROGRAM, "--table", directory_.File("RA_PLC_table.dat")});
    return test_support::RunProgram(words, kRunTimeoutMs);
  }

  std::uint32_t next_ = 0;
  test_support::TempDir directory_;
  std::vector<std::unique_ptr<slcsim::Simulator>> controllers_;
};

TEST_F(Discover, FindsExactlyTheControllersOfTheRangeAndSkipsNonsense) {
  slcsim::Simulator& press = StartController("Line 3 press", 77);
  slcsim::Simulator& oven = StartController("Oven \x1b[31mred", 0xCAFE);
  slcsim::Simulator& pump = StartController("Pump station", 0x0051C05C);
  Bytes nonsense = Answer();
  // The low byte makes the item length 240 where 43 bytes follow; the rest is a good answer, so it
  // must be counted as malformed and not shown as a device.
  nonsense[28] = 0xF0;  // an item longer than the answer
  NonsenseResponder liar(kLast, nonsense);
  ASSERT_TRUE(liar.bound());
  // Outside the range asked: never counted even though it would answer.
  slcsim::SimulatorOptions outsideOptions;
  auto outside = slcsim::Simulator::StartOnFreeAddress(kLast + 1, kLast + 10, outsideOptions);
  ASSERT_NE(outside, nullptr);

  // Puts one of the three into the table beforehand, so that its row must end in its device number
  // while the others end in a dash.
  ASSERT_EQ(Table({"add", "9", slcsim::AddressText(oven.Address())}).status, 0);
  const test_support::ProgramRun run = Table({"discover", "127.0.59.1-127.0.59.20", "--timeout", "500"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("skipped 1 malformed answer"), std::string::npos) << run.err;
  EXPECT_EQ(liar.answered(), 1);

  // These are regular expressions: " +" takes up the column padding, whatever its width. Serial 77
  // must appear as 0x0000004D. The escape byte in the oven's name must be printed as the four
  // characters \x1B, hence the doubled escaping.
  const std::vector<std::string> expected = {
      slcsim::AddressText(press.Address()) + " +1 +0x000E 0x005A +5\\.5 +0x0000004D 3 +Line 3 press +-",
      slcsim::AddressText(oven.Address()) + " +1 +0x000E 0x005A +5\\.5 +0x0000CAFE 3 +Oven \\\\x1B\\[31mred +device 9",
      slcsim::AddressText(pump.Address()) + " +1 +0x000E 0x005A +5\\.5 +0x0051C05C 3 +Pump station +-",
  };
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(run.out.substr(start, end - start));
  }
  // The first line of the output is the column heading, so row i of the expected list is compared
  // with line i + 1.
  ASSERT_EQ(lines.size(), 1 + expected.size()) << run.out;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    std::string pattern = expected[i];
    // Escapes the address dots, which would otherwise match any character. The loop ends because
    // the escaped text no longer contains the nine characters searched for.
    for (std::size_t dot; (dot = pattern.find("127.0.59.")) != std::string::npos;) {
      pattern.replace(dot, 9, "127\\.0\\.59\\.");
    }
    EXPECT_TRUE(std::regex_match(lines[i + 1], std::regex(pattern))) << lines[i + 1] << "\n  vs " << pattern;
  }
  // One datagram each and no TCP connection: discovery asks every controller once and opens no
  // session.
  for (const auto& controller : controllers_) {
    EXPECT_EQ(controller->GetCounters().datagramsAnswered, 1u);
    EXPECT_EQ(controller->GetCounters().connectionsAccepted, 0u);
  }
  EXPECT_EQ(outside->GetCounters().datagramsAnswered, 0u);
}

TEST_F(Discover, AddNumbersTheNewOnesFromTheLowestFreeNumber) {
  slcsim::Simulator& first = StartController("A", 1, kAddLast);
  slcsim::Simulator& second = StartController("B", 2, kAddLast);
  slcsim::Simulator& third = StartController("C", 3, kAddLast);
  // Numbers 0 and 2 are taken, and 2 already belongs to the second controller. The first must
  // therefore get 1, the second must keep 2 and the third must get 3.
  ASSERT_EQ(Table({"add", "0", "10.0.0.1"}).status, 0);
  ASSERT_EQ(Table({"add", "2", slcsim::AddressText(second.Address())}).status, 0);
  const test_support::ProgramRun run = Table({"discover", "127.0.59.41-127.0.59.60", "--add", "--timeout", "300"});
  EXPECT_EQ(run.status, 0) << run.err;
  // Builds a row with the column widths of the list command: 7 for the number and 16 for the
  // address, each followed by a space.
  auto row = [](int device, std::uint32_t address) {
    char line[64];
    std::snprintf(line, sizeof line, "%-7d %-16s SLC\n", device, slcsim::AddressText(address).c_str());
    return std::string(line);
  };
  const test_support::ProgramRun list = Table({"list"});
  EXPECT_EQ(list.out, "device  address          type\n" + row(0, 0x0A000001) + row(1, first.Address()) +
                          row(2, second.Address()) + row(3, third.Address()));
  // A second run finds nothing new to add.
  const test_support::ProgramRun again = Table({"discover", "127.0.59.41-127.0.59.60", "--add", "--timeout", "300"});
  EXPECT_EQ(again.status, 0);
  EXPECT_NE(again.out.find("every device found is in"), std::string::npos) << again.out;
}

TEST_F(Discover, NobodyThereIsAFinding) {
  const test_support::ProgramRun run = Table({"discover", "127.0.59.81-127.0.59.90", "--timeout", "100"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("no device answered"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace tabletool

namespace tabletool {
namespace {

// A range apart from those of the discover tests, which keeps this simulator out of their scans
// and counters.
constexpr std::uint32_t kUdpFirst = 0x7F003B64;  // 127.0.59.100
constexpr std::uint32_t kUdpLast = 0x7F003B78;   // 127.0.59.120

// Sends one datagram to the simulator's UDP port and returns the answer, empty when none came
// within the wait.
Bytes Exchange(std::uint32_t address, const Bytes& datagram, int waitMs) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kEtherNetIpPort);
  to.sin_addr.s_addr = htonl(address);
  ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  Bytes answer(2048);
  pollfd entry{fd, POLLIN, 0};
  // recv would block without a datagram, so it is called only after poll reports one. Silence
  // gives -1 and ends as an empty result, as does an empty datagram.
  const ssize_t n = ::poll(&entry, 1, waitMs) == 1 ? ::recv(fd, answer.data(), answer.size(), 0) : -1;
  ::close(fd);
  answer.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return answer;
}

TEST(SimulatorOverUdp, AnswersListIdentityAndNothingElse) {
  slcsim::SimulatorOptions options;
  options.identity.productName = "Mixer";
  options.identity.serialNumber = 0xABCDEF01;
  auto plc = slcsim::Simulator::StartOnFreeAddress(kUdpFirst, kUdpLast, options);
  ASSERT_NE(plc, nullptr);

  // A session over UDP means nothing: RegisterSession, a cut request and noise go unanswered.
  Bytes registerSession = ListIdentityRequest();
  // Turns the request into another command with a length that matches the four bytes appended, so
  // the simulator must stay silent because of the command and not because of a wrong size.
  registerSession[0] = 0x65;
  registerSession[2] = 4;
  registerSession.insert(registerSession.end(), {1, 0, 0, 0});
  Bytes cut = ListIdentityRequest();
  cut.pop_back();
  for (const Bytes& datagram : {registerSession, cut, Bytes{0xDE, 0xAD}}) {
    // Silence can be shown only by waiting the full 200 ms. The 5000 ms further down is just an
    // upper limit, since the wait ends when the answer arrives.
    EXPECT_TRUE(Exchange(plc->Address(), datagram, 200).empty());
  }
  EXPECT_EQ(plc->GetCounters().datagramsAnswered, 0u);

  const Bytes answer = Exchange(plc->Address(), ListIdentityRequest(), 5000);
  const std::optional<DeviceIdentity> identity = DecodeListIdentityReply(answer);
  ASSERT_TRUE(identity.has_value()) << answer.size() << " bytes";
  EXPECT_EQ(identity->productName, "Mixer");
  EXPECT_EQ(identity->serialNumber, 0xABCDEF01u);
  EXPECT_EQ(plc->GetCounters().datagramsAnswered, 1u);
  EXPECT_EQ(plc->GetCounters().connectionsAccepted, 0u);
}

}  // namespace
}  // namespace tabletool
