// EventLoop listens on the configured addresses, accepts clients, reads what they send and
// writes queued replies when they fall due, all from one thread, so a slow or silent client
// never holds up another and a delayed reply never blocks the loop. It touches the operating
// system only through a SocketApi. Every client gets a bounded share of each turn of the loop
// and of memory, whatever it sends, and clients that go silent or never finish a message are
// closed, so a hostile or careless client can neither starve others nor lock them out.
// Listen before Start; Call and Stop may be used from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "slcsim/connection.h"
#include "slcsim/socket_api.h"

namespace slcsim {

struct LoopLimits {
  // Clients served at once; at the limit the one silent the longest makes room for a new one.
  std::size_t maxConnections = 256;
  // A connection's unparsed input never grows past this: one largest accepted message.
  std::size_t maxInputBytes = 24 + 1024;
  // A connection that neither sends nor is sent anything for this long is closed (0: never).
  std::chrono::milliseconds idleTimeout{120000};
  // A connection whose message has begun and is not whole after this long is closed (0: never).
  std::chrono::milliseconds messageTimeout{10000};
};

class EventLoop {
 public:
  EventLoop(ConnectionHandler& handler, std::shared_ptr<SocketApi> sockets, LoopLimits limits);
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;
  ~EventLoop();

  // Binds and listens on address:port (host order; port 0 for any). False with the reason in
  // error when the address cannot be bound. REQUIRES: not started.
  bool Listen(std::uint32_t address, std::uint16_t port, std::string& error);
  // A UDP socket on address:port whose datagrams go to the handler's OnDatagram. False with the
  // reason in error when it cannot be bound. REQUIRES: not started.
  bool ListenDatagrams(std::uint32_t address, std::uint16_t port, std::string& error);
  // The port the listener made last got.
  std::uint16_t LastPort() const { return listeners_.empty() ? 0 : listeners_.back().port; }
  // The port the first listener got.
  std::uint16_t FirstPort() const;
  std::size_t ListenerCount() const { return listeners_.size(); }

  bool Start(std::string& error);
  // Closes every connection and listener and joins the thread. Safe to call twice.
  void Stop();

  // Runs work on the loop's thread and waits for it (runs it here when the loop is not running).
  // work may use CloseAllConnections.
  void Call(const std::function<void()>& work);
  // Loop thread only.
  void CloseAllConnections();

 private:
  struct Listener {
    SocketHandle handle = kNoSocket;
    std::uint32_t address = 0;
    std::uint16_t port = 0;
  };
  struct Client;
  // What each WaitEntry of a turn stands for.
  enum class EntryKind { kListener, kClient, kDatagrams };
  struct EntryOwner {
    EntryKind kind;
    std::size_t index;  // into listeners_, clients_ or datagrams_
  };

  void Run();
  void Turn();
  void Accept(Listener& listener, Clock::time_point now);
  void ServeDatagrams(Listener& socket);
  bool MakeRoom();
  void ReadFrom(Client& client, Clock::time_point now);
  void WriteDue(Client& client, Clock::time_point now);
  // The time-out that falls next for client, or time_point::max().
  Clock::time_point Deadline(const Client& client, CloseReason& reason) const;
  void Close(Client& client, CloseReason reason);
  void RunCalls();

  ConnectionHandler& handler_;
  std::shared_ptr<SocketApi> sockets_;
  LoopLimits limits_;
  std::vector<Listener> listeners_;
  std::vector<Listener> datagrams_;
  std::vector<std::unique_ptr<Client>> clients_;
  std::size_t open_ = 0;
  std::uint64_t nextId_ = 1;
  // Out of descriptors: the listeners rest until then, instead of waking the loop for ever.
  Clock::time_point acceptResumes_{};
  bool outOfDescriptors_ = false;
  bool noticeGiven_ = false;  // for this spell out of descriptors
  Clock::time_point nextNotice_{};
  std::vector<WaitEntry> entries_;
  std::vector<EntryOwner> owners_;

  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> running_{false};

  std::mutex callsMutex_;
  std::vector<std::function<void()>> calls_;
};

}  // namespace slcsim
