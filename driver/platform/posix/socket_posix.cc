#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace quintrel::platform {
namespace {

// Linux sockets need no start-up; the count only keeps starts and stops honest.
int socketSystemStarts = 0;
thread_local int lastError = 0;

int Fd(SocketHandle socket) { return static_cast<int>(socket); }

int Remember(int result) {
  if (result < 0) lastError = errno;
  return result;
}

// poll() with EINTR retried against the original deadline, so a signal cannot stretch a wait.
int PollWithDeadline(pollfd* fds, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  // The readiness test before every send polls without waiting: it has no deadline to keep, so
  // it reads no clock.
  const auto deadline =
      timeoutMs != 0 ? Clock::now() + std::chrono::milliseconds(timeoutMs) : Clock::time_point{};
  for (;;) {
    const int result = ::poll(fds, 1, timeoutMs);
    if (result >= 0 || errno != EINTR) return Remember(result);
    if (timeoutMs == 0) continue;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    timeoutMs = left > 0 ? static_cast<int>(left) : 0;
  }
}

}  // namespace

bool StartSocketSystem() {
  ++socketSystemStarts;
  return true;
}

void StopSocketSystem() {
  if (socketSystemStarts > 0) --socketSystemStarts;
}

int LastSocketError() { return lastError; }

SocketErrorKind ClassifySocketError(int code) {
  if (code == ECONNREFUSED) return SocketErrorKind::kRefused;
  if (code == ETIMEDOUT) return SocketErrorKind::kTimedOut;
  return SocketErrorKind::kOther;
}

SocketHandle CreateTcpSocket() {
  const int fd = Remember(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
  return fd < 0 ? kNoSocket : fd;
}

bool ConnectSocket(SocketHandle socket, std::uint32_t ipv4Address, std::uint16_t port,
                   int timeoutMs) {
  // Connect without blocking so the host's thread is held for at most timeoutMs, not for the
  // kernel's two-minute default; then return the socket to blocking mode.
  const int fd = Fd(socket);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return Remember(-1), false;

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(ipv4Address);
  int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  if (result < 0 && (errno == EINPROGRESS || errno == EINTR)) {
    pollfd entry{fd, POLLOUT, 0};
    if (PollWithDeadline(&entry, timeoutMs) <= 0) {
      lastError = ETIMEDOUT;
      return false;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) < 0) return Remember(-1), false;
    if (error != 0) {
      lastError = error;
      return false;
    }
    result = 0;
  } else if (result < 0) {
    Remember(result);
    return false;
  }
  if (::fcntl(fd, F_SETFL, flags) < 0) return Remember(-1), false;
  return true;
}

long SendSome(SocketHandle socket, const ConstBytes* parts, int partCount) {
  constexpr int kMaxParts = 8;
  if (partCount < 0 || partCount > kMaxParts) return -1;
  if (partCount == 1) {
    for (;;) {
      const ssize_t sent = ::send(Fd(socket), parts[0].data, parts[0].size, MSG_NOSIGNAL);
      if (sent >= 0) return sent;
      if (errno != EINTR) return Remember(-1);
    }
  }
  iovec vectors[kMaxParts];
  for (int i = 0; i < partCount; ++i) {
    vectors[i].iov_base = const_cast<void*>(parts[i].data);
    vectors[i].iov_len = parts[i].size;
  }
  msghdr message{};
  message.msg_iov = vectors;
  message.msg_iovlen = static_cast<decltype(message.msg_iovlen)>(partCount);
  for (;;) {
    const ssize_t sent = ::sendmsg(Fd(socket), &message, MSG_NOSIGNAL);
    if (sent >= 0) return sent;
    if (errno != EINTR) return Remember(-1);
  }
}

long ReceiveSome(SocketHandle socket, void* buffer, std::size_t size) {
  for (;;) {
    const ssize_t received = ::recv(Fd(socket), buffer, size, 0);
    if (received >= 0) return received;
    if (errno != EINTR) return Remember(-1);
  }
}

bool SetReceiveTimeout(SocketHandle socket, int timeoutMs) {
  if (timeoutMs < 1) timeoutMs = 1;
  timeval limit{};
  limit.tv_sec = timeoutMs / 1000;
  limit.tv_usec = (timeoutMs % 1000) * 1000;
  return Remember(::setsockopt(Fd(socket), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit)) == 0;
}

long ReceiveWithTimeout(SocketHandle socket, void* buffer, std::size_t size) {
  const ssize_t received = ::recv(Fd(socket), buffer, size, 0);
  if (received >= 0) return received;
  // A receive time-out shows as "would block". A signal ends the wait even under SA_RESTART
  // once a time-out is set; retrying here would start the full time-out again, so the caller,
  // who knows its deadline, decides.
  if (errno == EAGAIN || errno == EWOULDBLOCK) return kReceiveTimedOut;
  if (errno == EINTR) return kReceiveInterrupted;
  return Remember(-1);
}

WaitResult WaitReadable(SocketHandle socket, int timeoutMs) {
  pollfd entry{Fd(socket), POLLIN, 0};
  const int result = PollWithDeadline(&entry, timeoutMs < 0 ? 0 : timeoutMs);
  if (result < 0) return WaitResult::kFailed;
  if (result == 0) return WaitResult::kTimedOut;
  // End of data, a hang-up and a pending error all make the socket "readable": the receive that
  // follows reports them, as select() would have let it.
  if (entry.revents & POLLNVAL) return WaitResult::kFailed;
  return WaitResult::kReady;
}

Readiness PollNow(SocketHandle socket) {
  pollfd entry{Fd(socket), POLLIN | POLLOUT, 0};
  const int result = PollWithDeadline(&entry, 0);
  Readiness readiness{};
  if (result < 0) {
    readiness.failed = true;
    return readiness;
  }
  readiness.readable = (entry.revents & (POLLIN | POLLRDHUP)) != 0;
  readiness.writable = (entry.revents & POLLOUT) != 0;
  readiness.failed = (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
  return readiness;
}

int ShutdownSocket(SocketHandle socket) {
  return Remember(::shutdown(Fd(socket), SHUT_RDWR)) < 0 ? kSocketError : 0;
}

int CloseSocket(SocketHandle socket) {
  // close() must not be retried on EINTR on Linux: the descriptor is already gone.
  return Remember(::close(Fd(socket))) < 0 ? kSocketError : 0;
}

}  // namespace quintrel::platform
