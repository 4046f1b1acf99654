/*
 * Runs the simulator's TCP traffic on one poll thread, with non-blocking sockets and a pipe that
 * wakes the thread. Each round of Run writes the replies that are due, drops closed clients,
 * polls, runs queued calls, then accepts and reads. Input goes to the handler through OnInput, and
 * what stands in a connection's output leaves in a later round through WriteDue. Listen must come
 * before Start, and Stop joins the thread before it touches clients or listeners.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>

#include "event_loop.h"

namespace slcsim {
namespace {

constexpr int kListenBacklog = 64;
constexpr std::size_t kReadChunk = 4096;
// A client that sends without reading its replies is not read from while this much waits for
// it, so it cannot make the simulator hold an ever-growing queue.
constexpr std::size_t kMaxQueuedBytes = 256 * 1024;

// frontWritten counts the bytes of the first chunk already sent, so chunks of 100 and 50 bytes
// with 30 written give 120.
std::size_t QueuedBytes(const Connection& connection) {
  std::size_t total = 0;
  for (const OutChunk& chunk : connection.output) total += chunk.bytes.size();
  return total - connection.frontWritten;
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

struct EventLoop::Listener {
  int fd = -1;
  std::uint32_t address = 0;
  std::uint16_t port = 0;
};

// Held by unique_ptr, so the Connection stays at one address while the vector grows or is
// compacted.
struct EventLoop::Client {
  int fd = -1;
  Connection connection;
  bool closed = false;
};

EventLoop::EventLoop(ConnectionHandler& handler, std::size_t maxConnections)
    : handler_(handler), maxConnections_(maxConnections) {}

EventLoop::~EventLoop() { Stop(); }

bool EventLoop::Listen(std::uint32_t address, std::uint16_t port, std::string& error) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  // A controller restarted on the same address must not wait for old connections to time out.
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  local.sin_addr.s_addr = htonl(address);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::listen(fd, kListenBacklog) != 0) {
    // The text is built before close, which may overwrite errno.
    error = "cannot listen on " + AddressText(address) + ":" + std::to_string(port) + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  // With port 0 the system picks the port, so the real one is read back for FirstPort and for each
  // connection's localPort.
  socklen_t size = sizeof local;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size);
  listeners_.push_back(Listener{fd, address, ntohs(local.sin_port)});
  return true;
}

std::uint16_t EventLoop::FirstPort() const {
  return listeners_.empty() ? 0 : listeners_.front().port;
}

bool EventLoop::Start(std::string& error) {
  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  wakeRead_ = fds[0];
  wakeWrite_ = fds[1];
  stopping_ = false;
  running_ = true;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void EventLoop::Stop() {
  // After the join the loop no longer uses the lists, so they can be emptied here. A second call
  // finds running_ false, the lists empty and the descriptors -1.
  if (running_) {
    stopping_ = true;
    Wake();
    thread_.join();
    running_ = false;
  }
  for (auto& client : clients_) Close(*client);
  clients_.clear();
  RunCalls();  // nobody may be left waiting on a call
  CloseFd(wakeRead_);
  CloseFd(wakeWrite_);
  for (auto& listener : listeners_) CloseFd(listener.fd);
  listeners_.clear();
}

// Must not be called from the loop thread while it runs: the caller would wait for a queue only it
// can empty.
void EventLoop::Call(const std::function<void()>& work) {
  if (!running_ || stopping_) {
    work();
    return;
  }
  // Shared, so the promise outlives set_value even if the waiting caller has already returned.
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  {
    std::lock_guard<std::mutex> lock(callsMutex_);
    calls_.push_back([work, done] {
      work();
      done->set_value();
    });
  }
  Wake();
  finished.wait();
}

void EventLoop::CloseAllConnections() {
  for (auto& client : clients_) Close(*client);
}

void EventLoop::Wake() {
  if (wakeWrite_ < 0) return;
  const char byte = 1;
  // A full pipe already guarantees a wake-up, so a failed write loses nothing.
  [[maybe_unused]] ssize_t written = ::write(wakeWrite_, &byte, 1);
}

void EventLoop::RunCalls() {
  std::vector<std::function<void()>> calls;
  {
    std::lock_guard<std::mutex> lock(callsMutex_);
    // Swapped out so the work runs without the mutex and Call can queue more meanwhile; what comes
    // later waits for the next round.
    calls.swap(calls_);
  }
  for (auto& call : calls) call();
}

void EventLoop::Close(Client& client) {
  // The flag makes OnClosed run once per client. The entry stays in clients_ until Run erases it,
  // so positions still match the poll set when a queued call closes clients in mid-round.
  if (client.closed) return;
  client.closed = true;
  CloseFd(client.fd);
  handler_.OnClosed(client.connection);
}

void EventLoop::Accept(Listener& listener) {
  for (;;) {
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    int fd = ::accept4(listener.fd, reinterpret_cast<sockaddr*>(&peer), &size,
                       SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // EAGAIN, or a client gone before we took it
    if (clients_.size() >= maxConnections_) {
      ::close(fd);
      continue;
    }
    // Split and byte-at-a-time replies must leave as the segments they were cut into.
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    auto client = std::make_unique<Client>();
    client->fd = fd;
    client->connection.id = nextId_++;
    client->connection.localAddress = listener.address;
    client->connection.localPort = listener.port;
    handler_.OnAccepted(client->connection);
    clients_.push_back(std::move(client));
  }
}

void EventLoop::ReadFrom(Client& client) {
  std::uint8_t buffer[kReadChunk];
  for (;;) {
    ssize_t n = ::recv(client.fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      auto& input = client.connection.input;
      input.insert(input.end(), buffer, buffer + n);
      // A short read means the socket is drained for now: 5000 waiting bytes come as 4096 and 904,
      // without a third recv.
      if (static_cast<std::size_t>(n) < sizeof buffer) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    Close(client);  // end of data or an error
    return;
  }
  handler_.OnInput(client.connection, Clock::now());
}

void EventLoop::WriteDue(Client& client, Clock::time_point now) {
  auto& output = client.connection.output;
  while (!client.closed && !output.empty() && output.front().due <= now) {
    OutChunk& chunk = output.front();
    std::size_t& written = client.connection.frontWritten;
    // frontWritten keeps the place across rounds: if 100 of 300 bytes were taken, the next call
    // goes on at byte 100.
    while (written < chunk.bytes.size()) {
      ssize_t n = ::send(client.fd, chunk.bytes.data() + written, chunk.bytes.size() - written,
                         MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // wait for POLLOUT
      if (n <= 0) {
        Close(client);
        return;
      }
      written += static_cast<std::size_t>(n);
    }
    // Copied first, because pop_front destroys the chunk.
    const bool closeAfter = chunk.closeAfter;
    output.pop_front();
    written = 0;
    if (closeAfter) Close(client);
  }
}

void EventLoop::Run() {
  std::vector<pollfd> fds;
  while (!stopping_) {
    const Clock::time_point now = Clock::now();
    for (auto& client : clients_) WriteDue(*client, now);
    // Erased before fds is built, so that both hold the clients in the same order.
    std::erase_if(clients_, [](const std::unique_ptr<Client>& c) { return c->closed; });

    fds.clear();
    fds.push_back(pollfd{wakeRead_, POLLIN, 0});
    for (auto& listener : listeners_) fds.push_back(pollfd{listener.fd, POLLIN, 0});
    int timeoutMs = -1;
    for (auto& client : clients_) {
      short events = QueuedBytes(client->connection) < kMaxQueuedBytes ? POLLIN : 0;
      const auto& output = client->connection.output;
      if (!output.empty()) {
        // WriteDue has just run with the same now, so a chunk still due means a full socket
        // buffer. Asking for POLLOUT in other cases would make poll return at once.
        if (output.front().due <= now) {
          events |= POLLOUT;
        } else {
          // Rounded up, so 2.3 ms waits 3; rounding down would wake too early and spin on a
          // timeout of 0. The 60000 ms cap only costs an extra round.
          const auto wait = std::chrono::ceil<std::chrono::milliseconds>(output.front().due - now);
          const int ms = static_cast<int>(std::min<std::int64_t>(wait.count(), 60000));
          timeoutMs = timeoutMs < 0 ? ms : std::min(timeoutMs, ms);
        }
      }
      fds.push_back(pollfd{client->fd, events, 0});
    }

    if (::poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR) break;

    if (fds[0].revents & POLLIN) {
      char drain[64];
      // Drained before RunCalls, so a call queued afterwards leaves a new byte and wakes the next
      // poll.
      while (::read(wakeRead_, drain, sizeof drain) > 0) {
      }
    }
    RunCalls();
    if (stopping_) break;

    std::size_t index = 1;
    for (auto& listener : listeners_) {
      if (fds[index++].revents & POLLIN) Accept(listener);
    }
    // Clients accepted just now are not in fds; they are polled next round.
    const std::size_t polledClients = fds.size() - index;
    for (std::size_t i = 0; i < polledClients && i < clients_.size(); ++i) {
      Client& client = *clients_[i];
      const short revents = fds[index + i].revents;
      if (client.closed || revents == 0) continue;
      if (revents & (POLLIN | POLLHUP | POLLERR)) ReadFrom(client);
    }
  }
}

}  // namespace slcsim
