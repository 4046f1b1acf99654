/*
 * Turns a placement name into CPU masks and applies masks to the calling thread. PlanPlacement
 * only computes: it takes the list AllowedCpus read and returns a plan, which changes nothing
 * until the caller passes its CPUs to SetThreadCpus or ScopedCpuPin. ScopedCpuPin saves the mask
 * through AllowedCpus and sets and restores it through SetThreadCpus.
 */
#include "cpu_placement.h"

#include <pthread.h>
#include <sched.h>

namespace quintrel::bench {

std::optional<Placement> ParsePlacement(const std::string& text) {
  if (text == "separate") return Placement::kSeparate;
  if (text == "shared") return Placement::kShared;
  if (text == "free") return Placement::kFree;
  return std::nullopt;
}

const char* PlacementName(Placement placement) {
  switch (placement) {
    case Placement::kSeparate:
      return "separate";
    case Placement::kShared:
      return "shared";
    case Placement::kFree:
      return "free";
  }
  return "free";
}

std::vector<int> AllowedCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (::pthread_getaffinity_np(::pthread_self(), sizeof set, &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  }
  return cpus;
}

bool SetThreadCpus(const std::vector<int>& cpus) {
  if (cpus.empty()) return false;
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu : cpus) {
    // The set has a fixed size, so one number outside it rejects the whole list before the
    // thread's mask is touched.
    if (cpu < 0 || cpu >= CPU_SETSIZE) return false;
    CPU_SET(cpu, &set);
  }
  return ::pthread_setaffinity_np(::pthread_self(), sizeof set, &set) == 0;
}

CpuPlan PlanPlacement(Placement wanted, const std::vector<int>& allowed) {
  CpuPlan plan;
  plan.allowed = allowed;
  plan.placement = wanted;
  if (!allowed.empty()) plan.hostCpu = allowed.back();
  switch (wanted) {
    case Placement::kSeparate:
      if (allowed.size() < 2) {
        plan.placement = Placement::kFree;
        plan.note = allowed.empty() ? "the allowed CPUs cannot be read"
                                    : "one CPU allowed, none left for the simulators";
        plan.note += "; host and simulators run unpinned";
        break;
      }
      // With {0, 1, 2, 3} allowed, hostCpu is 3 and the simulators get {0, 1, 2}.
      plan.simulatorCpus.assign(allowed.begin(), allowed.end() - 1);
      break;
    case Placement::kShared:
      if (allowed.empty()) {
        plan.placement = Placement::kFree;
        plan.note = "the allowed CPUs cannot be read; host and simulators run unpinned";
        break;
      }
      plan.simulatorCpus = {plan.hostCpu};
      break;
    case Placement::kFree:
      break;
  }
  return plan;
}

ScopedCpuPin::ScopedCpuPin(int cpu) {
  if (cpu < 0) return;
  std::vector<int> before = AllowedCpus();
  // before_ is filled only once the pin has taken hold, so an empty before_ tells pinned() and the
  // destructor that there is nothing to undo.
  if (!before.empty() && SetThreadCpus({cpu})) before_ = std::move(before);
}

ScopedCpuPin::~ScopedCpuPin() {
  if (!before_.empty()) SetThreadCpus(before_);
}

}  // namespace quintrel::bench
