// End-to-end benchmark on loopback: the driver, loaded by path as a host loads it, against a
// floor client that sends the same bytes with nothing but blocking calls, and against the same
// floor making the system calls a driver must make (readiness poll, bounded waits). The
// simulated controllers run in a child process, apart from the host as a real controller is.
// Writes every figure as a CSV row (section,name,devices,metric,value) for a script to
// tabulate and plot.
//
//   quintrel_loopback_bench [--quick] [--csv FILE] [--library PATH] [--duration-ms N]
//                           [--rounds N] [--max-rounds N] [--devices 1,4,16,64,256]
//                           [--sim-instances N] [--nodepccc DIR [--nodepccc-script FILE]]
//                           [--placement separate|shared|free]
//       rounds: 20 first, then batches of 10 while a ratio's quartiles lie more than 0.04
//       apart, up to --max-rounds (six times --rounds unless told). --nodepccc: the folder
//       where npm installed nodepccc; it then reads N7:0 in the same rounds as the floor.
//       --placement, where the processes run (cpu_placement.h): separate (the default) pins
//       the host thread, and the nodepccc peer it spawns, to one CPU (the last allowed) and
//       the simulators to all the other allowed CPUs, so that every answer crosses to another
//       processor as a real controller's does; with fewer than two CPUs allowed it runs
//       unpinned and says so. shared puts host and simulators on that one CPU; free sets no
//       masks and leaves it to the scheduler. Under every placement a second comparison, the
//       one-device-shared-core rows, runs floor, A, B and driver against a controller of its
//       own that shares the host's CPU.
//   quintrel_loopback_bench --verify [--library PATH]
//       checks that driver and floor put the same bytes on the wire and read the same values
//   quintrel_loopback_bench --serve [--devices N] [--serve-seconds N]
//       serves N simulated controllers (1 unless told) on free bench addresses, each printed
//       as "address A.B.C.D", so an instruction counter can run the client side in a process
//       of its own
//   quintrel_loopback_bench --count-instructions driver|floor --address A.B.C.D[,A.B.C.D...]
//                           --transactions N [--kind NAME]
//       the client side alone, for a run under callgrind: N transactions on every address,
//       with several addresses as a host polls them together (all requests, then all replies)
//   quintrel_loopback_bench --serve-farm N --sim-instances K
//       the child that serves N addresses until its standard input closes
//
// Every mode that starts simulators takes --addresses FIRST-LAST, the loopback range they may
// bind (127.0.30.1-127.0.31.254 unless told), so that runs side by side need not collide.
#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "allocation_counter.h"
#include "bytes/byte_order.h"
#include "cpu_placement.h"
#include "host_loader/driver_library.h"
#include "host_files.h"
#include "peer_process.h"
#include "platform/executable_path.h"
#include "floor_client.h"
#include "simulator_farm.h"
#include "simulator_process.h"
#include "link/slc_reply.h"
#include "link/slc_request.h"
#include "slcsim/slc_simulator.h"
#include "transaction_kind.h"

#ifndef QUINTREL_LIBRARY_PATH
#define QUINTREL_LIBRARY_PATH "libquintrel.so"
#endif
#ifndef QUINTREL_NODEPCCC_SCRIPT
#define QUINTREL_NODEPCCC_SCRIPT "nodepccc_reads.js"
#endif

namespace quintrel::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kPort = slcsim::kDefaultPort;

struct Options {
  bool quick = false;
  bool verify = false;
  bool serve = false;
  std::size_t serveFarmDevices = 0;
  int serveSeconds = 600;
  std::string countInstructions;  // "driver" or "floor"
  std::string address;
  long transactions = 1000;
  std::string kind = "read-integer";
  std::string csvPath;
  std::string libraryPath = QUINTREL_LIBRARY_PATH;
  // One slice of one client; floor and driver alternate slice by slice.
  int durationMs = 100;
  int rounds = 20;
  std::vector<std::size_t> devices = {1, 4, 16, 64, 256};
  std::size_t simInstances = 0;  // 0: chosen from the core count
  std::string addressesText = "127.0.30.1-127.0.31.254";
  AddressRange addresses;
  // Rounds first taken, and the most taken while the ratios' quartiles lie far apart.
  int maxRounds = 120;
  // Where npm installed nodepccc (the folder holding node_modules); empty: no peer.
  std::string nodepcccDir;
  std::string nodepcccScript = QUINTREL_NODEPCCC_SCRIPT;
  Placement placement = Placement::kSeparate;
};

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "quintrel_loopback_bench: %s\n", message.c_str());
  std::exit(1);
}


std::uint32_t ParseAddress(const std::string& text) {
  in_addr address{};
  if (::inet_pton(AF_INET, text.c_str(), &address) != 1) Fail("not an IPv4 address: " + text);
  return ntohl(address.s_addr);
}

// FIRST-LAST, two dotted addresses on loopback.
AddressRange ParseAddressRange(const std::string& text) {
  const std::size_t dash = text.find('-');
  if (dash == std::string::npos) Fail("--addresses takes FIRST-LAST, not " + text);
  AddressRange range{ParseAddress(text.substr(0, dash)), ParseAddress(text.substr(dash + 1))};
  // Traffic this benchmark makes stays on the machine.
  if ((range.first >> 24) != 127 || (range.last >> 24) != 127 || range.first > range.last) {
    Fail("--addresses must be an ascending range within 127.0.0.0/8: " + text);
  }
  return range;
}

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  std::stringstream stream(text);
  std::string item;
  while (std::getline(stream, item, ',')) items.push_back(item);
  return items;
}

std::vector<std::size_t> ParseList(const std::string& text) {
  std::vector<std::size_t> values;
  for (const std::string& item : SplitList(text)) values.push_back(std::stoul(item));
  return values;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  bool durationGiven = false;
  bool roundsGiven = false;
  bool devicesGiven = false;
  bool maxRoundsGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Fail("missing value after " + arg);
      return argv[++i];
    };
    if (arg == "--quick") {
      options.quick = true;
    } else if (arg == "--verify") {
      options.verify = true;
    } else if (arg == "--serve") {
      options.serve = true;
    } else if (arg == "--serve-farm") {
      options.serveFarmDevices = std::stoul(value());
    } else if (arg == "--serve-seconds") {
      options.serveSeconds = std::stoi(value());
    } else if (arg == "--count-instructions") {
      options.countInstructions = value();
    } else if (arg == "--address") {
      options.address = value();
    } else if (arg == "--transactions") {
      options.transactions = std::stol(value());
    } else if (arg == "--kind") {
      options.kind = value();
    } else if (arg == "--csv") {
      options.csvPath = value();
    } else if (arg == "--library") {
      options.libraryPath = value();
    } else if (arg == "--duration-ms") {
      options.durationMs = std::stoi(value());
      durationGiven = true;
    } else if (arg == "--rounds") {
      options.rounds = std::stoi(value());
      roundsGiven = true;
    } else if (arg == "--devices") {
      options.devices = ParseList(value());
      devicesGiven = true;
    } else if (arg == "--sim-instances") {
      options.simInstances = std::stoul(value());
    } else if (arg == "--addresses") {
      options.addressesText = value();
    } else if (arg == "--max-rounds") {
      options.maxRounds = std::stoi(value());
      maxRoundsGiven = true;
    } else if (arg == "--nodepccc") {
      options.nodepcccDir = value();
    } else if (arg == "--nodepccc-script") {
      options.nodepcccScript = value();
    } else if (arg == "--placement") {
      const std::string text = value();
      const std::optional<Placement> placement = ParsePlacement(text);
      if (!placement) Fail("--placement takes separate, shared or free, not " + text);
      options.placement = *placement;
    } else {
      Fail("unknown argument " + arg);
    }
  }
  if (options.quick) {
    // Enough to show every part runs and answers correctly, not to measure anything.
    if (!durationGiven) options.durationMs = 20;
    if (!roundsGiven) options.rounds = 2;
    if (!devicesGiven) options.devices = {1, 4};
  }
  if (!maxRoundsGiven) options.maxRounds = options.quick ? options.rounds : 6 * options.rounds;
  if (options.serve && !devicesGiven) options.devices = {1};
  for (std::size_t n : options.devices) {
    if (n == 0 || n > 256) Fail("device counts must lie between 1 and 256");
  }
  if (options.rounds < 1) Fail("--rounds must be at least 1");
  if (options.maxRounds < options.rounds) Fail("--max-rounds must be at least --rounds");
  options.addresses = ParseAddressRange(options.addressesText);
  return options;
}

std::string FormatAddress(std::uint32_t address) {
  char text[INET_ADDRSTRLEN] = {};
  in_addr raw{htonl(address)};
  ::inet_ntop(AF_INET, &raw, text, sizeof text);
  return text;
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  char pair[4];
  for (std::uint8_t byte : bytes) {
    std::snprintf(pair, sizeof pair, "%02X ", byte);
    text += pair;
  }
  return text.empty() ? "(none)" : text;
}

// ---- results -------------------------------------------------------------------------------

class Results {
 public:
  void Add(const std::string& section, const std::string& name, std::size_t devices,
           const std::string& metric, double value) {
    char number[64];
    std::snprintf(number, sizeof number, "%.6g", value);
    rows_.push_back(section + "," + name + "," + std::to_string(devices) + "," + metric + "," +
                    number);
    std::printf("%-22s %-14s %4zu  %-22s %s\n", section.c_str(), name.c_str(), devices,
                metric.c_str(), number);
    std::fflush(stdout);
  }
  void Write(const std::string& path) const {
    if (path.empty()) return;
    std::ofstream out(path);
    out << "section,name,devices,metric,value\n";
    for (const std::string& row : rows_) out << row << "\n";
    if (!out) Fail("cannot write " + path);
  }

 private:
  std::vector<std::string> rows_;
};

struct Sample {
  double seconds = 0;
  std::uint64_t transactions = 0;
  double Rate() const { return seconds > 0 ? transactions / seconds : 0; }
};

double Percentile(std::vector<std::uint32_t>& values, double fraction) {
  if (values.empty()) return 0;
  const std::size_t index =
      std::min(values.size() - 1, static_cast<std::size_t>(fraction * (values.size() - 1) + 0.5));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index),
                   values.end());
  return values[index];
}

// The q-quantile (0 to 1) by linear interpolation between the nearest ranks; q = 0.5 is the
// median.
double Quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const double position = q * static_cast<double>(values.size() - 1);
  const std::size_t below = static_cast<std::size_t>(position);
  const std::size_t above = std::min(below + 1, values.size() - 1);
  return values[below] + (position - static_cast<double>(below)) * (values[above] - values[below]);
}

double Median(const std::vector<double>& values) { return Quantile(values, 0.5); }

double Spread(const std::vector<double>& values) {
  return Quantile(values, 0.75) - Quantile(values, 0.25);
}

double ThreadCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// ---- the clients ---------------------------------------------------------------------------

// The driver as a host sees it: started once, then Set_yyy / Get_yyy per device.
class DriverHost {
 public:
  void Start(const std::string& libraryPath,
             const std::map<std::uint8_t, std::uint32_t>& devices) {
    if (!WriteHostFiles(ProgramDirectory(), devices)) {
      Fail("cannot write the device table beside the program in " + ProgramDirectory());
    }
    if (!library_.Load(libraryPath)) Fail("cannot load " + libraryPath + ": " + library_.error());
    int mediaNumber = 0;
    char name[8] = {};
    int a = 0;
    int b = 0;
    int c = 0;
    if (library_.entryPoints().open(mediaNumber, name, a, b, c) != 0) Fail("Open_yyy failed");
    open_ = true;
  }
  ~DriverHost() {
    if (open_) library_.entryPoints().close();
  }
  // Close_yyy, a new device table, Open_yyy: every link ends and is made again on its device's
  // next use, to the address the new table gives it.
  void Restart(const std::map<std::uint8_t, std::uint32_t>& devices) {
    library_.entryPoints().close();
    open_ = false;
    if (!WriteHostFiles(ProgramDirectory(), devices)) {
      Fail("cannot write the device table beside the program in " + ProgramDirectory());
    }
    Reopen();
    open_ = true;
  }
  // Open_yyy once more, as a host may; the driver reads its trace setting then.
  void Reopen() {
    int mediaNumber = 0;
    char name[8] = {};
    int a = 0;
    int b = 0;
    int c = 0;
    if (library_.entryPoints().open(mediaNumber, name, a, b, c) != 0) Fail("Open_yyy failed");
  }

  bool Request(std::uint8_t device, const TransactionKind& kind, RSDATA* records) {
    IA channel = ChannelFor(kind, device);
    PrepareRecords(kind, records);
    int sent = 0;
    int sentToo = 0;
    return library_.entryPoints().set(channel, sent, sentToo, records, nullptr) == 0 && sent == 1;
  }
  bool Collect(std::uint8_t device, const TransactionKind& kind, RSDATA* records) {
    IA channel = ChannelFor(kind, device);
    int unused = 0;
    int count = 3;
    int good = 0;
    library_.entryPoints().get(channel, unused, count, records, nullptr, good);
    return good == 1 && records[0].error == 0;
  }
  bool Transact(std::uint8_t device, const TransactionKind& kind, RSDATA* records) {
    return Request(device, kind, records) && Collect(device, kind, records);
  }

 private:
  hostloader::DriverLibrary library_;
  bool open_ = false;
};

std::vector<FloorClient> ConnectFloor(const std::vector<std::uint32_t>& addresses,
                                      std::size_t count, const TransactionKind& kind) {
  std::vector<FloorClient> clients(count);
  const std::vector<std::uint8_t> payload = PayloadFor(kind);
  for (std::size_t i = 0; i < count; ++i) {
    if (!clients[i].Connect(addresses[i], kPort)) {
      Fail("floor client cannot connect to " + FormatAddress(addresses[i]));
    }
    clients[i].SetPayload(payload.data(), payload.size());
  }
  return clients;
}

// ---- timed loops ---------------------------------------------------------------------------

// Runs transact until the duration has passed, recording each transaction's latency in ns.
template <typename Transact>
Sample TimeOneDevice(int durationMs, std::vector<std::uint32_t>& latencies, Transact transact) {
  for (int i = 0; i < 50; ++i) {
    if (!transact()) Fail("a warm-up transaction failed");
  }
  Sample sample;
  const auto start = Clock::now();
  const auto end = start + std::chrono::milliseconds(durationMs);
  auto before = start;
  for (;;) {
    if (!transact()) Fail("a transaction failed");
    const auto after = Clock::now();
    if (latencies.size() < latencies.capacity()) {
      latencies.push_back(static_cast<std::uint32_t>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(after - before).count()));
    }
    ++sample.transactions;
    before = after;
    if (after >= end) break;
  }
  sample.seconds = std::chrono::duration<double>(before - start).count();
  return sample;
}

struct CycleSample {
  Sample sample;
  double hostCpu = 0;       // busy fraction of the host thread
  double simulatorCpu = 0;  // cores busy in the simulator process
};

// Runs cycle (one transaction on each of n devices) until the duration has passed.
template <typename Cycle>
CycleSample TimeCycles(int durationMs, std::size_t n, const SimulatorProcess* simulator,
                       Cycle cycle) {
  for (int i = 0; i < 20; ++i) {
    if (!cycle()) Fail("a warm-up cycle failed");
  }
  CycleSample result;
  const double threadBefore = ThreadCpuSeconds();
  const double simulatorBefore = simulator != nullptr ? simulator->CpuSeconds() : 0;
  const auto start = Clock::now();
  const auto end = start + std::chrono::milliseconds(durationMs);
  auto now = start;
  do {
    if (!cycle()) Fail("a cycle failed");
    result.sample.transactions += n;
    now = Clock::now();
  } while (now < end);
  result.sample.seconds = std::chrono::duration<double>(now - start).count();
  result.hostCpu = (ThreadCpuSeconds() - threadBefore) / result.sample.seconds;
  if (simulator != nullptr) {
    result.simulatorCpu = (simulator->CpuSeconds() - simulatorBefore) / result.sample.seconds;
  }
  return result;
}

// ---- the benchmark phases ------------------------------------------------------------------

// The clients take turns in short slices, the order rotated every round, so that drift in the
// machine's load touches all alike; ratios to the floor are taken per round and their median
// and quartiles reported, which hold steadier than a ratio of medians on a busy machine.
struct Turns {
  explicit Turns(std::size_t clients) : rates(clients), ratios(clients) {}
  std::vector<std::vector<double>> rates;   // per client, per round
  std::vector<std::vector<double>> ratios;  // per client, per round: rate / floor's rate
  int rounds = 0;
};

// Rounds are added in batches while some ratio's quartiles lie further apart than this, up to
// the most rounds allowed: a busy machine then gets more samples instead of a looser figure.
constexpr double kWideSpread = 0.04;
constexpr int kRoundsPerBatch = 10;

// runners[0] is the floor. A runner that answers 0 has dropped out (a peer that stopped): its
// rounds are not taken for any client, and the caller reports it.
Turns TakeTurns(int rounds, int maxRounds, const std::vector<std::function<double()>>& runners) {
  Turns turns(runners.size());
  auto run = [&](int count) {
    for (int k = 0; k < count; ++k, ++turns.rounds) {
      std::vector<double> rate(runners.size());
      for (std::size_t i = 0; i < runners.size(); ++i) {
        const std::size_t which =
            (static_cast<std::size_t>(turns.rounds) + i) % runners.size();
        rate[which] = runners[which]();
      }
      for (std::size_t i = 0; i < runners.size(); ++i) {
        turns.rates[i].push_back(rate[i]);
        turns.ratios[i].push_back(rate[0] > 0 ? rate[i] / rate[0] : 0);
      }
    }
  };
  auto wide = [&] {
    for (std::size_t i = 1; i < runners.size(); ++i) {
      if (Spread(turns.ratios[i]) > kWideSpread) return true;
    }
    return false;
  };
  run(rounds);
  while (turns.rounds < maxRounds && wide()) {
    run(std::min(kRoundsPerBatch, maxRounds - turns.rounds));
  }
  return turns;
}

// The median and quartiles of a client's per-round ratios to the floor.
void AddRatio(Results& results, const std::string& section, const std::string& kind,
              std::size_t devices, const std::string& client, const std::vector<double>& ratios) {
  results.Add(section, kind, devices, client + "_ratio", Median(ratios));
  results.Add(section, kind, devices, client + "_ratio_p25", Quantile(ratios, 0.25));
  results.Add(section, kind, devices, client + "_ratio_p75", Quantile(ratios, 0.75));
}

// The clients the comparisons run; the last only for one device.
enum Client : std::size_t { kFloor = 0, kPolled = 1, kDriver = 2, kTimed = 3, kPeer = 4 };

// The independent client, when it is installed and reads what the driver reads; else null,
// with the reason printed, and the benchmark goes on without it.
std::unique_ptr<PeerProcess> StartNodepccc(const Options& options, DriverHost& driver,
                                           std::uint32_t address) {
  auto skip = [](const std::string& why) -> std::unique_ptr<PeerProcess> {
    std::printf("peer nodepccc: skipped: %s\n", why.c_str());
    std::fflush(stdout);
    return nullptr;
  };
  if (options.nodepcccDir.empty()) return skip("not installed (no --nodepccc DIR)");
  auto peer = std::make_unique<PeerProcess>();
  if (!peer->Start({"node", options.nodepcccScript, options.nodepcccDir, FormatAddress(address),
                    std::to_string(kPort)})) {
    return skip(peer->Error());
  }
  // Timed doing the same work as the driver or not at all: both must read the same N7:0.
  const TransactionKind& kind = *FindTransactionKind("read-integer");
  RSDATA records[3] = {};
  if (!driver.Transact(0, kind, records)) Fail("the driver cannot read the peer's element");
  char expected[32];
  std::snprintf(expected, sizeof expected, "%.0f", records[0].value);
  if (peer->ReadyValue() != expected) {
    return skip("it read " + peer->ReadyValue() + " where the driver read " + expected);
  }
  return peer;
}

// Floor, A, B and the driver, and the peer when there is one, in turns against the controller
// of device at address, for every kind; the rows go to section.
void CompareOneDevice(const Options& options, DriverHost& driver, const std::string& section,
                      std::uint8_t device, std::uint32_t address, PeerProcess* nodepccc,
                      Results& results) {
  for (const TransactionKind& kind : AllTransactionKinds()) {
    std::vector<FloorClient> floor = ConnectFloor({address}, 1, kind);
    std::vector<FloorClient> polled = ConnectFloor({address}, 1, kind);
    std::vector<FloorClient> timed = ConnectFloor({address}, 1, kind);
    if (!timed[0].EnableReceiveTimeout()) Fail("cannot set a receive time-out");
    RSDATA records[3] = {};
    std::vector<std::vector<std::uint32_t>> latencies(4);
    for (auto& list : latencies) list.reserve(1u << 21);
    std::vector<std::function<double()>> runners = {
        [&] {
           return TimeOneDevice(options.durationMs, latencies[kFloor],
                                [&] { return floor[0].Transact(); })
               .Rate();
         },
         [&] {
           return TimeOneDevice(options.durationMs, latencies[kPolled],
                                [&] { return polled[0].TransactPolled(); })
               .Rate();
         },
         [&] {
           return TimeOneDevice(options.durationMs, latencies[kDriver],
                                [&] { return driver.Transact(device, kind, records); })
               .Rate();
         },
         [&] {
           return TimeOneDevice(options.durationMs, latencies[kTimed],
                                [&] { return timed[0].TransactTimed(); })
               .Rate();
         }};
    // The peer reads N7:0, the element of this kind, in the same rounds as the others.
    const bool withPeer = nodepccc != nullptr && std::string(kind.name) == "read-integer";
    if (withPeer) {
      runners.push_back([&] { return nodepccc->RunSlice(options.durationMs); });
    }
    const Turns turns = TakeTurns(options.rounds, options.maxRounds, runners);
    results.Add(section, kind.name, 1, "rounds", turns.rounds);
    if (withPeer) {
      if (nodepccc->Running()) {
        results.Add(section, kind.name, 1, "nodepccc_tps", Median(turns.rates[kPeer]));
        AddRatio(results, section, kind.name, 1, "nodepccc", turns.ratios[kPeer]);
      } else {
        std::printf("peer nodepccc: skipped: %s\n", nodepccc->Error().c_str());
      }
    }
    const char* names[] = {"floor", "polled", "driver", "timed"};
    for (std::size_t c = 0; c < 4; ++c) {
      const std::string name = names[c];
      results.Add(section, kind.name, 1, name + "_tps", Median(turns.rates[c]));
      if (c != kFloor) AddRatio(results, section, kind.name, 1, name, turns.ratios[c]);
      results.Add(section, kind.name, 1, name + "_p50_us",
                  Percentile(latencies[c], 0.5) / 1e3);
      results.Add(section, kind.name, 1, name + "_p99_us",
                  Percentile(latencies[c], 0.99) / 1e3);
    }
  }
}

void OneDevice(const Options& options, DriverHost& driver, std::uint32_t address,
               Results& results) {
  std::unique_ptr<PeerProcess> nodepccc = StartNodepccc(options, driver, address);
  CompareOneDevice(options, driver, "one-device", 0, address, nodepccc.get(), results);
}

// Allocations on this thread during count transactions of kind on device 0, after ten that let
// the link's buffers reach their size.
std::uint64_t AllocationsOfSteadyKind(DriverHost& driver, const TransactionKind& kind, long count) {
  RSDATA records[3] = {};
  for (int i = 0; i < 10; ++i) {
    if (!driver.Transact(0, kind, records)) Fail("a warm-up transaction failed");
  }
  const std::uint64_t before = ThreadAllocations();
  for (long i = 0; i < count; ++i) {
    if (!driver.Transact(0, kind, records)) Fail("a transaction failed");
  }
  return ThreadAllocations() - before;
}

// Every transaction traced (QUINTREL_TRACE=all), each kind in its steady state: each line is
// formatted on the stack, so this must stay 0. The lines go to a silenced standard error
// meanwhile; the driver reads the setting at Open_yyy, and is opened again without it after.
double TracedAllocationsPerTransaction(DriverHost& driver, long count) {
  ::setenv("QUINTREL_TRACE", "all", 1);
  driver.Reopen();
  std::fflush(stderr);
  const int realStderr = ::dup(STDERR_FILENO);
  const int silent = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (realStderr < 0 || silent < 0 || ::dup2(silent, STDERR_FILENO) < 0) {
    Fail("cannot silence standard error for the traced transactions");
  }
  std::uint64_t allocations = 0;
  long transactions = 0;
  for (const TransactionKind& kind : AllTransactionKinds()) {
    allocations += AllocationsOfSteadyKind(driver, kind, count);
    transactions += count;
  }
  ::dup2(realStderr, STDERR_FILENO);
  ::close(realStderr);
  ::close(silent);
  ::unsetenv("QUINTREL_TRACE");
  driver.Reopen();
  return static_cast<double>(allocations) / static_cast<double>(transactions);
}

void Allocations(const Options& options, DriverHost& driver, Results& results) {
  const long count = options.quick ? 200 : 10000;
  for (const TransactionKind& kind : AllTransactionKinds()) {
    results.Add("allocations", kind.name, 1, "per_transaction",
                static_cast<double>(AllocationsOfSteadyKind(driver, kind, count)) / count);
  }
  RSDATA records[3] = {};
  // Kinds in turn, as a real host polls: request and reply change size at every step.
  const auto kinds = AllTransactionKinds();
  const std::uint64_t before = ThreadAllocations();
  for (long i = 0; i < count; ++i) {
    if (!driver.Transact(0, kinds[static_cast<std::size_t>(i) % kinds.size()], records)) {
      Fail("a transaction failed");
    }
  }
  results.Add("allocations", "kinds-in-turn", 1, "per_transaction",
              static_cast<double>(ThreadAllocations() - before) / count);

  results.Add("allocations", "traced-all", 1, "per_transaction",
              TracedAllocationsPerTransaction(driver, count));
}

void ManyDevices(const Options& options, DriverHost& driver, const SimulatorProcess& simulator,
                 Results& results) {
  const std::vector<std::uint32_t>& addresses = simulator.Addresses();
  const TransactionKind& kind = *FindTransactionKind("read-integer");
  for (std::size_t n : options.devices) {
    std::vector<FloorClient> floor = ConnectFloor(addresses, n, kind);
    std::vector<FloorClient> polled = ConnectFloor(addresses, n, kind);
    std::vector<RSDATA> records(3 * n);
    std::vector<std::vector<double>> hostCpu(3);
    std::vector<std::vector<double>> simulatorCpu(3);
    auto timeFloor = [&](std::vector<FloorClient>& clients, bool withPolls, Client client) {
      const CycleSample cycles = TimeCycles(options.durationMs, n, &simulator, [&] {
        for (auto& c : clients) {
          if (!(withPolls ? c.SendPolled() : c.Send())) return false;
        }
        for (auto& c : clients) {
          // As the driver does for answers that have had time to come.
          if (!(withPolls ? c.ReceivePolled(true) : c.Receive())) return false;
        }
        return true;
      });
      hostCpu[client].push_back(cycles.hostCpu);
      simulatorCpu[client].push_back(cycles.simulatorCpu);
      return cycles.sample.Rate();
    };
    const Turns turns = TakeTurns(
        options.rounds, options.maxRounds,
        {[&] { return timeFloor(floor, false, kFloor); },
         [&] { return timeFloor(polled, true, kPolled); },
         [&] {
           const CycleSample cycles = TimeCycles(options.durationMs, n, &simulator, [&] {
             for (std::size_t d = 0; d < n; ++d) {
               if (!driver.Request(static_cast<std::uint8_t>(d), kind, &records[3 * d])) {
                 return false;
               }
             }
             for (std::size_t d = 0; d < n; ++d) {
               if (!driver.Collect(static_cast<std::uint8_t>(d), kind, &records[3 * d])) {
                 return false;
               }
             }
             return true;
           });
           hostCpu[kDriver].push_back(cycles.hostCpu);
           simulatorCpu[kDriver].push_back(cycles.simulatorCpu);
           return cycles.sample.Rate();
         }});
    results.Add("many-devices", kind.name, n, "rounds", turns.rounds);
    const char* names[] = {"floor", "polled", "driver"};
    for (std::size_t c = 0; c < 3; ++c) {
      const std::string name = names[c];
      results.Add("many-devices", kind.name, n, name + "_tps", Median(turns.rates[c]));
      if (c != kFloor) AddRatio(results, "many-devices", kind.name, n, name, turns.ratios[c]);
      results.Add("many-devices", kind.name, n, name + "_host_thread_cpu", Median(hostCpu[c]));
      results.Add("many-devices", kind.name, n, name + "_simulator_cpu", Median(simulatorCpu[c]));
    }
  }
}

// What the simulators serve when several client threads keep every address busy at once. The
// client threads may run on every CPU in clientCpus (all the benchmark was given, whatever the
// placement: pinned to the host's one CPU they would measure that CPU, not the simulators).
void SimulatorCapacity(const Options& options, const std::vector<std::uint32_t>& addresses,
                       std::size_t instances, const std::vector<int>& clientCpus,
                       Results& results) {
  const TransactionKind& kind = *FindTransactionKind("read-integer");
  const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
  const std::size_t threads = std::min<std::size_t>(addresses.size(), std::max(1u, cores / 2));
  std::vector<std::vector<FloorClient>> perThread(threads);
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    FloorClient client;
    if (!client.Connect(addresses[i], kPort)) Fail("capacity client cannot connect");
    const std::vector<std::uint8_t> payload = PayloadFor(kind);
    client.SetPayload(payload.data(), payload.size());
    perThread[i % threads].push_back(std::move(client));
  }
  std::vector<double> rates;
  for (int round = 0; round < options.rounds; ++round) {
    std::vector<Sample> samples(threads);
    std::vector<std::thread> workers;
    for (std::size_t t = 0; t < threads; ++t) {
      workers.emplace_back([&, t] {
        // A new thread starts with the mask of the one that made it, the host's CPU.
        if (!clientCpus.empty()) SetThreadCpus(clientCpus);
        auto& clients = perThread[t];
        samples[t] = TimeCycles(options.durationMs, clients.size(), nullptr, [&] {
                       for (auto& client : clients) {
                         if (!client.Send()) return false;
                       }
                       for (auto& client : clients) {
                         if (!client.Receive()) return false;
                       }
                       return true;
                     }).sample;
      });
    }
    for (auto& worker : workers) worker.join();
    double total = 0;
    for (const Sample& sample : samples) total += sample.Rate();
    rates.push_back(total);
  }
  results.Add("simulator", "capacity", addresses.size(), "tps", Median(rates));
  results.Add("simulator", "capacity", addresses.size(), "client_threads",
              static_cast<double>(threads));
  results.Add("simulator", "capacity", addresses.size(), "instances",
              static_cast<double>(instances));
}

// ---- modes ---------------------------------------------------------------------------------

// The placement's rows in section machine, name placement: the CPUs of host and simulators.
void AddPlacement(const Options& options, const CpuPlan& plan, std::uint8_t sharedCoreDevice,
                  Results& results) {
  results.Add("machine", "placement", 0, std::string("mode_") + PlacementName(plan.placement), 1);
  if (plan.placement != options.placement) {
    results.Add("machine", "placement", 0,
                std::string("requested_") + PlacementName(options.placement), 1);
  }
  results.Add("machine", "placement", 0, "allowed_cpus", static_cast<double>(plan.allowed.size()));
  results.Add("machine", "placement", 0, "host_cpu",
              plan.placement == Placement::kFree ? -1 : plan.hostCpu);
  results.Add("machine", "placement", 0, "simulator_cpus",
              static_cast<double>(plan.simulatorCpus.size()));
  results.Add("machine", "placement", 0, "shared_core_cpu", plan.hostCpu);
  results.Add("machine", "placement", 0, "shared_core_device", sharedCoreDevice);
}

// The comparison where host and controller share one CPU: the controller is a process of its
// own pinned to the host's CPU, and the host thread runs there too for the whole section.
void SharedCore(const Options& options, const CpuPlan& plan, DriverHost& driver,
                std::uint8_t device, std::uint32_t address, Results& results) {
  ScopedCpuPin pin(plan.hostCpu);
  if (!pin.pinned()) Fail("cannot pin the host thread to CPU " + std::to_string(plan.hostCpu));
  CompareOneDevice(options, driver, "one-device-shared-core", device, address, nullptr, results);
}

int RunBenchmarks(const Options& options) {
  if (!AllocationCounterActive()) Fail("the allocation counter is not in use");
  const std::size_t maxDevices = *std::max_element(options.devices.begin(), options.devices.end());
  const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
  const std::size_t instances =
      options.simInstances != 0 ? options.simInstances : std::max<std::size_t>(1, cores);

  // The main simulators are spawned under their own mask, which the child inherits; then this
  // thread moves to the host's CPU, and what it spawns from there on (the shared-core
  // controller, nodepccc) starts on that CPU too.
  const CpuPlan plan = PlanPlacement(options.placement, AllowedCpus());
  if (plan.hostCpu < 0) Fail("cannot read the CPUs this program may run on");
  std::printf("placement: %s", PlacementName(plan.placement));
  if (plan.placement == Placement::kSeparate) {
    std::printf(", host thread on CPU %d, simulators on the %zu other allowed CPU%s",
                plan.hostCpu, plan.simulatorCpus.size(), plan.simulatorCpus.size() == 1 ? "" : "s");
  } else if (plan.placement == Placement::kShared) {
    std::printf(", host thread and simulators on CPU %d", plan.hostCpu);
  }
  if (!plan.note.empty()) {
    std::printf(" (%s asked for: %s)", PlacementName(options.placement), plan.note.c_str());
  }
  std::printf("; shared-core comparison on CPU %d\n", plan.hostCpu);
  std::fflush(stdout);
  if (!plan.simulatorCpus.empty() && !SetThreadCpus(plan.simulatorCpus)) {
    Fail("cannot set the simulators' CPUs");
  }
  SimulatorProcess simulator;
  if (!simulator.Start(platform::ExecutablePath(), maxDevices, instances,
                       options.addressesText)) {
    Fail(simulator.Error());
  }
  if (plan.placement != Placement::kFree && !SetThreadCpus({plan.hostCpu})) {
    Fail("cannot pin the host thread to CPU " + std::to_string(plan.hostCpu));
  }

  // The shared-core controller takes bench addresses above the main simulators' and starts on
  // the host's CPU alone.
  const std::uint32_t lastAddress =
      *std::max_element(simulator.Addresses().begin(), simulator.Addresses().end());
  if (lastAddress >= options.addresses.last) {
    Fail("no bench address is left for the shared-core controller in " + options.addressesText);
  }
  SimulatorProcess sharedCore;
  {
    ScopedCpuPin pin(plan.hostCpu);
    if (!pin.pinned()) Fail("cannot pin the host thread to CPU " + std::to_string(plan.hostCpu));
    if (!sharedCore.Start(platform::ExecutablePath(), 1, 1,
                          FormatAddress(lastAddress + 1) + "-" +
                              FormatAddress(options.addresses.last))) {
      Fail("the shared-core controller: " + sharedCore.Error());
    }
  }

  // Devices 0 to maxDevices - 1 are the main simulators'; the shared-core controller takes the
  // next number. Device numbers are 8 bits, so with 256 devices none is left: it then takes
  // number 255 once the many-devices rows are done, through a Close_yyy and Open_yyy on a
  // table that maps 255 to it.
  std::map<std::uint8_t, std::uint32_t> devices;
  for (std::size_t d = 0; d < maxDevices; ++d) {
    devices[static_cast<std::uint8_t>(d)] = simulator.Addresses()[d];
  }
  const bool sharedCoreNumberFree = maxDevices < 256;
  const std::uint8_t sharedCoreDevice =
      static_cast<std::uint8_t>(sharedCoreNumberFree ? maxDevices : 255);
  std::map<std::uint8_t, std::uint32_t> withSharedCore = devices;
  withSharedCore[sharedCoreDevice] = sharedCore.Addresses()[0];
  DriverHost driver;
  driver.Start(options.libraryPath, sharedCoreNumberFree ? withSharedCore : devices);

  Results results;
  results.Add("machine", "cores", 0, "count", cores);
  results.Add("machine", "simulator", 0, "instances",
              static_cast<double>(simulator.InstanceCount()));
  AddPlacement(options, plan, sharedCoreDevice, results);
  OneDevice(options, driver, simulator.Addresses()[0], results);
  Allocations(options, driver, results);
  ManyDevices(options, driver, simulator, results);
  if (!sharedCoreNumberFree) driver.Restart(withSharedCore);
  SharedCore(options, plan, driver, sharedCoreDevice, sharedCore.Addresses()[0], results);
  SimulatorCapacity(options, simulator.Addresses(), simulator.InstanceCount(), plan.allowed,
                    results);
  results.Write(options.csvPath);
  return 0;
}

// Whether the floor's last answer is a good one holding exactly the element, and for a read the
// values the driver delivered into records.
bool FloorReadTheSame(const FloorClient& floor, const TransactionKind& kind,
                      const RSDATA* records) {
  const std::uint8_t* answer = floor.ReplyPayload();
  const std::size_t size = floor.ReplyPayloadSize();
  if (size <= static_cast<std::size_t>(slc_reply::kStsOffset) ||
      answer[slc_reply::kStsOffset] != 0) {
    return false;
  }
  if (kind.isWrite) return true;
  if (size != static_cast<std::size_t>(slc_reply::kDataOffset + ElementByteSize(kind.fileType))) {
    return false;
  }
  const std::uint8_t* data = answer + slc_reply::kDataOffset;
  for (int i = 0; i < kind.replyValues; ++i) {
    const float value = kind.fileType == file_type::kFloat
                            ? GetF32(data)
                            : static_cast<float>(GetU16(data + 2 * i));
    if (records[i].value != value) return false;
  }
  return true;
}

// Both clients against a recording simulator: the same request bytes (the session handle
// aside) and the same values, for every kind.
int RunVerify(const Options& options) {
  slcsim::SimulatorOptions simOptions = BenchSimulatorOptions();
  simOptions.recordMessages = true;
  auto simulator = slcsim::Simulator::StartOnFreeAddress(options.addresses.first,
                                                         options.addresses.last, simOptions);
  if (!simulator) Fail("cannot start a simulator on a bench address");
  const std::uint32_t address = simulator->Address();
  simulator->SetWord(7, 0, 4660);
  simulator->SetThreeWord(4, 0, slcsim::ThreeWordElement{0xE000, 10, 5});
  simulator->SetFloat(8, 0, 1.5f);

  DriverHost driver;
  driver.Start(options.libraryPath, {{0, address}});
  int failures = 0;
  auto check = [&](bool ok, const std::string& what) {
    if (!ok) {
      std::fprintf(stderr, "verify: %s\n", what.c_str());
      ++failures;
    }
  };

  // The counter must see allocations made inside the loaded driver, or its zeros mean nothing:
  // the first request of a device creates its link and buffers.
  check(AllocationCounterActive(), "the allocation counter is not in use");
  const std::uint64_t beforeFirst = ThreadAllocations();
  bool first = true;
  for (const TransactionKind& kind : AllTransactionKinds()) {
    RSDATA records[3] = {};
    check(driver.Transact(0, kind, records), std::string(kind.name) + ": driver transaction");
    if (first) {
      check(ThreadAllocations() > beforeFirst, "allocations inside the driver are not counted");
      first = false;
    }
    // The driver connected before any floor client, so its connection is the first one.
    const std::vector<std::uint8_t> driverMessage = [&] {
      const auto logs = simulator->ReceivedMessages();
      return logs.empty() || logs.front().messages.empty() ? std::vector<std::uint8_t>{}
                                                           : logs.front().messages.back();
    }();
    std::vector<FloorClient> floor = ConnectFloor({address}, 1, kind);
    check(floor[0].Transact(), std::string(kind.name) + ": floor transaction");
    const std::vector<std::uint8_t>& floorMessage = floor[0].Message();
    // Bytes 4-7 carry each connection's own session handle.
    bool same = driverMessage.size() == floorMessage.size() && driverMessage.size() > 8;
    for (std::size_t i = 0; same && i < driverMessage.size(); ++i) {
      if ((i < 4 || i >= 8) && driverMessage[i] != floorMessage[i]) same = false;
    }
    check(same, std::string(kind.name) + ": driver and floor requests differ: driver " +
                    Hex(driverMessage) + ", floor " + Hex(floorMessage));

    if (kind.isWrite) {
      const bool written =
          kind.fileType == 6
              ? simulator->GetFloat(kind.fileNumber, kind.element) == kind.value
              : simulator->GetWord(kind.fileNumber, kind.element) ==
                    static_cast<std::uint16_t>(kind.value);
      check(written, std::string(kind.name) + ": value not in the simulator");
    } else if (kind.replyValues == 3) {
      check(records[0].value == 57344.0f && records[1].value == 10.0f && records[2].value == 5.0f,
            std::string(kind.name) + ": driver read wrong values");
    } else {
      const float expected = kind.fileType == 6 ? 1.5f : 4660.0f;
      check(records[0].value == expected, std::string(kind.name) + ": driver read wrong value");
    }
    // A floor that stopped short of the answer, or read some other one, would be timed doing
    // less than the driver does.
    RSDATA again[3] = {};
    check(driver.Transact(0, kind, again), std::string(kind.name) + ": second driver transaction");
    check(FloorReadTheSame(floor[0], kind, again),
          std::string(kind.name) + ": floor answer " +
              Hex(std::vector<std::uint8_t>(
                  floor[0].ReplyPayload(), floor[0].ReplyPayload() + floor[0].ReplyPayloadSize())) +
              " is not the one the driver decoded");
  }

  const double traced = TracedAllocationsPerTransaction(driver, 50);
  check(traced == 0, "a traced transaction allocates: " + std::to_string(traced) + " per transaction");

  std::printf("verify: %s\n", failures == 0 ? "driver and floor agree" : "FAILED");
  return failures == 0 ? 0 : 1;
}

// The child of SimulatorProcess: serves until its standard input closes.
int RunServeFarm(const Options& options) {
  SimulatorFarm farm;
  const std::size_t instances = std::max<std::size_t>(1, options.simInstances);
  if (!farm.Start(options.serveFarmDevices, instances, options.addresses)) {
    std::printf("failed: cannot bind %zu bench loopback addresses\n", options.serveFarmDevices);
    return 1;
  }
  std::printf("instances %zu\n", farm.InstanceCount());
  for (std::uint32_t address : farm.Addresses()) {
    std::printf("address %s\n", FormatAddress(address).c_str());
  }
  std::printf("ready\n");
  std::fflush(stdout);
  char ignored[256];
  while (::read(STDIN_FILENO, ignored, sizeof ignored) > 0) {
  }
  farm.Stop();
  return 0;
}

int RunServe(const Options& options) {
  const std::size_t devices = *std::max_element(options.devices.begin(), options.devices.end());
  SimulatorFarm farm;
  const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
  const std::size_t instances = options.simInstances != 0 ? options.simInstances : cores / 2;
  if (!farm.Start(devices, instances, options.addresses)) {
    Fail("cannot start " + std::to_string(devices) + " simulators on bench addresses");
  }
  for (std::uint32_t address : farm.Addresses()) {
    std::printf("address %s\n", FormatAddress(address).c_str());
  }
  std::fflush(stdout);
  // Serves until the caller ends the process, or the time is up so nothing lingers.
  std::this_thread::sleep_for(std::chrono::seconds(options.serveSeconds));
  return 0;
}

// One cycle of the floor over its clients: every request, then every reply. Out of line so that
// an instruction counter can single it out.
__attribute__((noinline)) bool FloorCycle(std::vector<FloorClient>& clients) {
  for (auto& client : clients) {
    if (!client.Send()) return false;
  }
  for (auto& client : clients) {
    if (!client.Receive()) return false;
  }
  return true;
}

int RunCountInstructions(const Options& options) {
  const TransactionKind* kind = FindTransactionKind(options.kind.c_str());
  if (kind == nullptr) Fail("unknown kind " + options.kind);
  std::vector<std::uint32_t> addresses;
  for (const std::string& text : SplitList(options.address)) addresses.push_back(ParseAddress(text));
  if (addresses.empty() || addresses.size() > 256) Fail("--address takes 1 to 256 addresses");
  const std::size_t n = addresses.size();
  if (options.countInstructions == "floor") {
    std::vector<FloorClient> floor = ConnectFloor(addresses, n, *kind);
    for (long i = 0; i < options.transactions; ++i) {
      const bool good = n == 1 ? floor[0].Transact() : FloorCycle(floor);
      if (!good) Fail("a floor transaction failed");
    }
    return 0;
  }
  if (options.countInstructions != "driver") Fail("--count-instructions takes driver or floor");
  std::map<std::uint8_t, std::uint32_t> devices;
  for (std::size_t d = 0; d < n; ++d) devices[static_cast<std::uint8_t>(d)] = addresses[d];
  DriverHost driver;
  driver.Start(options.libraryPath, devices);
  std::vector<RSDATA> records(3 * n);
  for (long i = 0; i < options.transactions; ++i) {
    for (std::size_t d = 0; d < n; ++d) {
      if (!driver.Request(static_cast<std::uint8_t>(d), *kind, &records[3 * d])) {
        Fail("a driver request failed");
      }
    }
    for (std::size_t d = 0; d < n; ++d) {
      if (!driver.Collect(static_cast<std::uint8_t>(d), *kind, &records[3 * d])) {
        Fail("a driver reply failed");
      }
    }
  }
  return 0;
}

}  // namespace
}  // namespace quintrel::bench

int main(int argc, char** argv) {
  using namespace quintrel::bench;
  Options options;
  try {
    options = ParseOptions(argc, argv);
  } catch (const std::exception&) {
    // std::stoi and its kin throw on text that is not a number.
    Fail("an option's value is not a number");
  }
  // A peer that ends while it is being told to run must not end the benchmark with it.
  ::signal(SIGPIPE, SIG_IGN);
  if (options.serve) return RunServe(options);
  if (options.serveFarmDevices != 0) return RunServeFarm(options);
  if (!options.countInstructions.empty()) return RunCountInstructions(options);
  if (options.verify) return RunVerify(options);
  return RunBenchmarks(options);
}
