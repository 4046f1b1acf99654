// What the benchmark's child processes (the simulator process, the independent peer) share:
// how one is asked to end and, past a bound, made to.
#pragma once

#include <sys/types.h>

namespace quintrel::bench {

// Closes toChild (the child's input, which asks it to end; -1 when already closed) and waits up
// to timeoutMs for pid to exit, then kills it. Both are reset to -1; a pid of -1 is no child.
void EndChild(pid_t& pid, int& toChild, int timeoutMs);

}  // namespace quintrel::bench
