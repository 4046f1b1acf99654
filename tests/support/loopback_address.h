// Addresses where no controller answers, for the tests of connection faults. Each takes the
// first free address of a range, at port 44818, and holds it, so that no other test takes the
// address meanwhile.
#pragma once

#include <cstdint>
#include <vector>

#include "support/loopback_ranges.h"

namespace test_support {

inline constexpr std::uint16_t kControllerPort = 44818;

// Bound but not listening: a connection there is refused.
class RefusingAddress {
 public:
  explicit RefusingAddress(LoopbackRange range);
  RefusingAddress(const RefusingAddress&) = delete;
  RefusingAddress& operator=(const RefusingAddress&) = delete;
  ~RefusingAddress() { Release(); }

  bool ok() const { return address_ != 0; }
  std::uint32_t address() const { return address_; }
  // Gives the address up, so that a controller can start on it.
  void Release();

 private:
  int fd_ = -1;
  std::uint32_t address_ = 0;
};

// Listening, never accepting, with its accept queue full, so that the kernel drops every further
// handshake: a connect there is never answered, as with a host that is down.
class SilentAddress {
 public:
  explicit SilentAddress(LoopbackRange range);
  SilentAddress(const SilentAddress&) = delete;
  SilentAddress& operator=(const SilentAddress&) = delete;
  ~SilentAddress() { Release(); }

  bool ok() const { return address_ != 0; }
  std::uint32_t address() const { return address_; }
  // Gives the address up, so that a controller can start on it.
  void Release();

 private:
  int listenFd_ = -1;
  std::vector<int> fillers_;
  std::uint32_t address_ = 0;
};

}  // namespace test_support
