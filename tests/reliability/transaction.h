// One host transaction as a host performs it through the test host: Set_yyy then Get_yyy on the
// same channel and record array, with what the host saw of each call.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "reliability/host_process.h"

namespace reliability {

struct Transaction {
  bool answered = false;  // both calls returned within the wait
  int setResult = -1;
  bool good = false;      // Get_yyy's sixth parameter was written
  int count = -1;
  int error = -1;         // record 0's error flag after Get_yyy
  double value = 0;       // record 0's value after Get_yyy
  std::uint32_t bits = 0; // and its four value bytes, for a 16-bit write
  int valueType = -1;     // and its type
  std::chrono::milliseconds elapsed{0};

  // "Set_yyy 0, Get_yyy good, value 1234" and the like, for the published matrix.
  std::string Describe() const;
};

// A read of one word or float channel ("D.T.N.E.S").
Transaction ReadChannel(HostProcess& host, const std::string& channel);
// A write of a 16-bit word to one channel.
Transaction WriteWord(HostProcess& host, const std::string& channel, int word);
// The same as a host that calls Get_yyy after Set_yyy whatever Set_yyy returned, as its call
// order tells it to.
Transaction WriteWordAlwaysCollecting(HostProcess& host, const std::string& channel, int word);

}  // namespace reliability
