// SimulatorProcess runs the simulated controllers of a benchmark in a child process, as a real
// controller sits apart from its host: host and controller then never share a process's
// scheduling, and the host process holds only the client being measured. The child is this
// same program in its serving mode; it ends when its standard input closes, so it cannot
// outlive the benchmark. Benchmark code only.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quintrel::bench {

class SimulatorProcess {
 public:
  SimulatorProcess() = default;
  SimulatorProcess(const SimulatorProcess&) = delete;
  SimulatorProcess& operator=(const SimulatorProcess&) = delete;
  ~SimulatorProcess();

  // Starts program --serve-farm for deviceCount addresses of addresses (given in the
  // benchmark's --addresses form) over instanceCount simulators and waits until they listen.
  // False, with the reason in Error(), when that fails.
  bool Start(const std::string& program, std::size_t deviceCount, std::size_t instanceCount,
             const std::string& addresses);
  void Stop();

  const std::vector<std::uint32_t>& Addresses() const { return addresses_; }
  std::size_t InstanceCount() const { return instances_; }
  // CPU time the child has used so far, user and system.
  double CpuSeconds() const;
  const std::string& Error() const { return error_; }

 private:
  pid_t pid_ = -1;
  int toChild_ = -1;
  std::vector<std::uint32_t> addresses_;
  std::size_t instances_ = 0;
  std::string error_;
};

}  // namespace quintrel::bench
