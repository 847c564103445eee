// Windows and POSIX variants of platform.h.

#include "platform.h"

#ifdef _WIN32
#include <winsock2.h>
// After winsock2.h, which it needs.
#include <mswsock.h>
#endif

namespace brenlow::platform {

#ifdef _WIN32

std::string error_text(const std::error_code& ec) {
  return ec.message() + " (error " + std::to_string(ec.value()) + ")";
}

std::error_code ignore_port_unreachable(asio::ip::udp::socket& socket) {
  // FALSE switches the reset reports off for this socket alone.
  BOOL report = FALSE;
  DWORD returned = 0;
  if (::WSAIoctl(socket.native_handle(), SIO_UDP_CONNRESET, &report, sizeof report,
                 nullptr, 0, &returned, nullptr, nullptr) == SOCKET_ERROR) {
    // Read straight after the failure, before another Winsock call can overwrite it. The error is
    // returned, not thrown, so the caller decides whether to go on.
    return {::WSAGetLastError(), asio::error::get_system_category()};
  }
  return {};
}

#else

std::string error_text(const std::error_code& ec) { return ec.message(); }

// An empty error code means success.
std::error_code ignore_port_unreachable(asio::ip::udp::socket&) { return {}; }

#endif

}  // namespace brenlow::platform
