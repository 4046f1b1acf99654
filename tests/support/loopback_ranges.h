// Which loopback addresses each test suite owns. Every controller a suite starts, and every
// address it holds refused or silent, lies in its own range, so that all suites run side by side
// in one ctest -j run without taking each other's addresses. A new suite takes a free range here
// and nowhere else. Host byte order.
#pragma once

#include <cstdint>

namespace test_support {

struct LoopbackRange {
  std::uint32_t first;
  std::uint32_t last;
};

constexpr std::uint32_t Loopback(std::uint8_t third, std::uint8_t fourth) {
  return 0x7F000000u | static_cast<std::uint32_t>(third) << 8 | fourth;
}

// Session and framing against the scripted peer (tests/transport).
inline constexpr LoopbackRange kTransportRange = {Loopback(10, 1), Loopback(10, 254)};
// The simulator's own tests and its program (tests/simulator).
inline constexpr LoopbackRange kSimulatorRange = {Loopback(11, 1), Loopback(11, 254)};
inline constexpr std::uint32_t kSimulatorProgramAddress = Loopback(11, 255);
// The driver from end to end through the test host (tests/e2e); nothing listens at the
// unreachable address.
inline constexpr LoopbackRange kEndToEndRange = {Loopback(12, 1), Loopback(12, 199)};
inline constexpr std::uint32_t kEndToEndUnreachable = Loopback(12, 250);
// The command-line host (tests/poll).
inline constexpr LoopbackRange kPollRange = {Loopback(13, 1), Loopback(13, 199)};
inline constexpr std::uint32_t kPollNobodyListens = Loopback(13, 250);
// The link and the registry against the simulator (tests/link).
inline constexpr LoopbackRange kLinkRange = {Loopback(14, 1), Loopback(14, 199)};
inline constexpr std::uint32_t kLinkNobodyListens = Loopback(14, 251);
// The link's allocation counts (tests/link): one controller, and a mix of many.
inline constexpr LoopbackRange kAllocationRange = {Loopback(15, 1), Loopback(15, 99)};
inline constexpr LoopbackRange kAllocationMixRange = {Loopback(15, 101), Loopback(15, 164)};
// The fault matrix and the security review (tests/reliability): live controllers; addresses
// held refused, silent, or free for a restart; the 256-device fleet; the short soak.
inline constexpr LoopbackRange kReliabilityLiveRange = {Loopback(20, 1), Loopback(20, 199)};
inline constexpr LoopbackRange kMatrixRefusingRange = {Loopback(21, 1), Loopback(21, 63)};
inline constexpr LoopbackRange kMatrixSilentRange = {Loopback(21, 64), Loopback(21, 127)};
inline constexpr LoopbackRange kMatrixRestartRange = {Loopback(21, 128), Loopback(21, 191)};
inline constexpr std::uint32_t kMatrixFleetBase = Loopback(22, 0);  // to 127.0.22.255
inline constexpr std::uint32_t kSoakFirst = Loopback(23, 1);        // 127.0.23.x
// The fuzz corpus writer (fuzz/corpus_from_exchanges.cc), run by hand.
inline constexpr LoopbackRange kFuzzCorpusRange = {Loopback(20, 200), Loopback(20, 254)};
// The benchmarks (bench/): 127.0.30.1 to 127.0.31.254.
inline constexpr LoopbackRange kBenchRange = {Loopback(30, 1), Loopback(31, 254)};
// The Windows build under Wine (tests/windows).
inline constexpr LoopbackRange kWindowsRange = {Loopback(40, 1), Loopback(40, 254)};
inline constexpr std::uint32_t kWindowsSilent = Loopback(40, 255);

// The release's checks, shell scripts that take these as arguments: the C example host
// (127.0.60.1-20) and the Windows command-line tools (127.0.60.100-140) from tests/release, and
// the packages as installed (127.0.61.x, scripts/test-packages.sh).
inline constexpr LoopbackRange kReleaseRange = {Loopback(60, 1), Loopback(60, 254)};
inline constexpr LoopbackRange kPackagesRange = {Loopback(61, 1), Loopback(61, 254)};

// Faults that plants show and our own controller never did (tests/e2e).
inline constexpr LoopbackRange kFieldFaultsRange = {Loopback(50, 1), Loopback(50, 254)};

// The simulator against hostile and careless clients (tests/simulator): controllers, the
// program with its time-outs, and the many-address starts under a descriptor limit.
inline constexpr LoopbackRange kHostileClientsRange = {Loopback(52, 1), Loopback(52, 254)};
inline constexpr std::uint32_t kHostileClientsProgramAddress = Loopback(52, 255);
inline constexpr LoopbackRange kDescriptorLimitRange = {Loopback(53, 1), Loopback(53, 254)};

// The driver's trace (tests/e2e): controllers, a refusing address, and silent ones.
inline constexpr LoopbackRange kTraceRange = {Loopback(54, 1), Loopback(54, 199)};
inline constexpr std::uint32_t kTraceNobodyListens = Loopback(54, 250);
inline constexpr LoopbackRange kTraceSilentRange = {Loopback(55, 1), Loopback(55, 100)};
// The driver's trace under Wine, through the debugger output (tests/windows).
inline constexpr LoopbackRange kWindowsTraceRange = {Loopback(55, 200), Loopback(55, 240)};
inline constexpr std::uint32_t kWindowsTraceNobodyListens = Loopback(55, 254);
// The driver's reasons as the command-line host shows them (tests/poll).
inline constexpr LoopbackRange kPollReasonsRange = {Loopback(55, 101), Loopback(55, 199)};
inline constexpr std::uint32_t kPollReasonsNobodyListens = Loopback(55, 250);
// The command-line host for scripts, and polling many devices at once (tests/poll).
inline constexpr LoopbackRange kPollScriptingRange = {Loopback(56, 1), Loopback(56, 199)};
inline constexpr std::uint32_t kPollScriptingNobodyListens = Loopback(56, 250);
inline constexpr LoopbackRange kPollParallelRange = {Loopback(57, 1), Loopback(57, 199)};

// Discovery of controllers by quintrel-table (tests/table): 127.0.59.x, named in the commands.

// Taken by the suites now being written, one pair of blocks (or more) each:
//   127.0.50.x-127.0.51.x   driver transport, link and table loading (127.0.50.x above)
//   127.0.54.x-127.0.55.x   driver trace and status texts
//   127.0.56.x-127.0.59.x   quintrel-poll, quintrel-table and discovery
//   127.0.60.x-127.0.61.x   packaging and installation
//   127.0.62.x-127.0.63.x   session reception and the benchmarks
// Free: 127.0.16.x-127.0.19.x, 127.0.24.x-127.0.29.x, 127.0.32.x-127.0.39.x,
// 127.0.41.x-127.0.49.x, 127.0.64.x and above.

}  // namespace test_support
