// PeerProcess runs an independent client of these controllers, written in another language, in
// a child process that takes its turns when told: "run MS" on its standard input, one line
// "done TRANSACTIONS SECONDS" back. The benchmark times it in the same rounds as the floor and
// the driver, against the same simulated controller. A peer that cannot start or stops
// answering is reported and left out; it never fails the benchmark. Benchmark code only.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace quintrel::bench {

class PeerProcess {
 public:
  PeerProcess() = default;
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;
  ~PeerProcess();

  // Starts argv and waits for its line "ready VALUE". False, with the reason in Error(), when
  // it cannot start, says "failed ..." or is not ready in time.
  bool Start(const std::vector<std::string>& argv);
  // Transactions per second over one slice of about ms; 0, with the reason in Error() and the
  // child stopped, when it does not answer in time or answers anything but "done".
  double RunSlice(int ms);
  void Stop();

  bool Running() const { return pid_ > 0; }
  // What the peer read when it got ready (the value of the element it polls).
  const std::string& ReadyValue() const { return readyValue_; }
  const std::string& Error() const { return error_; }

 private:
  // The next line from the child within timeoutMs, or false.
  bool ReadLine(int timeoutMs, std::string& line);

  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
  std::string pending_;
  std::string readyValue_;
  std::string error_;
};

}  // namespace quintrel::bench
