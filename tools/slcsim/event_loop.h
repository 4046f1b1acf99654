// EventLoop is the simulator's only contact with the operating system: it listens on the
// configured addresses, accepts clients, reads what they send and writes queued replies when
// they fall due, all from one thread that waits with poll, so a slow or silent client never holds
// up another and a delayed reply never blocks the loop. Listen before Start; Call and Stop may be
// used from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "connection.h"

namespace slcsim {

class EventLoop {
 public:
  EventLoop(ConnectionHandler& handler, std::size_t maxConnections);
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;
  ~EventLoop();

  // Binds and listens on address:port (host order; port 0 for any). False with the reason in
  // error when the address cannot be bound. REQUIRES: not started.
  bool Listen(std::uint32_t address, std::uint16_t port, std::string& error);
  // The port the first listener got.
  std::uint16_t FirstPort() const;

  bool Start(std::string& error);
  // Closes every connection and listener and joins the thread. Safe to call twice.
  void Stop();

  // Runs work on the loop's thread and waits for it (runs it here when the loop is not running).
  // work may use ForEachConnection and CloseConnection.
  void Call(const std::function<void()>& work);
  // Loop thread only.
  void CloseAllConnections();

 private:
  struct Listener;
  struct Client;
  void Run();
  void Accept(Listener& listener);
  void ReadFrom(Client& client);
  void WriteDue(Client& client, Clock::time_point now);
  void Close(Client& client);
  void RunCalls();
  void Wake();

  ConnectionHandler& handler_;
  std::size_t maxConnections_;
  std::vector<Listener> listeners_;
  std::vector<std::unique_ptr<Client>> clients_;
  std::uint64_t nextId_ = 1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  bool running_ = false;

  std::mutex callsMutex_;
  std::vector<std::function<void()>> calls_;
};

}  // namespace slcsim
