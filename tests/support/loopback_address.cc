#include "support/loopback_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>


namespace test_support {
namespace {

constexpr int kDoNotListen = -1;

sockaddr_in ControllerAddress(std::uint32_t address) {
  sockaddr_in socketAddress{};
  socketAddress.sin_family = AF_INET;
  socketAddress.sin_port = htons(kControllerPort);
  socketAddress.sin_addr.s_addr = htonl(address);
  return socketAddress;
}

// A socket bound to the controller port of the first free address of range and, unless backlog
// is kDoNotListen, listening; -1 when no address is free.
int BindFree(LoopbackRange range, int backlog, std::uint32_t& bound) {
  for (std::uint32_t address = range.first; address <= range.last; ++address) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const sockaddr_in socketAddress = ControllerAddress(address);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&socketAddress), sizeof socketAddress) == 0 &&
        (backlog == kDoNotListen || ::listen(fd, backlog) == 0)) {
      bound = address;
      return fd;
    }
    ::close(fd);
  }
  return -1;
}

}  // namespace

RefusingAddress::RefusingAddress(LoopbackRange range) {
  fd_ = BindFree(range, kDoNotListen, address_);
}

void RefusingAddress::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

SilentAddress::SilentAddress(LoopbackRange range) {
  // A backlog of 0 still queues one connection; once it is queued the kernel drops every
  // further handshake.
  listenFd_ = BindFree(range, 0, address_);
  if (listenFd_ < 0) return;
  const sockaddr_in socketAddress = ControllerAddress(address_);
  for (int i = 0; i < 3; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) continue;
    ::connect(fd, reinterpret_cast<const sockaddr*>(&socketAddress), sizeof socketAddress);
    fillers_.push_back(fd);
    // Let the first handshake complete so the queue is really full.
    pollfd entry{fd, POLLOUT, 0};
    ::poll(&entry, 1, i == 0 ? 1000 : 0);
  }
}

void SilentAddress::Release() {
  for (const int fd : fillers_) ::close(fd);
  fillers_.clear();
  if (listenFd_ >= 0) ::close(listenFd_);
  listenFd_ = -1;
}

}  // namespace test_support
