// UdpSocket over POSIX sockets.

#include "xplane/plugin/udp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace brenlow::xplane {
namespace {

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

std::string describe(int error) { return std::generic_category().message(error); }

}  // namespace

UdpSocket::Bound UdpSocket::bind_loopback(std::uint16_t port, std::string* error) {
  close();
  // No SO_REUSEADDR: with it a second socket could share the port, and a
  // taken port would go unnoticed while datagrams went to the other one.
  // Non-blocking and closed on exec, set apart: macOS has no SOCK_NONBLOCK or
  // SOCK_CLOEXEC.
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) {
    *error = describe(errno);
    return Bound::kFailed;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0 ||
      ::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
    const int fcntl_error = errno;
    ::close(fd);
    *error = describe(fcntl_error);
    return Bound::kFailed;
  }
  const sockaddr_in address = loopback(port);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int bind_error = errno;
    ::close(fd);
    *error = describe(bind_error);
    return bind_error == EADDRINUSE ? Bound::kTaken : Bound::kFailed;
  }
  handle_ = fd;
  return Bound::kOk;
}

UdpSocket::Received UdpSocket::receive(std::span<char> buffer, std::size_t* size) {
  if (!is_open()) return Received::kNothing;
  sockaddr_in from{};
  iovec part{buffer.data(), buffer.size()};
  msghdr message{};
  message.msg_name = &from;
  message.msg_namelen = sizeof from;
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  const ssize_t n = ::recvmsg(static_cast<int>(handle_), &message, MSG_DONTWAIT);
  if (n < 0) return errno == EINTR ? Received::kDiscarded : Received::kNothing;
  // Bound to 127.0.0.1, so only this machine can reach it; say so anyway.
  if (from.sin_family != AF_INET || (ntohl(from.sin_addr.s_addr) >> 24) != 127)
    return Received::kDiscarded;
  // A datagram longer than the buffer was cut short: POSIX says so in
  // msg_flags (only Linux also gives the real length for MSG_TRUNC).
  if ((message.msg_flags & MSG_TRUNC) != 0) return Received::kCut;
  *size = static_cast<std::size_t>(n);
  return Received::kDatagram;
}

void UdpSocket::send_loopback(std::uint16_t port, std::string_view datagram) {
  if (!is_open()) return;
  const sockaddr_in address = loopback(port);
  // Nothing listening there is no error for an unconnected UDP socket, and a
  // datagram socket raises no SIGPIPE.
  (void)::sendto(static_cast<int>(handle_), datagram.data(), datagram.size(),
                 MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&address),
                 sizeof address);
}

void UdpSocket::close() {
  if (!is_open()) return;
  ::close(static_cast<int>(handle_));
  handle_ = INVALID;
}

}  // namespace brenlow::xplane
