#include "platform/socket.h"

// winsock2.h must come before windows.h, which would otherwise pull in the old winsock.h.
#include <winsock2.h>
#include <windows.h>

namespace quintrel::platform {
namespace {

// Version 1.1 is all the driver needs; Winsock 2 grants it and still offers every call below.
constexpr WORD kRequestedVersion = 0x0101;

SOCKET Native(SocketHandle socket) { return static_cast<SOCKET>(socket); }

// A timeval for select(); a negative wait counts as none.
timeval WaitTime(int timeoutMs) {
  if (timeoutMs < 0) timeoutMs = 0;
  timeval wait{};
  wait.tv_sec = timeoutMs / 1000;
  wait.tv_usec = (timeoutMs % 1000) * 1000;
  return wait;
}

// One socket in a fresh set. Winsock's fd_set is a count and an array of handles rather than a
// bit map indexed by descriptor, so any handle value fits.
fd_set SetOf(SocketHandle socket) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(Native(socket), &set);
  return set;
}

// The socket's pending error, taken (and so cleared) from the socket itself.
int PendingError(SocketHandle socket) {
  int error = 0;
  int length = sizeof error;
  if (::getsockopt(Native(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error),
                   &length) == SOCKET_ERROR) {
    return ::WSAGetLastError();
  }
  return error;
}

bool SetBlocking(SocketHandle socket, bool blocking) {
  u_long nonBlocking = blocking ? 0 : 1;
  return ::ioctlsocket(Native(socket), FIONBIO, &nonBlocking) != SOCKET_ERROR;
}

}  // namespace

bool StartSocketSystem() {
  WSADATA data;
  const int result = ::WSAStartup(kRequestedVersion, &data);
  if (result != 0) {
    // WSAStartup reports its error only as its result; keep it where LastSocketError looks, so the
    // caller's message carries the real cause.
    ::WSASetLastError(result);
    return false;
  }
  return true;
}

void StopSocketSystem() { ::WSACleanup(); }

int LastSocketError() { return ::WSAGetLastError(); }

SocketErrorKind ClassifySocketError(int code) {
  if (code == WSAECONNREFUSED) return SocketErrorKind::kRefused;
  if (code == WSAETIMEDOUT) return SocketErrorKind::kTimedOut;
  return SocketErrorKind::kOther;
}

SocketHandle CreateTcpSocket() {
  const SOCKET created = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (created == INVALID_SOCKET) return kNoSocket;
  // A program the host starts later must not keep the controller's connection open.
  ::SetHandleInformation(reinterpret_cast<HANDLE>(created), HANDLE_FLAG_INHERIT, 0);
  return static_cast<SocketHandle>(created);
}

bool ConnectSocket(SocketHandle socket, std::uint32_t ipv4Address, std::uint16_t port,
                   int timeoutMs) {
  // Connect without blocking so the host's thread is held for at most timeoutMs, not for the
  // system's retry schedule of some twenty seconds; then return the socket to blocking mode.
  if (!SetBlocking(socket, false)) return false;

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = ::htons(port);
  address.sin_addr.s_addr = ::htonl(ipv4Address);
  if (::connect(Native(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
      SOCKET_ERROR) {
    if (::WSAGetLastError() != WSAEWOULDBLOCK) return false;
    // A refused or failed attempt shows in the exception set, a completed one in the write set.
    fd_set writable = SetOf(socket);
    fd_set failed = SetOf(socket);
    timeval wait = WaitTime(timeoutMs);
    const int ready = ::select(0, nullptr, &writable, &failed, &wait);
    if (ready == SOCKET_ERROR) return false;
    if (ready == 0) {
      ::WSASetLastError(WSAETIMEDOUT);
      return false;
    }
    const int error = PendingError(socket);
    if (FD_ISSET(Native(socket), &failed) || error != 0) {
      ::WSASetLastError(error != 0 ? error : WSAECONNREFUSED);
      return false;
    }
  }
  return SetBlocking(socket, true);
}

long SendSome(SocketHandle socket, const ConstBytes* parts, int partCount) {
  constexpr int kMaxParts = 8;
  if (partCount < 0 || partCount > kMaxParts) return -1;
  WSABUF buffers[kMaxParts];
  for (int i = 0; i < partCount; ++i) {
    buffers[i].buf = static_cast<char*>(const_cast<void*>(parts[i].data));
    buffers[i].len = static_cast<ULONG>(parts[i].size);
  }
  DWORD sent = 0;
  if (::WSASend(Native(socket), buffers, static_cast<DWORD>(partCount), &sent, 0, nullptr,
                nullptr) == SOCKET_ERROR) {
    return -1;
  }
  return static_cast<long>(sent);
}

long ReceiveSome(SocketHandle socket, void* buffer, std::size_t size) {
  // recv takes an int count; a larger request is simply served in more than one receive.
  const int count = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(size);
  const int received = ::recv(Native(socket), static_cast<char*>(buffer), count, 0);
  return received == SOCKET_ERROR ? -1 : received;
}

bool SetReceiveTimeout(SocketHandle socket, int timeoutMs) {
  const DWORD limit = timeoutMs < 1 ? 1 : static_cast<DWORD>(timeoutMs);
  return ::setsockopt(Native(socket), SOL_SOCKET, SO_RCVTIMEO,
                      reinterpret_cast<const char*>(&limit), sizeof limit) != SOCKET_ERROR;
}

long ReceiveWithTimeout(SocketHandle socket, void* buffer, std::size_t size) {
  const long received = ReceiveSome(socket, buffer, size);
  if (received >= 0) return received;
  // Winsock counts a receive time-out as an error of its own, and signals do not end waits.
  return ::WSAGetLastError() == WSAETIMEDOUT ? kReceiveTimedOut : -1;
}

WaitResult WaitReadable(SocketHandle socket, int timeoutMs) {
  fd_set readable = SetOf(socket);
  timeval wait = WaitTime(timeoutMs);
  const int result = ::select(0, &readable, nullptr, nullptr, &wait);
  if (result == SOCKET_ERROR) return WaitResult::kFailed;
  if (result == 0) return WaitResult::kTimedOut;
  // End of data and a reset connection also make the socket readable; the receive that follows
  // reports them.
  return WaitResult::kReady;
}

Readiness PollNow(SocketHandle socket) {
  fd_set readable = SetOf(socket);
  fd_set writable = SetOf(socket);
  timeval noWait{};
  Readiness readiness{};
  if (::select(0, &readable, &writable, nullptr, &noWait) == SOCKET_ERROR) {
    readiness.failed = true;
    return readiness;
  }
  readiness.readable = FD_ISSET(Native(socket), &readable) != 0;
  readiness.writable = FD_ISSET(Native(socket), &writable) != 0;
  return readiness;
}

int ShutdownSocket(SocketHandle socket) {
  return ::shutdown(Native(socket), SD_BOTH) == SOCKET_ERROR ? kSocketError : 0;
}

int CloseSocket(SocketHandle socket) {
  return ::closesocket(Native(socket)) == SOCKET_ERROR ? kSocketError : 0;
}

}  // namespace quintrel::platform
