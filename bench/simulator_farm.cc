#include "simulator_farm.h"

#include <algorithm>

namespace quintrel::bench {
namespace {

bool UsableHostPart(std::uint32_t address) {
  const std::uint32_t last = address & 0xFF;
  return last != 0 && last != 0xFF;
}

}  // namespace

slcsim::SimulatorOptions BenchSimulatorOptions() {
  slcsim::SimulatorOptions options;
  options.defaultFiles = true;
  // Recording every message would make the simulator allocate per request and grow for ever.
  // Both a floor client and a driver link may hold a connection to every address at once.
  options.maxConnections = 2048;
  return options;
}

bool SimulatorFarm::Start(std::size_t deviceCount, std::size_t instanceCount,
                          AddressRange range) {
  Stop();
  // The first device has an instance of its own: a simulator polls every listener and
  // connection it holds on each turn of its loop, so one device measured alone must not pay
  // for the others' sockets. The other devices share the remaining instances.
  const std::size_t others = deviceCount > 0 ? deviceCount - 1 : 0;
  instanceCount = std::max<std::size_t>(1, std::min(instanceCount, std::max<std::size_t>(1, others)));
  const std::size_t perInstance = (others + instanceCount - 1) / instanceCount;

  std::vector<std::uint32_t> candidates;
  for (std::uint64_t address = range.first; address <= range.last; ++address) {
    if (UsableHostPart(static_cast<std::uint32_t>(address))) {
      candidates.push_back(static_cast<std::uint32_t>(address));
    }
  }
  std::size_t next = 0;
  while (addresses_.size() < deviceCount && next < candidates.size()) {
    const std::size_t want =
        addresses_.empty() ? 1 : std::min(perInstance, deviceCount - addresses_.size());
    if (next + want > candidates.size()) break;
    slcsim::SimulatorOptions options = BenchSimulatorOptions();
    options.listenAddresses.assign(candidates.begin() + static_cast<std::ptrdiff_t>(next),
                                   candidates.begin() + static_cast<std::ptrdiff_t>(next + want));
    auto simulator = std::make_unique<slcsim::Simulator>(options);
    if (simulator->Start()) {
      addresses_.insert(addresses_.end(), options.listenAddresses.begin(),
                        options.listenAddresses.end());
      simulators_.push_back(std::move(simulator));
      next += want;
    } else {
      // Another run holds an address of this block; try the block that starts behind it.
      ++next;
    }
  }
  if (addresses_.size() < deviceCount) {
    Stop();
    return false;
  }
  return true;
}

void SimulatorFarm::Stop() {
  for (auto& simulator : simulators_) simulator->Stop();
  simulators_.clear();
  addresses_.clear();
}

std::uint64_t SimulatorFarm::RequestsServed() const {
  std::uint64_t served = 0;
  for (const auto& simulator : simulators_) served += simulator->GetCounters().requestsServed;
  return served;
}

}  // namespace quintrel::bench
