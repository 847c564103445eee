// Windows and POSIX variants of platform.h.

#include "platform.h"

#ifdef _WIN32
#include <winsock2.h>
// After winsock2.h, which it needs.
#include <io.h>
#include <mswsock.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cerrno>

namespace brenlow::platform {

#ifdef _WIN32

std::string error_text(const std::error_code& ec) {
  return ec.message() + " (error " + std::to_string(ec.value()) + ")";
}

// Clears the socket's SIO_UDP_CONNRESET flag: `report` is the input, and FALSE turns the reset
// reports off. The setting belongs to this one socket, so a socket opened later needs its own
// call.
std::error_code ignore_port_unreachable(asio::ip::udp::socket& socket) {
  BOOL report = FALSE;
  // No overlapped structure is passed, so WSAIoctl runs synchronously and needs somewhere to put
  // its byte count, though nothing reads it here.
  DWORD returned = 0;
  if (::WSAIoctl(socket.native_handle(), SIO_UDP_CONNRESET, &report, sizeof report,
                 nullptr, 0, &returned, nullptr, nullptr) == SOCKET_ERROR) {
    return {::WSAGetLastError(), asio::error::get_system_category()};
  }
  return {};
}

#else

std::string error_text(const std::error_code& ec) { return ec.message(); }

std::error_code ignore_port_unreachable(asio::ip::udp::socket&) { return {}; }

#endif

std::error_code flush_to_disk(std::FILE* file) {
  // The order matters: fflush hands stdio's buffer to the system, and the call below forces to
  // disk only what the system already has. errno is read at once, before another call can change
  // it. The file stays open on success and on failure.
  if (std::fflush(file) != 0) return {errno, std::generic_category()};
#ifdef _WIN32
  if (::_commit(::_fileno(file)) != 0) return {errno, std::generic_category()};
#else
  if (::fsync(::fileno(file)) != 0) return {errno, std::generic_category()};
#endif
  return {};
}

std::error_code replace_file(const std::filesystem::path& from,
                             const std::filesystem::path& to) {
#ifdef _WIN32
  // Zero means failure. Without MOVEFILE_COPY_ALLOWED the move fails between volumes, much as
  // rename does between POSIX file systems, so the new file belongs beside the one it replaces.
  if (!::MoveFileExW(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return {static_cast<int>(::GetLastError()), std::system_category()};
  }
  return {};
#else
  std::error_code ec;
  // The overload with `ec` reports a failed rename through it instead of throwing, and clears it
  // on success.
  std::filesystem::rename(from, to, ec);
  return ec;
#endif
}

}  // namespace brenlow::platform
