// CommandLink: the command socket, and every datagram brenlow sends to the
// simulator-side peer: the cockpit commands ({"command": ...}), the X-Plane
// datagrams (encode_xp_*) and the two status datagrams.
//
// It owns the socket, opened at construction and bound to the loop-back
// address (the peer is on this machine; left unbound, the first send would
// bind it to every address). When that fails it is logged, and the bridge
// runs without it: every send then fails. A send never waits: the socket is
// non-blocking, and a datagram the stack cannot take at once fails and is
// logged.
//
// Threads: any. Concurrent sends are fine; socket_mutex_ covers each send and
// the one close(), so the socket is never closed under a send, and a send
// after close() fails and is logged. Lock order: socket_mutex_ comes last.
// Callers may hold their own lock while they send (the START sequence, the
// held commands, the sliders), and nothing takes another lock under it.

#ifndef BRENLOW_SIMLINK_COMMAND_LINK_H_
#define BRENLOW_SIMLINK_COMMAND_LINK_H_

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

namespace brenlow::simlink {

class CommandLink {
 public:
  /// Opens the socket on `io`, which must outlive this, to send to `peer`.
  CommandLink(asio::io_context& io, const asio::ip::udp::endpoint& peer);
  CommandLink(const CommandLink&) = delete;
  CommandLink& operator=(const CommandLink&) = delete;

  /// Sends `datagram` as it is; the error when it was not handed to the
  /// network stack. Logs nothing.
  std::error_code send(const std::string& datagram);

  /// Sends {"command": "<command>"}, with the lines that announce it. True
  /// when the datagram was handed to the network stack.
  bool send_command_to_xplane(std::string_view command);
  /// Sends one of the datagrams that carry out any X-Plane command or dataref
  /// by name (encode_xp_*). True when it was handed to the network stack; an
  /// error is logged.
  bool send_xp_datagram(const std::string& datagram);
  /// Send {"running_status": ...} and {"version_status": ...}; each is
  /// logged, sent or failed.
  void send_running_status(std::string_view status);
  void send_version_status(std::string_view status);

  /// Closes the socket: every later send fails. Idempotent.
  void close();

 private:
  void send_status(std::string_view member, std::string_view status,
                   std::string_view sent_line, std::string_view failed_line);

  // Constant after construction.
  const asio::ip::udp::endpoint peer_;
  bool command_socket_created_ = false;

  std::mutex socket_mutex_;
  asio::ip::udp::socket socket;  // Guarded by socket_mutex_.
};

}  // namespace brenlow::simlink

#endif  // BRENLOW_SIMLINK_COMMAND_LINK_H_
