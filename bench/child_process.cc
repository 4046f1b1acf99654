/*
 * Ends a child by polling for its exit every 10 ms, so that it is reaped whether it leaves by
 * itself or only after SIGKILL.
 */
#include "child_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace quintrel::bench {

void EndChild(pid_t& pid, int& toChild, int timeoutMs) {
  if (toChild >= 0) ::close(toChild);
  toChild = -1;
  if (pid > 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    // Zero means still running; a reaped child or a waitpid error ends the loop.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  pid = -1;
}

}  // namespace quintrel::bench
