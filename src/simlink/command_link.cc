// CommandLink: the command socket and its sends.

#include "simlink/command_link.h"

#include "logging.h"
#include "platform.h"
#include "simlink/datagram.h"

namespace brenlow::simlink {

CommandLink::CommandLink(asio::io_context& io, const asio::ip::udp::endpoint& peer)
    : peer_(peer), socket(io) {
  std::error_code ec;
  socket.open(asio::ip::udp::v4(), ec);
  if (!ec) {
    command_socket_created_ = true;
    // A send never waits: a datagram the stack cannot take at once fails.
    socket.non_blocking(true, ec);
    // Bound to the loop-back address, as the peer is on this machine: left
    // unbound, the first send would bind it to every address, open to the
    // network.
    if (!ec) socket.bind({asio::ip::address_v4::loopback(), 0}, ec);
    // With no peer listening, Windows would fail a later send (the ICMP
    // answer to an earlier one); as on POSIX, sends go on.
    if (!ec) ec = platform::ignore_port_unreachable(socket);
  }
  if (ec) {
    plugin_log().error("Debug Plugin: Error initializing socket for Xplane: {}",
                       platform::error_text(ec));
    return;
  }
  plugin_log().info(
      "Debug Plugin: Network socket initialized for Xplane from Touch Portal "
      "plugin on {}:{}",
      peer_.address().to_string(), peer_.port());
}

std::error_code CommandLink::send(const std::string& datagram) {
  std::error_code ec;
  std::scoped_lock lock(socket_mutex_);
  socket.send_to(asio::buffer(datagram), peer_, 0, ec);
  return ec;
}

bool CommandLink::send_command_to_xplane(std::string_view command) {
  auto& log = plugin_log();
  constexpr auto kSending =
      "Debug Plugin: Command sent from Touch Portal to Xplane via UDP socket: {}";
  if (!command_socket_created_) {
    log.info(kSending, command);
    return false;
  }
  // The datagram goes out first; the lines that announce it follow at once,
  // in their order, so that formatting them adds nothing to its latency.
  const std::string datagram = encode_datagram("command", command);
  const std::error_code ec = send(datagram);
  log.info(kSending, command);
  log.info("Debug Plugin: Command message sent to Xplane: {}", datagram);
  if (ec) {
    log.error("Debug Plugin: Error sending command: {}", platform::error_text(ec));
    return false;
  }
  log.info(
      "Debug Plugin: Success Command message has been sent to Xplane via UDP "
      "socket: {}",
      command);
  return true;
}

bool CommandLink::send_xp_datagram(const std::string& datagram) {
  if (!command_socket_created_) return false;
  if (auto ec = send(datagram)) {
    plugin_log().error("Debug Plugin: Error sending X-Plane message {}: {}", datagram,
                       platform::error_text(ec));
    return false;
  }
  return true;
}

void CommandLink::send_status(std::string_view member, std::string_view status,
                              std::string_view sent_line, std::string_view failed_line) {
  if (auto ec = send(encode_datagram(member, status))) {
    plugin_log().error("{}{}", failed_line, platform::error_text(ec));
    return;
  }
  plugin_log().info("{}{}", sent_line, status);
}

void CommandLink::send_running_status(std::string_view status) {
  send_status("running_status", status, "[Running] Status sent to X-Plane: ",
              "[Running] Failed to send running status: ");
}

void CommandLink::send_version_status(std::string_view status) {
  send_status("version_status", status, "[Version] Status sent to X-Plane: ",
              "[Version] Failed to send version status: ");
}

void CommandLink::close() {
  std::scoped_lock lock(socket_mutex_);
  std::error_code ignored;
  socket.close(ignored);
}

}  // namespace brenlow::simlink
