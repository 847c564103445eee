// UdpSocket over Winsock.
//
// Each open socket holds one WSAStartup, released by close(): Enable opens
// and Disable closes, so Winsock is started and cleaned up in balance with
// the plugin's life, and a reload starts afresh.

#include "xplane/plugin/udp_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>
// SIO_UDP_CONNRESET.
#include <mswsock.h>

#include <string>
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

// Windows's text for a Winsock error, with its number: some hosts (wine) have
// no text for them.
std::string describe(int error) {
  return std::system_category().message(error) + " (error " + std::to_string(error) + ")";
}

SOCKET as_socket(std::intptr_t handle) { return static_cast<SOCKET>(handle); }

}  // namespace

UdpSocket::Bound UdpSocket::bind_loopback(std::uint16_t port, std::string* error) {
  close();
  WSADATA data;
  if (const int started = ::WSAStartup(MAKEWORD(2, 2), &data); started != 0) {
    *error = describe(started);
    return Bound::kFailed;
  }
  const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) {
    *error = describe(::WSAGetLastError());
    ::WSACleanup();
    return Bound::kFailed;
  }
  auto fail = [s, error](int code, Bound result) {
    ::closesocket(s);
    ::WSACleanup();
    *error = describe(code);
    return result;
  };
  // Another program may not take the port over while we hold it (on Windows
  // SO_REUSEADDR would let it), so a taken port is always noticed.
  BOOL exclusive = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
               reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
  // A state update sent while brenlow is not listening on 5051 makes Windows
  // fail the next receive with WSAECONNRESET; switched off here, and skipped
  // in receive() where the switch is not honoured.
  BOOL report_unreachable = FALSE;
  DWORD returned = 0;
  ::WSAIoctl(s, SIO_UDP_CONNRESET, &report_unreachable, sizeof report_unreachable,
             nullptr, 0, &returned, nullptr, nullptr);
  u_long non_blocking = 1;
  if (::ioctlsocket(s, FIONBIO, &non_blocking) != 0)
    return fail(::WSAGetLastError(), Bound::kFailed);
  const sockaddr_in address = loopback(port);
  if (::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int bind_error = ::WSAGetLastError();
    // WSAEACCES: another socket holds it exclusively.
    return fail(bind_error, bind_error == WSAEADDRINUSE || bind_error == WSAEACCES
                                ? Bound::kTaken
                                : Bound::kFailed);
  }
  handle_ = static_cast<std::intptr_t>(s);
  return Bound::kOk;
}

UdpSocket::Received UdpSocket::receive(std::span<char> buffer, std::size_t* size) {
  if (!is_open()) return Received::kNothing;
  sockaddr_in from{};
  int from_size = sizeof from;
  const int capacity =
      buffer.size() > 0x7fffffff ? 0x7fffffff : static_cast<int>(buffer.size());
  const int n = ::recvfrom(as_socket(handle_), buffer.data(), capacity, 0,
                           reinterpret_cast<sockaddr*>(&from), &from_size);
  if (n == SOCKET_ERROR) {
    switch (::WSAGetLastError()) {
      // Cut short to the buffer and taken off the queue: dropped whole.
      case WSAEMSGSIZE: return Received::kCut;
      // An earlier send found nobody on its port: about that send, not about
      // what waits here; the next datagram is still to be read.
      case WSAECONNRESET:
      case WSAEINTR: return Received::kDiscarded;
      default:  // WSAEWOULDBLOCK: nothing waiting
        return Received::kNothing;
    }
  }
  // Bound to 127.0.0.1, so only this machine can reach it; say so anyway.
  if (from.sin_family != AF_INET || (ntohl(from.sin_addr.s_addr) >> 24) != 127)
    return Received::kDiscarded;
  *size = static_cast<std::size_t>(n);
  return Received::kDatagram;
}

void UdpSocket::send_loopback(std::uint16_t port, std::string_view datagram) {
  if (!is_open()) return;
  const sockaddr_in address = loopback(port);
  // Non-blocking: a datagram that cannot go at once is dropped; nothing
  // listening there is no error for an unconnected UDP socket.
  (void)::sendto(as_socket(handle_), datagram.data(), static_cast<int>(datagram.size()),
                 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

void UdpSocket::close() {
  if (!is_open()) return;
  ::closesocket(as_socket(handle_));
  handle_ = INVALID;
  ::WSACleanup();
}

}  // namespace brenlow::xplane
