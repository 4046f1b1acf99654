// The simulator's sockets on Windows: Winsock 2 with WSAPoll, so that slcsim.exe serves every
// connection from one thread exactly as the POSIX build does with poll. A Windows user can then
// commission a host against the simulator on the host's own machine.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

#include "slcsim/socket_api.h"

namespace slcsim {
namespace {

constexpr int kListenBacklog = 64;

SOCKET Sock(SocketHandle handle) { return static_cast<SOCKET>(handle); }
SocketHandle Handle(SOCKET socket) {
  return socket == INVALID_SOCKET ? kNoSocket : static_cast<SocketHandle>(socket);
}

std::string LastError(const char* what) {
  return std::string(what) + " failed, Winsock error " + std::to_string(::WSAGetLastError());
}

bool MakeNonBlocking(SOCKET socket) {
  u_long on = 1;
  return ::ioctlsocket(socket, FIONBIO, &on) == 0;
}

class WinsockSockets : public SocketApi {
 public:
  WinsockSockets() {
    WSADATA data;
    started_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~WinsockSockets() override {
    CloseWaker();
    if (started_) ::WSACleanup();
  }

  // Windows has no per-process descriptor limit to raise.
  std::size_t RaiseDescriptorLimit() override { return 0; }

  SocketHandle Listen(std::uint32_t address, std::uint16_t port, std::uint16_t& boundPort,
                      std::string& error) override {
    if (!started_) {
      error = "Winsock did not start";
      return kNoSocket;
    }
    const SOCKET socket = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                       WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) {
      error = LastError("socket");
      return kNoSocket;
    }
    // SO_REUSEADDR would let another program take the port from under us on Windows; a restarted
    // listener there does not wait for old connections anyway.
    BOOL exclusive = TRUE;
    ::setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                 sizeof exclusive);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = ::htons(port);
    local.sin_addr.s_addr = ::htonl(address);
    if (::bind(socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::listen(socket, kListenBacklog) != 0 || !MakeNonBlocking(socket)) {
      error = LastError("bind or listen");
      ::closesocket(socket);
      return kNoSocket;
    }
    int size = sizeof local;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &size);
    boundPort = ::ntohs(local.sin_port);
    return Handle(socket);
  }

  Accepted Accept(SocketHandle listener) override {
    for (;;) {
      // An accepted socket inherits the listener's non-blocking mode.
      const SOCKET socket = ::accept(Sock(listener), nullptr, nullptr);
      if (socket != INVALID_SOCKET) {
        // Split and byte-at-a-time replies must leave as the segments they were cut into.
        BOOL on = TRUE;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
        return {AcceptStatus::kAccepted, Handle(socket)};
      }
      const int error = ::WSAGetLastError();
      if (error == WSAEINTR || error == WSAECONNRESET) continue;
      if (error == WSAEMFILE || error == WSAENOBUFS) return {AcceptStatus::kOutOfDescriptors, kNoSocket};
      return {};
    }
  }

  IoResult Receive(SocketHandle handle, std::span<std::uint8_t> into) override {
    const int size = static_cast<int>(into.size() > 0x7FFFFFFF ? 0x7FFFFFFF : into.size());
    const int n = ::recv(Sock(handle), reinterpret_cast<char*>(into.data()), size, 0);
    if (n > 0) return {IoStatus::kDone, static_cast<std::size_t>(n)};
    if (n < 0 && ::WSAGetLastError() == WSAEWOULDBLOCK) return {};
    return {IoStatus::kClosed, 0};
  }

  IoResult Send(SocketHandle handle, std::span<const std::uint8_t> bytes) override {
    const int size = static_cast<int>(bytes.size() > 0x7FFFFFFF ? 0x7FFFFFFF : bytes.size());
    const int n = ::send(Sock(handle), reinterpret_cast<const char*>(bytes.data()), size, 0);
    if (n > 0) return {IoStatus::kDone, static_cast<std::size_t>(n)};
    if (n < 0 && ::WSAGetLastError() == WSAEWOULDBLOCK) return {};
    return {IoStatus::kClosed, 0};
  }

  bool SupportsDatagrams() const override { return true; }

  SocketHandle OpenDatagram(std::uint32_t address, std::uint16_t port, std::string& error) override {
    const SOCKET socket =
        ::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) {
      error = LastError("socket");
      return kNoSocket;
    }
    // Every simulated controller of a range, and a simulator beside it, shares port 44818 for
    // UDP as the POSIX build lets them; only ListIdentity answers travel here.
    BOOL reuse = TRUE;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse), sizeof reuse);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = ::htons(port);
    local.sin_addr.s_addr = ::htonl(address);
    if (::bind(socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        !MakeNonBlocking(socket)) {
      error = LastError("bind");
      ::closesocket(socket);
      return kNoSocket;
    }
    return Handle(socket);
  }

  IoResult ReceiveFrom(SocketHandle handle, std::span<std::uint8_t> into, std::uint32_t& fromAddress,
                       std::uint16_t& fromPort) override {
    sockaddr_in peer{};
    int size = sizeof peer;
    const int capacity = static_cast<int>(into.size() > 0x7FFFFFFF ? 0x7FFFFFFF : into.size());
    const int n = ::recvfrom(Sock(handle), reinterpret_cast<char*>(into.data()), capacity, 0,
                             reinterpret_cast<sockaddr*>(&peer), &size);
    if (n < 0 && ::WSAGetLastError() != WSAEMSGSIZE) {
      return {};  // nothing waiting, or an error report of an earlier datagram
    }
    fromAddress = ::ntohl(peer.sin_addr.s_addr);
    fromPort = ::ntohs(peer.sin_port);
    // Winsock cuts a datagram longer than the buffer and says so; as on POSIX, a length past the
    // buffer marks it as not ours.
    if (n < 0) return {IoStatus::kDone, into.size() + 1};
    return {IoStatus::kDone, static_cast<std::size_t>(n)};
  }

  void SendTo(SocketHandle handle, std::span<const std::uint8_t> bytes, std::uint32_t toAddress,
              std::uint16_t toPort) override {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = ::htons(toPort);
    peer.sin_addr.s_addr = ::htonl(toAddress);
    ::sendto(Sock(handle), reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()),
             0, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
  }

  void Close(SocketHandle handle) override {
    if (handle != kNoSocket) ::closesocket(Sock(handle));
  }

  // Windows cannot wait on a pipe and sockets together, so the waker is a UDP socket connected
  // to itself on loopback: Interrupt sends it a datagram, which makes it readable.
  bool OpenWaker(std::string& error) override {
    if (!started_) {
      error = "Winsock did not start";
      return false;
    }
    waker_ = ::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (waker_ == INVALID_SOCKET) {
      error = LastError("waker socket");
      return false;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    int size = sizeof local;
    if (::bind(waker_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(waker_, reinterpret_cast<sockaddr*>(&local), &size) != 0 ||
        ::connect(waker_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        !MakeNonBlocking(waker_)) {
      error = LastError("waker");
      CloseWaker();
      return false;
    }
    return true;
  }

  void CloseWaker() override {
    if (waker_ != INVALID_SOCKET) ::closesocket(waker_);
    waker_ = INVALID_SOCKET;
  }

  bool Wait(std::vector<WaitEntry>& entries, int timeoutMs) override {
    fds_.clear();
    fds_.push_back(WSAPOLLFD{waker_, POLLRDNORM, 0});
    for (const WaitEntry& entry : entries) {
      const short events = static_cast<short>((entry.wantRead ? POLLRDNORM : 0) |
                                              (entry.wantWrite ? POLLWRNORM : 0));
      fds_.push_back(WSAPOLLFD{Sock(entry.handle), events, 0});
    }
    if (::WSAPoll(fds_.data(), static_cast<ULONG>(fds_.size()), timeoutMs) == SOCKET_ERROR) {
      return ::WSAGetLastError() == WSAEINTR;
    }
    if (fds_[0].revents & POLLRDNORM) {
      char drain[64];
      while (::recv(waker_, drain, sizeof drain, 0) > 0) {
      }
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const short revents = fds_[i + 1].revents;
      entries[i].readable = (revents & (POLLRDNORM | POLLHUP | POLLERR | POLLNVAL)) != 0;
      entries[i].writable = (revents & POLLWRNORM) != 0;
    }
    return true;
  }

  void Interrupt() override {
    if (waker_ == INVALID_SOCKET) return;
    const char byte = 1;
    // A datagram already waiting guarantees a wake-up, so a failed send loses nothing.
    ::send(waker_, &byte, 1, 0);
  }

 private:
  bool started_ = false;
  SOCKET waker_ = INVALID_SOCKET;
  std::vector<WSAPOLLFD> fds_;
};

}  // namespace

std::shared_ptr<SocketApi> SystemSockets() { return std::make_shared<WinsockSockets>(); }

}  // namespace slcsim
