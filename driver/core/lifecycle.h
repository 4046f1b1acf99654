// Starting and stopping the driver for the host: name and numbers for the host, the device
// table, the media library number, and the socket system, whose starts and stops this module
// keeps paired. Open_yyy and Close_yyy drive the one process-wide instance; tests make their
// own with a socket system of their choosing and a directory of their own. Host's thread only.
#pragma once

#include <string>

namespace quintrel {

class DriverLifecycle {
 public:
  struct SocketSystem {
    bool (*start)();
    void (*stop)();
    int (*lastError)();
  };

  // The platform's socket system.
  DriverLifecycle();
  explicit DriverLifecycle(SocketSystem sockets) : sockets_(sockets) {}

  // Open_yyy's steps with hostDirectory as the place of the table file and the media libraries.
  // REQUIRES: driverName holds at least 7 bytes.
  int Open(const std::string& hostDirectory, int& mediaNumber, char* driverName, int& third,
           int& fourth, int& fifth);
  // Close_yyy's steps: every link destroyed, then one stop for every start this instance made.
  int Close();

  // Starts of the socket system not yet matched by a stop.
  int OpenSocketStarts() const { return socketStarts_; }

 private:
  SocketSystem sockets_;
  int socketStarts_ = 0;
};

}  // namespace quintrel
