// quintrel-soak: many transactions across many simulated controllers through the built library
// in a host process, with faults injected at random, checking every value read against what the
// controller holds and every write against what arrived. At the end it reports the counts of
// good and failed transactions, reconnects, and the host's descriptors and resident memory at
// the start and the end, and fails when a transaction that met no fault failed, a value was
// wrong, or the host grew.
//   quintrel-soak [--transactions N] [--devices D] [--fault-percent P] [--random-start S]
//                 [--first-address A.B.C.D] [--report FILE]
#include <arpa/inet.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "reliability/host_process.h"
#include "slcsim/slc_simulator.h"
#include "reliability/transaction.h"

namespace {

using reliability::HostProcess;
using reliability::Transaction;

struct Options {
  long transactions = 200000;
  int devices = 32;
  double faultPercent = 2.0;
  unsigned randomStart = 20261218;
  std::uint32_t firstAddress = 0x7F171765;  // 127.0.23.101
  std::string report;
};

// The faults the soak injects, each for one transaction. The ones that cost a full 1 s wait
// are rarer, so that a long run spends its time on transactions rather than on waits.
struct SoakFault {
  const char* name;
  int weight;
  bool mayStillSucceed;  // the transaction can come through despite it
  void (*inject)(slcsim::Simulator&);
};

const SoakFault kFaults[] = {
    {"connection dropped", 30, true, [](slcsim::Simulator& c) { c.DropConnections(); }},
    {"closed mid-reply", 20, false,
     [](slcsim::Simulator& c) {
       slcsim::Faults f;
       f.closeMidReplyAfter = 30;
       c.SetFaults(f);
     }},
    {"PCCC STS", 15, false,
     [](slcsim::Simulator& c) {
       slcsim::Faults f;
       f.forced.pcccSts = 0x10;
       c.SetFaults(f);
     }},
    {"CIP general status", 15, false,
     [](slcsim::Simulator& c) {
       slcsim::Faults f;
       f.forced.cipGeneralStatus = 0x08;
       c.SetFaults(f);
     }},
    {"garbage reply", 15, false,
     [](slcsim::Simulator& c) {
       slcsim::Faults f;
       f.replaceNextReply = std::vector<std::uint8_t>(200, 0xA5);
       c.SetFaults(f);
     }},
    {"reply in pieces", 4, true,
     [](slcsim::Simulator& c) {
       slcsim::Faults f;
       f.splitAtByte = 30;
       f.splitPauseMs = 20;
       c.SetFaults(f);
     }},
    {"never answered", 1, false,
     [](slcsim::Simulator& c) {
       slcsim::Faults f;
       f.neverAnswer = true;
       c.SetFaults(f);
     }},
};

bool ParseAddress(const char* text, std::uint32_t& address) {
  in_addr parsed{};
  if (::inet_pton(AF_INET, text, &parsed) != 1) return false;
  address = ntohl(parsed.s_addr);
  return true;
}

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string key = argv[i];
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    if (key == "--transactions") {
      options.transactions = std::atol(value);
    } else if (key == "--devices") {
      options.devices = std::atoi(value);
    } else if (key == "--fault-percent") {
      options.faultPercent = std::atof(value);
    } else if (key == "--random-start") {
      options.randomStart = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
    } else if (key == "--first-address") {
      if (!ParseAddress(value, options.firstAddress)) return false;
    } else if (key == "--report") {
      options.report = value;
    } else {
      return false;
    }
  }
  return options.transactions > 0 && options.devices > 0 && options.devices <= 256;
}

constexpr int kIntegerFile = 7;
constexpr int kElementsPerDevice = 8;

std::string Channel(int device, int element) {
  return reliability::ChannelText(device, 5, kIntegerFile, element, 0);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: quintrel-soak [--transactions N] [--devices D] [--fault-percent P] "
                 "[--random-start S] [--first-address A.B.C.D] [--report FILE]\n");
    return 2;
  }
  slcsim::SimulatorOptions simulatorOptions;
  std::vector<reliability::TableEntry> table;
  for (int device = 0; device < options.devices; ++device) {
    const std::uint32_t address = options.firstAddress + static_cast<std::uint32_t>(device);
    simulatorOptions.listenAddresses.push_back(address);
    table.push_back({static_cast<std::uint8_t>(device), address, 0});
  }
  // Elements of N7 are shared out among the devices; the file needs room for all of them.
  simulatorOptions.files.push_back(
      {kIntegerFile, slcsim::FileType::kInteger,
       static_cast<std::uint16_t>(options.devices * kElementsPerDevice)});
  slcsim::Simulator controller(simulatorOptions);
  if (!controller.Start()) {
    std::fprintf(stderr, "quintrel-soak: %s\n", controller.LastError().c_str());
    return 1;
  }
  HostProcess host(reliability::TableFile(table));
  if (host.Command("open").fields["result"] != "0") {
    std::fprintf(stderr, "quintrel-soak: Open_yyy failed\n");
    return 1;
  }

  std::mt19937 random(options.randomStart);
  int totalWeight = 0;
  for (const SoakFault& fault : kFaults) totalWeight += fault.weight;
  std::vector<long> injected(std::size(kFaults), 0);
  long good = 0, failedUnderFault = 0, unexpectedFailures = 0, wrongValues = 0;
  long warmUp = std::min<long>(options.transactions / 10, 2000);
  int startDescriptors = -1;
  long startResident = -1;
  std::uint64_t acceptedAtStart = 0;
  std::string firstProblem;
  const auto started = std::chrono::steady_clock::now();
  // A transaction that fails part-way leaves its device without a connection until the device's
  // next request, so descriptors are counted only after a fault-free round over every device.
  auto useEveryDevice = [&] {
    for (int device = 0; device < options.devices; ++device) {
      reliability::ReadChannel(host, Channel(device, device * kElementsPerDevice));
    }
  };

  for (long n = 0; n < options.transactions; ++n) {
    // Every device connects in the first round; the start figures are taken after a warm-up,
    // once every link exists and the allocator has settled.
    const int device = n < options.devices ? static_cast<int>(n)
                                           : static_cast<int>(random() % options.devices);
    if (n == warmUp) {
      useEveryDevice();
      startDescriptors = host.OpenDescriptors();
      startResident = host.ResidentKilobytes();
      acceptedAtStart = controller.GetCounters().connectionsAccepted;
    }
    const int element = device * kElementsPerDevice + static_cast<int>(random() % kElementsPerDevice);
    const bool write = random() % 10 < 3;
    const std::uint16_t word = static_cast<std::uint16_t>(random());
    int faultIndex = -1;
    if (n >= options.devices && random() % 10000 < options.faultPercent * 100) {
      int pick = static_cast<int>(random() % totalWeight);
      for (faultIndex = 0; pick >= kFaults[faultIndex].weight; ++faultIndex) {
        pick -= kFaults[faultIndex].weight;
      }
      kFaults[faultIndex].inject(controller);
      ++injected[faultIndex];
    }
    Transaction t;
    if (write) {
      t = reliability::WriteWord(host, Channel(device, element), word);
    } else {
      controller.SetWord(kIntegerFile, static_cast<std::uint16_t>(element), word);
      t = reliability::ReadChannel(host, Channel(device, element));
    }
    if (faultIndex >= 0) controller.SetFaults(slcsim::Faults{});

    const bool succeeded = t.setResult == 0 && t.good;
    if (succeeded) {
      ++good;
      const std::uint16_t held =
          controller.GetWord(kIntegerFile, static_cast<std::uint16_t>(element)).value_or(0);
      const bool right = write ? held == word : t.value == word;
      if (!right) {
        ++wrongValues;
        if (firstProblem.empty()) {
          firstProblem = "transaction " + std::to_string(n) + ": wrong value, " + t.Describe();
        }
      }
    } else if (faultIndex >= 0) {
      ++failedUnderFault;
    } else {
      ++unexpectedFailures;
      if (firstProblem.empty()) {
        firstProblem = "transaction " + std::to_string(n) + " met no fault and failed: " +
                       t.Describe();
      }
    }
    if (!t.answered) {
      firstProblem = "transaction " + std::to_string(n) + ": the host stopped answering";
      break;
    }
  }

  const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  useEveryDevice();
  const int endDescriptors = host.OpenDescriptors();
  const long endResident = host.ResidentKilobytes();
  const std::uint64_t reconnects = controller.GetCounters().connectionsAccepted - acceptedAtStart;
  host.Command("close");
  const reliability::HostExit exit = host.Finish();
  const bool leakFree = exit.exited && exit.status == 0 &&
                        exit.errorOutput.find("Sanitizer") == std::string::npos;

#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer keeps freed memory in quarantine on purpose, so resident memory says nothing
  // about leaks there; LeakSanitizer at the host's exit does.
  const char* build = "sanitize";
  const bool residentOk = true;
#else
  const char* build = "default";
  constexpr long kResidentSlackKb = 2048;
  const bool residentOk = endResident <= startResident + kResidentSlackKb;
#endif
  const bool passed = unexpectedFailures == 0 && wrongValues == 0 &&
                      endDescriptors == startDescriptors && residentOk && leakFree &&
                      firstProblem.find("stopped") == std::string::npos;

  std::ostringstream report;
  report << "| " << build << " | " << options.transactions << " | " << options.devices << " | "
         << options.faultPercent << " % | " << good << " | " << failedUnderFault << " | "
         << unexpectedFailures << " | " << wrongValues << " | " << reconnects << " | "
         << startDescriptors << " / " << endDescriptors << " | " << startResident << " / "
         << endResident << " | " << std::fixed << std::setprecision(1) << spent << " s | " << (passed ? "pass" : "**FAIL**")
         << " |\n";
  std::ostringstream faults;
  for (std::size_t i = 0; i < std::size(kFaults); ++i) {
    faults << (i ? ", " : "") << kFaults[i].name << " " << injected[i];
  }
  std::printf("transactions %ld on %d devices in %.1f s\n", options.transactions, options.devices,
              spent);
  std::printf("good %ld, failed under an injected fault %ld, failed without one %ld, wrong values %ld\n",
              good, failedUnderFault, unexpectedFailures, wrongValues);
  std::printf("faults injected: %s\n", faults.str().c_str());
  std::printf("reconnects %llu\n", static_cast<unsigned long long>(reconnects));
  std::printf("host descriptors %d at start, %d at end; resident memory %ld kB at start, %ld kB at end\n",
              startDescriptors, endDescriptors, startResident, endResident);
  std::printf("host exit %s\n", leakFree ? "clean" : exit.errorOutput.c_str());
  if (!firstProblem.empty()) std::printf("first problem: %s\n", firstProblem.c_str());
  std::printf("%s\n", passed ? "soak passed" : "soak FAILED");
  if (!options.report.empty()) {
    std::ofstream out(options.report, std::ios::trunc);
    out << report.str() << "\nFaults injected: " << faults.str() << ".\n";
  }
  return passed ? 0 : 1;
}
