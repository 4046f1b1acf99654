// Counts the allocations the calling thread makes between Start and Stop, through replaced
// global operator new; other threads (a simulated controller's) are not counted.
#pragma once

namespace linktest {

void StartCountingAllocations();
// The number of allocations since StartCountingAllocations on this thread.
long StopCountingAllocations();

}  // namespace linktest
