// Where the loopback benchmark's processes run. A loopback transaction's time depends on
// whether the host thread and the simulator thread that answers it share a CPU: on a virtual
// machine whose idle CPUs halt, a round trip between two CPUs pays a wake-up that one within a
// CPU does not, and left to the scheduler each connection draws one or the other. A fixed
// placement measures every client of a comparison the same way. Benchmark code only.
//
// The masks are those of the calling thread (Linux affinity is per thread); a process spawned
// from it inherits the mask the thread has at that moment, so the order is: set the
// simulators' mask, spawn them, pin the thread to the host CPU, spawn what belongs to the host.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quintrel::bench {

enum class Placement {
  kSeparate,  // host on one CPU, simulators on all the other allowed CPUs
  kShared,    // host and simulators on the one host CPU
  kFree,      // no masks set: the scheduler decides, as it did before placements
};

// The placement named by text ("separate", "shared", "free"), or none.
std::optional<Placement> ParsePlacement(const std::string& text);
const char* PlacementName(Placement placement);

// The CPUs the calling thread may run on, ascending; empty when they cannot be read.
std::vector<int> AllowedCpus();

// Sets the calling thread's mask to cpus; false when cpus is empty or the call fails.
bool SetThreadCpus(const std::vector<int>& cpus);

// What a placement comes to on the allowed CPUs.
struct CpuPlan {
  Placement placement = Placement::kFree;  // as applied: kSeparate falls back to kFree
  std::vector<int> allowed;                // the CPUs the benchmark was given
  // The host's CPU: the last allowed one, so the choice repeats from run to run; -1 when no
  // CPU could be read. It is chosen under every placement, since the shared-core comparison
  // needs it even when the main comparison runs free.
  int hostCpu = -1;
  std::vector<int> simulatorCpus;  // the main simulators' mask; empty: unpinned
  std::string note;                // why the placement asked for is not the one applied
};

// kSeparate with fewer than two allowed CPUs has no other CPU for the simulators and runs
// unpinned, saying so in note.
CpuPlan PlanPlacement(Placement wanted, const std::vector<int>& allowed);

// Pins the calling thread to one CPU for its lifetime and gives it back its earlier mask after;
// a cpu of -1, or a failed call, leaves the thread as it was.
class ScopedCpuPin {
 public:
  explicit ScopedCpuPin(int cpu);
  ScopedCpuPin(const ScopedCpuPin&) = delete;
  ScopedCpuPin& operator=(const ScopedCpuPin&) = delete;
  ~ScopedCpuPin();
  bool pinned() const { return !before_.empty(); }

 private:
  std::vector<int> before_;
};

}  // namespace quintrel::bench
