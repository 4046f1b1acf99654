// The simulator against clients that misbehave on purpose, over real loopback sockets: floods of
// messages that need no answer, connections that dribble or sit silent, more clients than it
// serves, and a process out of descriptors. Each test gets controllers of its own in
// 127.0.52.x and 127.0.53.x. Every bound here is on a wait or on resources held, never on speed;
// the figures measured are printed and, when the build names a results folder, written there for
// scripts/reliability-report.sh to gather into docs/RELIABILITY.md.
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/frames.h"
#include "slcsim/slc_simulator.h"
#include "support/loopback_ranges.h"
#include "simulator/test_client.h"

namespace slcsim {
namespace {

using namespace std::chrono_literals;
using test_support::Bytes;
using test_support::ReadN7;
using test::TestClient;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kFirst = test_support::kHostileClientsRange.first;
constexpr std::uint32_t kLast = test_support::kHostileClientsRange.last;
// The descriptor-limit starts listen on many addresses at once.
constexpr std::uint32_t kRangeFirst = test_support::kDescriptorLimitRange.first;
constexpr int kWaitMs = 5000;
// Each flooder may hold one message of input and 256 KiB of unread replies; the rest is for
// thread stacks and the allocator's own slack.
constexpr std::size_t kMemoryBound = 32u << 20;
#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer keeps freed blocks (every reply written) in quarantine, up to 256 MB.
constexpr std::size_t kAllocatorHeld = 256u << 20;
#else
constexpr std::size_t kAllocatorHeld = 0;
#endif
constexpr int kQuietMs = 300;

std::unique_ptr<Simulator> StartSimulator(SimulatorOptions options) {
  // Nothing may grow with the traffic but what the simulator itself holds.
  return Simulator::StartOnFreeAddress(kFirst, kLast, std::move(options));
}

// One row of the published table of figures: what was done, what was measured, what the test
// holds it to.
void PublishFigure(const std::string& key, const std::string& situation,
                   const std::string& measured, const std::string& bound) {
  const std::string row = "| " + situation + " | " + measured + " | " + bound + " |";
  std::printf("[ figures  ] %s\n", row.c_str());
#ifdef SLCSIM_FIGURES_DIR
  std::ofstream(std::string(SLCSIM_FIGURES_DIR) + "/" + key + ".md") << row << "\n";
#else
  (void)key;
#endif
}

std::string Format(const char* format, auto... values) {
  char text[256];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

std::size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  std::size_t resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Sends copies of one message as fast as the connection takes them, without reading, on a
// thread of its own until stopped.
class Flooder {
 public:
  Flooder(std::uint32_t address, std::uint16_t port, const Bytes& message) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = htonl(address);
    connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0;
    // A send blocked on a full connection must still notice the stop.
    timeval timeout{0, 100 * 1000};
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    while (buffer_.size() < 64 * 1024) buffer_.insert(buffer_.end(), message.begin(), message.end());
    thread_ = std::thread([this] { Run(); });
  }
  ~Flooder() {
    stop_ = true;
    thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  bool Connected() const { return connected_; }
  std::uint64_t BytesSent() const { return sent_; }

 private:
  void Run() {
    while (connected_ && !stop_) {
      const ssize_t n = ::send(fd_, buffer_.data(), buffer_.size(), MSG_NOSIGNAL);
      if (n > 0) sent_ += static_cast<std::uint64_t>(n);
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return;
    }
  }

  int fd_ = -1;
  bool connected_ = false;
  Bytes buffer_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> sent_{0};
  std::thread thread_;
};

struct FloodCase {
  const char* key;
  const char* name;
  Bytes message;
};

void PrintTo(const FloodCase& c, std::ostream* out) { *out << c.name; }

class FloodTest : public ::testing::TestWithParam<FloodCase> {};

// Streams of messages that need no reply once used to be read without end before any was
// parsed: memory grew by the gigabyte and every other client waited. Now a well-behaved client
// keeps getting every answer while two flooders stream, and memory stays put.
TEST_P(FloodTest, AWellBehavedClientIsServedAndMemoryStaysBounded) {
  auto simulator = StartSimulator({});
  ASSERT_NE(simulator, nullptr);
  TestClient poller;
  ASSERT_TRUE(poller.Connect(simulator->Address(), simulator->Port()));
  auto handle = poller.Register(kWaitMs);
  ASSERT_TRUE(handle);

  // Latency of the same requests with nobody else around, for the figures.
  auto timedRead = [&](std::uint16_t tns) -> std::optional<double> {
    const auto start = Clock::now();
    if (!poller.Send(ReadN7(*handle, 0, tns))) return std::nullopt;
    // A bound far above any normal answer, so that only a starved client fails.
    auto reply = poller.ReceiveMessage(2000);
    if (!reply) return std::nullopt;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  };
  std::vector<double> quiet;
  for (std::uint16_t tns = 1; tns <= 50; ++tns) {
    auto ms = timedRead(tns);
    ASSERT_TRUE(ms) << "no answer before the flood";
    quiet.push_back(*ms);
  }

  const std::size_t residentBefore = ResidentBytes();
  std::size_t residentPeak = residentBefore;
  std::vector<double> flooded;
  std::uint64_t floodBytes = 0;
  {
    Flooder one(simulator->Address(), simulator->Port(), GetParam().message);
    Flooder two(simulator->Address(), simulator->Port(), GetParam().message);
    ASSERT_TRUE(one.Connected() && two.Connected());
    const auto end = Clock::now() + 3s;
    for (std::uint16_t tns = 100; Clock::now() < end; ++tns) {
      auto ms = timedRead(tns);
      ASSERT_TRUE(ms) << "request " << tns << " went unanswered during the flood";
      flooded.push_back(*ms);
      residentPeak = std::max(residentPeak, ResidentBytes());
      std::this_thread::sleep_for(10ms);
    }
    floodBytes = one.BytesSent() + two.BytesSent();
  }
  // The flooders' input was taken in fair shares, and the controller is still whole.
  EXPECT_GT(floodBytes, 1u << 20) << "the flood never got going";
  EXPECT_TRUE(timedRead(9999));

  const std::size_t grown = residentPeak > residentBefore ? residentPeak - residentBefore : 0;
  EXPECT_LT(grown, kMemoryBound + kAllocatorHeld) << "resident memory grew by " << grown << " bytes";

  std::sort(quiet.begin(), quiet.end());
  std::sort(flooded.begin(), flooded.end());
  PublishFigure(std::string("flood-") + GetParam().key,
                Format("two clients stream %s, unread, for 3 s (%.0f MB sent)", GetParam().name,
                       static_cast<double>(floodBytes) / 1e6),
                Format("resident memory +%.1f MB; a third client's read: median %.2f ms, worst "
                       "%.2f ms over %zu reads (alone: %.2f ms, %.2f ms)",
                       static_cast<double>(grown) / 1e6, flooded[flooded.size() / 2],
                       flooded.back(), flooded.size(), quiet[quiet.size() / 2], quiet.back()),
                "memory +32 MB at most; every read answered within 2 s");
}

INSTANTIATE_TEST_SUITE_P(
    NoReplyStreams, FloodTest,
    ::testing::Values(
        FloodCase{"1_empty_nops", "empty NOPs", test_support::Encapsulation(0x0000, 0, {})},
        FloodCase{"2_nops_of_1000_bytes", "NOPs of 1000 bytes",
                  test_support::Encapsulation(0x0000, 0, Bytes(1000))},
        // Answered with 0x0065, but the flooder never reads the answers.
        FloodCase{"3_overlong", "NOPs of 4000 bytes, over --max-message",
                  test_support::Encapsulation(0x0000, 0, Bytes(4000))}),
    [](const auto& info) { return std::string(info.param.key).substr(2); });

class TimeoutTest : public ::testing::Test {
 protected:
  void Start(std::chrono::milliseconds idle, std::chrono::milliseconds message) {
    SimulatorOptions options;
    options.idleTimeout = idle;
    options.messageTimeout = message;
    simulator_ = StartSimulator(options);
    ASSERT_NE(simulator_, nullptr);
  }
  std::unique_ptr<TestClient> Connected() {
    auto client = std::make_unique<TestClient>();
    EXPECT_TRUE(client->Connect(simulator_->Address(), simulator_->Port()));
    return client;
  }
  std::unique_ptr<Simulator> simulator_;
};

TEST_F(TimeoutTest, ASilentConnectionIsClosedAfterTheIdleTimeout) {
  Start(400ms, 10s);
  auto silent = Connected();
  EXPECT_TRUE(silent->WaitClosed(kWaitMs));
  EXPECT_TRUE(simulator_->WaitFor([](const Counters& c) { return c.connectionsTimedOut == 1; },
                                  kWaitMs));
  // The controller still takes new clients.
  auto next = Connected();
  EXPECT_TRUE(next->Register());
}

TEST_F(TimeoutTest, ZeroKeepsASilentConnectionOpen) {
  Start(0ms, 0ms);
  auto silent = Connected();
  auto dribbler = Connected();
  ASSERT_TRUE(dribbler->Send({0x65, 0x00}));
  EXPECT_FALSE(silent->Readable(3 * kQuietMs));
  EXPECT_FALSE(dribbler->Readable(0));
  EXPECT_EQ(simulator_->GetCounters().connectionsOpen, 2u);
}

// One byte a second kept a connection for ever; the message time-out runs from the message's
// first byte, however often more bytes come.
TEST_F(TimeoutTest, AMessageDribbledByteByByteIsClosedAfterTheMessageTimeout) {
  Start(10s, 500ms);
  auto dribbler = Connected();
  const Bytes request = test_support::RegisterSession();
  bool closed = false;
  for (std::size_t i = 0; i < request.size() - 1 && !closed; ++i) {
    dribbler->Send({request[i]});
    closed = dribbler->WaitClosed(50);
  }
  if (!closed) closed = dribbler->WaitClosed(kWaitMs);
  // The dribbler was never silent for the idle time-out: only the message time-out can close it.
  EXPECT_TRUE(closed);
  EXPECT_EQ(simulator_->GetCounters().connectionsTimedOut, 1u);
}

// The time-outs must not touch a client that behaves: requests in pieces with pauses between
// them, each message finished within the message time-out, over several of its lengths.
TEST_F(TimeoutTest, AClientThatKeepsTalkingIsNeverClosed) {
  Start(1500ms, 1000ms);
  auto client = Connected();
  auto handle = client->Register();
  ASSERT_TRUE(handle);
  for (std::uint16_t tns = 1; tns <= 8; ++tns) {
    const Bytes request = ReadN7(*handle, 0, tns);
    const auto half = request.begin() + static_cast<std::ptrdiff_t>(request.size() / 2);
    ASSERT_TRUE(client->Send(Bytes(request.begin(), half)));
    std::this_thread::sleep_for(150ms);
    ASSERT_TRUE(client->Send(Bytes(half, request.end())));
    ASSERT_TRUE(client->ReceiveMessage(kWaitMs)) << "request " << tns;
    std::this_thread::sleep_for(150ms);
  }
  EXPECT_EQ(simulator_->GetCounters().connectionsTimedOut, 0u);
}

// A reply held back longer than the idle time-out is the controller's silence, not the client's.
TEST_F(TimeoutTest, AWaitForADelayedReplyIsNotIdleness) {
  Start(300ms, 300ms);
  Faults faults;
  faults.replyDelayMs = 1000;
  simulator_->SetFaults(faults);
  auto client = Connected();
  EXPECT_TRUE(client->Register(kWaitMs));
  EXPECT_EQ(simulator_->GetCounters().connectionsTimedOut, 0u);
}

// 256 silent clients used to lock every later client out for ever.
TEST(ConnectionLimitTest, ANewClientClosesTheConnectionSilentTheLongest) {
  SimulatorOptions options;
  options.maxConnections = 8;
  auto simulator = StartSimulator(options);
  ASSERT_NE(simulator, nullptr);
  std::vector<std::unique_ptr<TestClient>> sitting;
  for (int i = 0; i < 8; ++i) {
    sitting.push_back(std::make_unique<TestClient>());
    ASSERT_TRUE(sitting.back()->Connect(simulator->Address(), simulator->Port()));
  }
  ASSERT_TRUE(simulator->WaitFor([](const Counters& c) { return c.connectionsOpen == 8; }, kWaitMs));
  // All but the fourth speak up afterwards, which leaves the fourth silent the longest.
  std::this_thread::sleep_for(20ms);
  for (std::size_t i = 0; i < sitting.size(); ++i) {
    if (i == 3) continue;
    ASSERT_TRUE(sitting[i]->Send(test_support::ListIdentity()));
    ASSERT_TRUE(sitting[i]->ReceiveMessage(kWaitMs));
  }

  TestClient newcomer;
  ASSERT_TRUE(newcomer.Connect(simulator->Address(), simulator->Port()));
  EXPECT_TRUE(newcomer.Register(kWaitMs)) << "the newcomer was locked out";
  EXPECT_TRUE(sitting[3]->WaitClosed(kWaitMs));
  for (std::size_t i = 0; i < sitting.size(); ++i) {
    if (i != 3) {
      EXPECT_FALSE(sitting[i]->Readable(0)) << "client " << i;
    }
  }
  const Counters counters = simulator->GetCounters();
  EXPECT_EQ(counters.connectionsEvicted, 1u);
  EXPECT_EQ(counters.connectionsOpen, 8u);
}

TEST(ConnectionLimitTest, WithNoRoomAtAllEveryClientIsClosed) {
  SimulatorOptions options;
  options.maxConnections = 0;
  auto simulator = StartSimulator(options);
  ASSERT_NE(simulator, nullptr);
  TestClient client;
  ASSERT_TRUE(client.Connect(simulator->Address(), simulator->Port()));
  EXPECT_TRUE(client.WaitClosed(kWaitMs));
}

// Runs body in a child process and returns its exit status (or -1 when it did not exit). The
// child may change process-wide limits without touching the other tests.
template <typename Body>
int InChild(Body body) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child is another process: ending here keeps it out of the parent's test run.
    ::_exit(body());
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

void SetDescriptorLimit(rlim_t soft, rlim_t hard) {
  rlimit limit{soft, hard};
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(90);
}

struct StartCase {
  const char* name;
  rlim_t soft;
  rlim_t hard;
  std::uint32_t addresses;
  bool starts;
};

void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

class DescriptorLimitStartTest : public ::testing::TestWithParam<StartCase> {};

// A listen range that cannot fit in the descriptor limit is refused at start-up with the limit
// named, rather than failing later client by client; the soft limit is first raised as far as
// the hard limit lets it.
TEST_P(DescriptorLimitStartTest, StartsOnlyWhenTheRangeFits) {
  const StartCase c = GetParam();
  const int status = InChild([&] {
    SetDescriptorLimit(c.soft, c.hard);
    SimulatorOptions options;
    options.port = 0;
    AppendAddressRange(options.listenAddresses, kRangeFirst, kRangeFirst + c.addresses - 1);
    Simulator simulator(options);
    const bool started = simulator.Start();
    if (started != c.starts) return 1;
    const std::string limit = "limit of " + std::to_string(c.hard) + " open descriptors";
    if (!started && simulator.LastError().find(limit) == std::string::npos) return 2;
    return 0;
  });
  EXPECT_EQ(status, 0) << "1: started when it should not have, or the reverse; 2: the error "
                          "does not name the limit";
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, DescriptorLimitStartTest,
    // Each address takes two descriptors: its TCP listener and its UDP socket.
    ::testing::Values(StartCase{"fits", 64, 64, 25, true},
                      StartCase{"too_many_for_the_hard_limit", 64, 64, 60, false},
                      StartCase{"fits_once_raised", 64, 256, 100, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Out of descriptors, a listener stays readable: the loop used to spin at full CPU until clients
// left. In a child with a descriptor limit of 40, clients keep connecting for two seconds while
// every descriptor is taken; the simulator must stay nearly idle, say so once, and serve again
// once clients leave.
TEST(DescriptorLimitTest, OutOfDescriptorsTheLoopRestsAndServiceResumes) {
  int report[2];
  int go[2];
  ASSERT_EQ(::pipe(report), 0);
  ASSERT_EQ(::pipe(go), 0);
  struct Report {
    std::uint16_t port;
    std::uint32_t address;
    double cpuSeconds;
    int outOfDescriptorNotices;
    int resumedNotices;
  };
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(report[0]);
    ::close(go[1]);
    // Leave the child only what it needs, so that the limit is what decides.
    for (int fd = 3; fd < 1024; ++fd) {
      if (fd != report[1] && fd != go[0]) ::close(fd);
    }
    SetDescriptorLimit(40, 40);
    std::mutex noticesMutex;
    int outOfDescriptors = 0;
    int resumed = 0;
    SimulatorOptions options;
    options.noticeSink = [&](std::string_view line) {
      std::lock_guard<std::mutex> lock(noticesMutex);
      if (line.find("out of descriptors") != std::string_view::npos) ++outOfDescriptors;
      if (line.find("accepting connections again") != std::string_view::npos) ++resumed;
    };
    auto simulator = StartSimulator(options);
    if (!simulator) ::_exit(91);
    Report r{simulator->Port(), simulator->Address(), 0, 0, 0};
    double cpuAtStart = 0;
    auto cpu = [] {
      rusage usage{};
      ::getrusage(RUSAGE_SELF, &usage);
      return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
             static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    if (::write(report[1], &r, sizeof r) != sizeof r) ::_exit(92);
    char command = 0;
    // 's': start the measurement; 'e': end it and report; 'q': quit.
    while (::read(go[0], &command, 1) == 1 && command != 'q') {
      if (command == 's') cpuAtStart = cpu();
      if (command == 'e') {
        r.cpuSeconds = cpu() - cpuAtStart;
        std::lock_guard<std::mutex> lock(noticesMutex);
        r.outOfDescriptorNotices = outOfDescriptors;
        r.resumedNotices = resumed;
        if (::write(report[1], &r, sizeof r) != sizeof r) ::_exit(93);
      }
    }
    simulator->Stop();
    ::_exit(0);
  }
  ::close(report[1]);
  ::close(go[0]);
  auto command = [&](char c) { ASSERT_EQ(::write(go[1], &c, 1), 1); };
  Report r{};
  ASSERT_EQ(::read(report[0], &r, sizeof r), static_cast<ssize_t>(sizeof r));

  // Far more clients than the child has descriptors for; the kernel completes their connects
  // and queues them for accept.
  std::vector<std::unique_ptr<TestClient>> held;
  for (int i = 0; i < 60; ++i) {
    held.push_back(std::make_unique<TestClient>());
    ASSERT_TRUE(held.back()->Connect(r.address, r.port));
  }
  std::this_thread::sleep_for(200ms);
  command('s');
  const auto start = Clock::now();
  const auto end = start + 2s;
  while (Clock::now() < end) {
    // Without waiting: once the listen queue is full too, a blocking connect would wait for
    // the kernel's retries.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(r.port);
    peer.sin_addr.s_addr = htonl(r.address);
    ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
    std::this_thread::sleep_for(20ms);
    ::close(fd);
  }
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  command('e');
  Report during{};
  ASSERT_EQ(::read(report[0], &during, sizeof during), static_cast<ssize_t>(sizeof during));

  // Room again: a client gets served, whether it waited in the queue or comes now.
  held.clear();
  TestClient after;
  ASSERT_TRUE(after.Connect(r.address, r.port));
  EXPECT_TRUE(after.Register(kWaitMs)) << "no service after clients left";
  command('e');
  Report resumed{};
  ASSERT_EQ(::read(report[0], &resumed, sizeof resumed), static_cast<ssize_t>(sizeof resumed));
  command('q');
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  ::close(report[0]);
  ::close(go[1]);

  // A spinning loop would use the whole wall time; a resting one next to nothing.
  EXPECT_LT(during.cpuSeconds, 0.25 * wall) << during.cpuSeconds << " s of CPU in " << wall << " s";
  EXPECT_EQ(during.outOfDescriptorNotices, 1);
  EXPECT_EQ(resumed.resumedNotices, 1);
  PublishFigure("out-of-descriptors",
                "descriptor limit 40, 60 clients holding connections, a new connect every 20 ms "
                "for 2 s",
                Format("%.3f s of CPU in %.2f s (%.1f %%); one notice; served again once clients "
                       "left", during.cpuSeconds, wall, 100 * during.cpuSeconds / wall),
                "CPU below 25 % of the time");
}

}  // namespace
}  // namespace slcsim
