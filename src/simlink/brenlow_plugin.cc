// BrenlowPlugin: construction, the command link and shutdown.

#include "simlink/brenlow_plugin.h"

#include <asio/post.hpp>

#include <exception>
#include <utility>

#include "logging.h"
#include "platform.h"
#include "plugin.h"
#include "simlink/datagram.h"

namespace brenlow::simlink {

BridgeConfig::BridgeConfig()
    : peer(asio::ip::make_address_v4(XPLANE_HOST), XPLANE_PORT),
      listen(asio::ip::make_address_v4(XPLANE_HOST), STATE_LISTEN_PORT) {}

BrenlowPlugin::BrenlowPlugin(StateSink& states, BridgeConfig config)
    : states_(states), config_(std::move(config)) {
  setup_network();
  setup_state_listener();
  worker_ = std::thread([this] {
    // No exception leaves the thread: a handler that throws is logged and
    // the loop goes on.
    for (;;) {
      try {
        io_.run();
        return;
      } catch (const std::exception& e) {
        plugin_log().error("Error listening for states: {}", e.what());
      }
    }
  });
}

BrenlowPlugin::~BrenlowPlugin() { shutdown(); }

void BrenlowPlugin::setup_network() {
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
      config_.peer.address().to_string(), config_.peer.port());
}

std::error_code BrenlowPlugin::send_datagram(const std::string& datagram) {
  std::error_code ec;
  std::scoped_lock lock(socket_mutex_);
  socket.send_to(asio::buffer(datagram), config_.peer, 0, ec);
  return ec;
}

bool BrenlowPlugin::send_command_to_xplane(std::string_view command) {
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
  const std::error_code ec = send_datagram(datagram);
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

bool BrenlowPlugin::send_xp_datagram(const std::string& datagram) {
  if (!command_socket_created_) return false;
  if (auto ec = send_datagram(datagram)) {
    plugin_log().error("Debug Plugin: Error sending X-Plane message {}: {}", datagram,
                       platform::error_text(ec));
    return false;
  }
  return true;
}

bool BrenlowPlugin::hold_xp_command(std::string_view name) { return holds_.down(name); }

bool BrenlowPlugin::release_xp_command(std::string_view name) { return holds_.up(name); }

void BrenlowPlugin::send_status(std::string_view member, std::string_view status,
                                std::string_view sent_line,
                                std::string_view failed_line) {
  if (auto ec = send_datagram(encode_datagram(member, status))) {
    plugin_log().error("{}{}", failed_line, platform::error_text(ec));
    return;
  }
  plugin_log().info("{}{}", sent_line, status);
}

void BrenlowPlugin::send_running_status(std::string_view status) {
  send_status("running_status", status, "[Running] Status sent to X-Plane: ",
              "[Running] Failed to send running status: ");
}

void BrenlowPlugin::send_version_status(std::string_view status) {
  send_status("version_status", status, "[Version] Status sent to X-Plane: ",
              "[Version] Failed to send version status: ");
}

void BrenlowPlugin::shutdown() {
  {
    std::scoped_lock lock(shutdown_mutex_);
    if (shut_down_) return;
    shut_down_ = true;
  }
  // A held START must not leave the switch in START: its "magnetos_both" goes
  // out while the socket is still open.
  stop_magnetos_start_sequence();
  holds_.release_all();
  running = false;
  {
    std::scoped_lock lock(socket_mutex_);
    std::error_code ignored;
    socket.close(ignored);
  }
  asio::post(io_, [this] {
    std::error_code ignored;
    state_socket.close(ignored);
    magnetos_start_timer.cancel();
    io_.stop();
  });
  work_.reset();
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) {
    worker_.join();
  }
}

}  // namespace brenlow::simlink
