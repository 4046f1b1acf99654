// SimulatorFarm starts simulated controllers on as many loopback addresses as a benchmark needs,
// spread over several simulator instances so that one event loop does not cap the figures.
// Addresses come from the benchmarks' own loopback range; a block that another run holds is
// skipped. Benchmark code only; start and stop from one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "slcsim/slc_simulator.h"

namespace quintrel::bench {

// The benchmarks' loopback addresses unless told otherwise, host order: 127.0.30.1 to
// 127.0.31.254.
inline constexpr std::uint32_t kBenchFirstAddress = 0x7F001E01;
inline constexpr std::uint32_t kBenchLastAddress = 0x7F001FFE;

// An inclusive range of loopback addresses, host order.
struct AddressRange {
  std::uint32_t first = kBenchFirstAddress;
  std::uint32_t last = kBenchLastAddress;
};

class SimulatorFarm {
 public:
  // Device 0 gets an instance of its own; the other devices share instanceCount instances.
  // False when fewer than deviceCount addresses of range could be bound.
  bool Start(std::size_t deviceCount, std::size_t instanceCount, AddressRange range = {});
  void Stop();

  // Address of device i, host order, for i < deviceCount.
  const std::vector<std::uint32_t>& Addresses() const { return addresses_; }
  std::size_t InstanceCount() const { return simulators_.size(); }
  std::uint64_t RequestsServed() const;

 private:
  std::vector<std::unique_ptr<slcsim::Simulator>> simulators_;
  std::vector<std::uint32_t> addresses_;
};

// Options every benchmark simulator shares: the default files, nothing recorded.
slcsim::SimulatorOptions BenchSimulatorOptions();

}  // namespace quintrel::bench
