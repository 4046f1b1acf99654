// The socket calls the transport needs, and nothing more. Handles are plain integers so that no OS
// type leaks upward; every call that a signal can interrupt is retried inside. All calls run on
// the caller's thread; none keeps state beyond the handle it is given.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quintrel::platform {

using SocketHandle = std::intptr_t;
inline constexpr SocketHandle kNoSocket = -1;
inline constexpr int kSocketError = -1;

// Starts the socket system (version 1.1 where the platform asks for one). Every successful start
// must be matched by one StopSocketSystem.
bool StartSocketSystem();
void StopSocketSystem();
// The platform's last socket error code, as reported after a failed socket call.
int LastSocketError();

// What a failed call's error code means where the driver explains it; everything else is kOther.
enum class SocketErrorKind { kRefused, kTimedOut, kOther };
SocketErrorKind ClassifySocketError(int code);

// An IPv4 TCP stream socket that child processes do not inherit; kNoSocket on failure.
SocketHandle CreateTcpSocket();

// Connects to ipv4Address (first octet in the most significant byte) and port. Gives up after
// timeoutMs milliseconds; a refused connection fails at once. The socket stays blocking.
bool ConnectSocket(SocketHandle socket, std::uint32_t ipv4Address, std::uint16_t port,
                   int timeoutMs);

struct ConstBytes {
  const void* data;
  std::size_t size;
};

// One send of the parts in order, as one stream of bytes (a gathered send; a single part goes
// out with a plain send, which costs the kernel less). Returns the number of bytes the platform
// took, or -1 on error. Never raises SIGPIPE or its like.
long SendSome(SocketHandle socket, const ConstBytes* parts, int partCount);

// One receive: the number of bytes received (at least 1), 0 when the peer has closed, -1 on error.
long ReceiveSome(SocketHandle socket, void* buffer, std::size_t size);

// Bounds every later ReceiveWithTimeout on the socket to timeoutMs (at least 1). False when the
// platform refused; the socket is then as it was.
bool SetReceiveTimeout(SocketHandle socket, int timeoutMs);

// One receive that waits at most the socket's receive time-out: as ReceiveSome, or
// kReceiveTimedOut when nothing came within it, or kReceiveInterrupted when a signal ended the
// wait early (the caller decides whether its own deadline leaves room for another). The wait and
// the receive are one call, where a wait before a receive would be two. A time-out may leave the
// connection unusable on some platforms: the caller closes it.
// REQUIRES: SetReceiveTimeout succeeded on the socket.
inline constexpr long kReceiveTimedOut = -2;
inline constexpr long kReceiveInterrupted = -3;
long ReceiveWithTimeout(SocketHandle socket, void* buffer, std::size_t size);

enum class WaitResult { kReady, kTimedOut, kFailed };
// Waits at most timeoutMs for the socket to become readable (data, end of data, or an error).
WaitResult WaitReadable(SocketHandle socket, int timeoutMs);

struct Readiness {
  bool readable;  // data or end of data pending
  bool writable;
  bool failed;    // the poll itself failed, or the socket reports an error or hang-up
};
// A poll that does not block.
Readiness PollNow(SocketHandle socket);

// Both return 0 on success, kSocketError on failure.
int ShutdownSocket(SocketHandle socket);
int CloseSocket(SocketHandle socket);

}  // namespace quintrel::platform
