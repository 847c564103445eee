// What differs between Windows and POSIX, in one place. The rest of the code
// calls only what both have; Windows's own calls live in platform.cc.

#ifndef BRENLOW_PLATFORM_H_
#define BRENLOW_PLATFORM_H_

#include <asio/ip/udp.hpp>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace brenlow::platform {

/// The text of a network error for a log line. On POSIX exactly ec.message().
/// On Windows the message and the numeric code, "<message> (error <code>)":
/// where the system has no text for a Winsock code (wine, some language
/// packs) Asio says only "asio.system error".
std::string error_text(const std::error_code& ec);

/// Makes a UDP socket that sends to a port nobody listens on behave as on
/// POSIX: the ICMP "port unreachable" answer is ignored. Windows reports it
/// as a connection reset on the socket's next send or receive
/// (SIO_UDP_CONNRESET), so without this a peer that is not there yet would
/// make later sends fail. A no-op elsewhere. REQUIRES: `socket` is open.
std::error_code ignore_port_unreachable(asio::ip::udp::socket& socket);

/// Flushes `file`'s written bytes to the disk (fflush, then fsync or
/// _commit); the reason when they may not be there.
std::error_code flush_to_disk(std::FILE* file);

/// Renames `from` over `to`, replacing it in one step (POSIX rename; on
/// Windows MoveFileExW with MOVEFILE_REPLACE_EXISTING and
/// MOVEFILE_WRITE_THROUGH); the reason when it could not.
std::error_code replace_file(const std::filesystem::path& from,
                             const std::filesystem::path& to);

}  // namespace brenlow::platform

#endif  // BRENLOW_PLATFORM_H_
