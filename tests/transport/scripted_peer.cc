/*
 * Runs a TCP server whose accept thread hands each connection to a thread of its own, which plays
 * the script with the same index. The connection threads append what they read to a log per
 * connection and raise counters, all under one mutex, and a condition variable wakes the test
 * thread waiting on those counters. Shutdown rests on an atomic flag that the polling and sleeping
 * loops look at between short slices. Stop needs its order: flag, accept thread, queued
 * connections, then connection threads.
 */
#include "transport/scripted_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "bytes/byte_order.h"

namespace quintrel::testing {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint16_t kPort = 44818;
// How often a blocked script looks whether the test is shutting the peer down.
constexpr int kSliceMs = 20;

sockaddr_in LoopbackAddress(std::uint32_t address) {
  sockaddr_in socketAddress{};
  socketAddress.sin_family = AF_INET;
  socketAddress.sin_port = htons(kPort);
  socketAddress.sin_addr.s_addr = htonl(address);
  return socketAddress;
}

constexpr int kDoNotListen = -1;
int lastBindError = 0;

// A socket bound to port 44818 of the first free address of first..last and, unless backlog is
// kDoNotListen, listening; -1 when no address is free.
int BindFree(std::uint32_t first, std::uint32_t last, bool reuseAddress, int backlog,
             std::uint32_t& bound) {
  for (std::uint32_t address = first; address <= last; ++address) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      // A failure to create a socket does not depend on the address, so the search ends here
      // instead of trying the next one.
      lastBindError = errno;
      return -1;
    }
    if (reuseAddress) {
      // Earlier tests leave connections in TIME_WAIT on these addresses.
      const int on = 1;
      ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    const sockaddr_in socketAddress = LoopbackAddress(address);
    // Two sockets that allow reuse may both bind an address; only one of them can then listen,
    // so a failed listen means the address is taken, too.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&socketAddress), sizeof socketAddress) == 0 &&
        (backlog == kDoNotListen || ::listen(fd, backlog) == 0)) {
      bound = address;
      return fd;
    }
    // Saved before close, which may change errno.
    lastBindError = errno;
    ::close(fd);
  }
  return -1;
}

// Rounds down, so with 0.6 ms left the result is already 0. Never negative, because poll would
// take a negative time-out as wait forever.
int MillisecondsLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

std::string LastBindError() { return std::strerror(lastBindError); }

PeerConnection::PeerConnection(ScriptedPeer& peer, int fd, int index)
    : peer_(peer), fd_(fd), index_(index) {}

PeerConnection::~PeerConnection() { Close(); }

bool PeerConnection::StopRequested() const { return peer_.stop_.load(); }

// Never takes more than n bytes off the socket, so the next read starts right after them: for n =
// 5000 the first recv asks for 4096 and, if it gets them, the second for 904.
Bytes PeerConnection::Read(std::size_t n, int timeoutMs) {
  Bytes bytes;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (fd_ >= 0 && bytes.size() < n && !StopRequested()) {
    const int left = MillisecondsLeft(deadline);
    if (left == 0) break;
    pollfd entry{fd_, POLLIN, 0};
    // An elapsed slice and a poll interrupted by a signal both go round again, where the stop flag
    // and the deadline are tested.
    if (::poll(&entry, 1, left < kSliceMs ? left : kSliceMs) <= 0) continue;
    std::uint8_t chunk[4096];
    const std::size_t want = n - bytes.size() < sizeof chunk ? n - bytes.size() : sizeof chunk;
    const ssize_t got = ::recv(fd_, chunk, want, 0);
    if (got <= 0) break;
    peer_.Log(index_, chunk, static_cast<std::size_t>(got));
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  return bytes;
}

// Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a client that hung up
// into an error return, which ends the write silently, instead of a SIGPIPE.
void PeerConnection::Write(const Bytes& bytes) {
  std::size_t sent = 0;
  while (fd_ >= 0 && sent < bytes.size()) {
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

void PeerConnection::Pause(int ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  while (!StopRequested() && MillisecondsLeft(deadline) > 0) {
    const int left = MillisecondsLeft(deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(left < kSliceMs ? left : kSliceMs));
  }
}

// The flag is tested first, so one that is already set gives true even when the time is up or a
// stop was requested.
bool PeerConnection::WaitUntil(const std::atomic<bool>& flag, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!flag.load()) {
    if (StopRequested() || MillisecondsLeft(deadline) == 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool PeerConnection::ReadUntilClosed(int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (fd_ >= 0 && !StopRequested()) {
    const int left = MillisecondsLeft(deadline);
    if (left == 0) return false;
    pollfd entry{fd_, POLLIN, 0};
    if (::poll(&entry, 1, left < kSliceMs ? left : kSliceMs) <= 0) continue;
    std::uint8_t chunk[4096];
    const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
    // A reset by the client makes recv fail and counts as closed, too.
    if (got <= 0) return true;
    peer_.Log(index_, chunk, static_cast<std::size_t>(got));
  }
  return false;
}

void PeerConnection::Signal() {
  std::lock_guard lock(peer_.mutex_);
  ++peer_.signals_;
  peer_.changed_.notify_all();
}

// Clearing fd_ lets a script close early: the destructor's second call then does nothing, rather
// than closing a number that may by then belong to another socket.
void PeerConnection::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void PeerConnection::Reset() {
  if (fd_ < 0) return;
  // Lingering switched on with a time of zero makes close drop unsent data and send a reset.
  const linger abortive{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
  Close();
}

std::unique_ptr<ScriptedPeer> ScriptedPeer::Start(std::vector<Script> scripts,
                                                  std::uint32_t first, std::uint32_t last) {
  std::uint32_t address = 0;
  const int fd = BindFree(first, last, true, 16, address);
  if (fd < 0) return nullptr;
  return std::unique_ptr<ScriptedPeer>(new ScriptedPeer(fd, address, std::move(scripts)));
}

ScriptedPeer::ScriptedPeer(int listenFd, std::uint32_t address, std::vector<Script> scripts)
    : listenFd_(listenFd), address_(address), scripts_(std::move(scripts)) {
  // Started in the body, when the mutex and the counters, declared after the thread member, are
  // constructed; the loop uses them at once.
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

ScriptedPeer::~ScriptedPeer() { Stop(); }

void ScriptedPeer::AcceptLoop() {
  while (!stop_.load()) {
    pollfd entry{listenFd_, POLLIN, 0};
    if (::poll(&entry, 1, kSliceMs) <= 0) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) Serve(fd);
  }
}

void ScriptedPeer::Serve(int fd) {
  std::lock_guard lock(mutex_);
  const int index = accepted_++;
  // Added even for a connection without a script, so that log and connection indexes stay in step.
  received_.emplace_back();
  if (static_cast<std::size_t>(index) >= scripts_.size()) {
    ::close(fd);
    return;
  }
  connectionThreads_.emplace_back([this, fd, index] {
    {
      // The inner scope closes the connection before the script is counted as done, so a test
      // returning from WaitScriptsDone knows the socket is closed.
      PeerConnection connection(*this, fd, index);
      scripts_[static_cast<std::size_t>(index)](connection);
    }
    std::lock_guard doneLock(mutex_);
    ++scriptsDone_;
    changed_.notify_all();
  });
}

void ScriptedPeer::Log(int index, const std::uint8_t* bytes, std::size_t n) {
  std::lock_guard lock(mutex_);
  Bytes& log = received_[static_cast<std::size_t>(index)];
  log.insert(log.end(), bytes, bytes + n);
}

bool ScriptedPeer::WaitSignals(int n, int timeoutMs) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return signals_ >= n; });
}

bool ScriptedPeer::WaitScriptsDone(int n, int timeoutMs) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return scriptsDone_ >= n; });
}

// Clearing listenFd_ makes a repeated call, such as the destructor's, skip to the count.
int ScriptedPeer::Stop() {
  if (listenFd_ >= 0) {
    stop_.store(true);
    acceptThread_.join();
    // Connections the client made are complete in the accept queue even when no script ran.
    const int flags = ::fcntl(listenFd_, F_GETFL);
    ::fcntl(listenFd_, F_SETFL, flags | O_NONBLOCK);
    for (int fd; (fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
      std::lock_guard lock(mutex_);
      ++accepted_;
      ::close(fd);
    }
    ::close(listenFd_);
    listenFd_ = -1;
    // Joined without holding mutex_, which the ending threads need for their logs and for the done
    // count; holding it would deadlock. The accept thread has ended, so the list no longer grows.
    for (std::thread& thread : connectionThreads_) thread.join();
  }
  std::lock_guard lock(mutex_);
  return accepted_;
}

Bytes ScriptedPeer::Received(int connection) const {
  std::lock_guard lock(mutex_);
  // Connections that Stop took from the queue are counted but have no log, and give an empty
  // result here.
  if (connection < 0 || static_cast<std::size_t>(connection) >= received_.size()) return {};
  return received_[static_cast<std::size_t>(connection)];
}

}  // namespace quintrel::testing
