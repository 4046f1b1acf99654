/*
 * Backs the simulator's socket interface with non-blocking POSIX sockets and poll, so that Wait is
 * the one call meant to block. Handles from Listen, Accept and OpenDatagram go into Wait's
 * entries, and the flags it fills in tell the loop which to accept on, read or write. Errno values
 * become the interface's statuses or error text. OpenWaker must have made its pipe before
 * Interrupt can end a Wait.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "slcsim/socket_api.h"

namespace slcsim {
namespace {

constexpr int kListenBacklog = 64;

int Fd(SocketHandle handle) { return static_cast<int>(handle); }

// A non-blocking socket of type bound to address:port, or -1 with error saying why. A controller
// restarted on the same address must not wait for old connections to time out.
int BoundSocket(int type, std::uint32_t address, std::uint16_t port, std::string& error) {
  const int fd = ::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  local.sin_addr.s_addr = htonl(address);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    // The text is taken before close, which may overwrite errno.
    error = std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

// Handed-out sockets are not tracked: the destructor closes just the waker pipe, and the caller
// must Close each handle.
class PosixSockets : public SocketApi {
 public:
  ~PosixSockets() override { CloseWaker(); }

  std::size_t RaiseDescriptorLimit() override {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    // Raises the soft limit to the hard one: from 1024 and 4096 the result is 4096, or 1024 if
    // setrlimit fails.
    if (limit.rlim_cur < limit.rlim_max) {
      rlimit raised = limit;
      raised.rlim_cur = limit.rlim_max;
      // An unlimited hard limit is still capped by the kernel; keeping the old soft limit then
      // is no worse than before.
      if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? 0 : static_cast<std::size_t>(limit.rlim_cur);
  }

  SocketHandle Listen(std::uint32_t address, std::uint16_t port, std::uint16_t& boundPort,
                      std::string& error) override {
    const int fd = BoundSocket(SOCK_STREAM, address, port, error);
    if (fd < 0) return kNoSocket;
    if (::listen(fd, kListenBacklog) != 0) {
      error = std::strerror(errno);
      ::close(fd);
      return kNoSocket;
    }
    // With port 0 the kernel picks the port, so the bound one is read back.
    sockaddr_in local{};
    socklen_t size = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size);
    boundPort = ntohs(local.sin_port);
    return fd;
  }

  Accepted Accept(SocketHandle listener) override {
    for (;;) {
      const int fd = ::accept4(Fd(listener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd >= 0) {
        // Split and byte-at-a-time replies must leave as the segments they were cut into.
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return {AcceptStatus::kAccepted, fd};
      }
      // A signal, or a client that gave up while queued, must not hide the next client in the
      // queue.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // Kept apart from kNothing because the client can stay queued and keep the listener
      // readable, so simply waiting again could spin.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        return {AcceptStatus::kOutOfDescriptors, kNoSocket};
      }
      return {};
    }
  }

  IoResult Receive(SocketHandle handle, std::span<std::uint8_t> into) override {
    for (;;) {
      const ssize_t n = ::recv(Fd(handle), into.data(), into.size(), 0);
      // Zero means the peer finished sending and falls through to kClosed; an empty buffer also
      // yields zero, so into must have room.
      if (n > 0) return {IoStatus::kDone, static_cast<std::size_t>(n)};
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return {};
      return {IoStatus::kClosed, 0};
    }
  }

  IoResult Send(SocketHandle handle, std::span<const std::uint8_t> bytes) override {
    for (;;) {
      // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE and
      // by default end the process. The kernel may take fewer bytes than offered, so the caller
      // must send the rest later.
      const ssize_t n = ::send(Fd(handle), bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n > 0) return {IoStatus::kDone, static_cast<std::size_t>(n)};
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return {};
      return {IoStatus::kClosed, 0};
    }
  }

  bool SupportsDatagrams() const override { return true; }

  SocketHandle OpenDatagram(std::uint32_t address, std::uint16_t port, std::string& error) override {
    const int fd = BoundSocket(SOCK_DGRAM, address, port, error);
    return fd < 0 ? kNoSocket : fd;
  }

  IoResult ReceiveFrom(SocketHandle handle, std::span<std::uint8_t> into, std::uint32_t& fromAddress,
                       std::uint16_t& fromPort) override {
    for (;;) {
      sockaddr_in peer{};
      socklen_t size = sizeof peer;
      // A 600-byte datagram read into 512 bytes fills the buffer but returns 600, so the caller
      // must compare bytes with its buffer size before using the data.
      const ssize_t n = ::recvfrom(Fd(handle), into.data(), into.size(), MSG_TRUNC,
                                   reinterpret_cast<sockaddr*>(&peer), &size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return {};  // nothing waiting, or an error report of an earlier datagram
      fromAddress = ntohl(peer.sin_addr.s_addr);
      fromPort = ntohs(peer.sin_port);
      // MSG_TRUNC gives the datagram's own length: one longer than the buffer is not ours.
      return {IoStatus::kDone, static_cast<std::size_t>(n)};
    }
  }

  void SendTo(SocketHandle handle, std::span<const std::uint8_t> bytes, std::uint32_t toAddress,
              std::uint16_t toPort) override {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(toPort);
    peer.sin_addr.s_addr = htonl(toAddress);
    ::sendto(Fd(handle), bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&peer),
             sizeof peer);
  }

  void Close(SocketHandle handle) override {
    if (handle != kNoSocket) ::close(Fd(handle));
  }

  bool OpenWaker(std::string& error) override {
    int fds[2];
    // Both ends must be non-blocking: the read end so that Wait's drain loop stops once the pipe
    // is empty, the write end so that Interrupt cannot hang on a full pipe.
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
      error = std::string("pipe: ") + std::strerror(errno);
      return false;
    }
    wakeRead_ = fds[0];
    wakeWrite_ = fds[1];
    return true;
  }

  void CloseWaker() override {
    if (wakeRead_ >= 0) ::close(wakeRead_);
    if (wakeWrite_ >= 0) ::close(wakeWrite_);
    // Resetting to -1 makes a second call harmless, such as the destructor's after an explicit
    // close.
    wakeRead_ = wakeWrite_ = -1;
  }

  bool Wait(std::vector<WaitEntry>& entries, int timeoutMs) override {
    fds_.clear();
    // The waker takes slot 0, so entry i sits at i + 1. Before OpenWaker its descriptor is -1,
    // which poll ignores.
    fds_.push_back(pollfd{wakeRead_, POLLIN, 0});
    for (const WaitEntry& entry : entries) {
      const short events = static_cast<short>((entry.wantRead ? POLLIN : 0) |
                                              (entry.wantWrite ? POLLOUT : 0));
      fds_.push_back(pollfd{Fd(entry.handle), events, 0});
    }
    // A signal counts as an early return, not a failure; the entries' flags are left as they were
    // passed in.
    if (::poll(fds_.data(), fds_.size(), timeoutMs) < 0) return errno == EINTR;
    // Emptying the pipe merges several interrupts into one wake-up; a byte left behind would make
    // the next poll return at once.
    if (fds_[0].revents & POLLIN) {
      char drain[64];
      while (::read(wakeRead_, drain, sizeof drain) > 0) {
      }
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const short revents = fds_[i + 1].revents;
      // poll reports hang-ups and errors even when they were not asked for, so an entry without
      // wantRead can still turn readable.
      entries[i].readable = (revents & (POLLIN | POLLHUP | POLLERR)) != 0;
      entries[i].writable = (revents & POLLOUT) != 0;
    }
    return true;
  }

  void Interrupt() override {
    if (wakeWrite_ < 0) return;
    const char byte = 1;
    // A full pipe already guarantees a wake-up, so a failed write loses nothing.
    [[maybe_unused]] ssize_t written = ::write(wakeWrite_, &byte, 1);
  }

 private:
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::vector<pollfd> fds_;
};

}  // namespace

std::shared_ptr<SocketApi> SystemSockets() { return std::make_shared<PosixSockets>(); }

}  // namespace slcsim
