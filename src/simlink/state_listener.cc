// State listener of BrenlowPlugin. Receives state-update datagrams on
// state_socket and runs on the worker thread; touches state_socket, running.

#include <asio/ip/address_v4.hpp>

#include <exception>

#include "json_scan.h"
#include "logging.h"
#include "platform.h"
#include "simlink/brenlow_plugin.h"
#include "utf8.h"

namespace brenlow::simlink {

void BrenlowPlugin::setup_state_listener() {
  std::error_code ec;
  state_socket.open(asio::ip::udp::v4(), ec);
  // Bound to the loop-back address only, without address reuse, so that a
  // port that is already taken is reported rather than shared.
  if (!ec) state_socket.bind(config_.listen, ec);
  // Synchronous receives (the rest of a burst) never wait.
  if (!ec) state_socket.non_blocking(true, ec);
  asio::ip::udp::endpoint bound;
  if (!ec) bound = state_socket.local_endpoint(ec);
  if (ec) {
    plugin_log().error("Debug Plugin: Error initializing state listener: {}",
                       platform::error_text(ec));
    return;
  }
  listen_endpoint_ = bound;
  running = true;
  listen_for_states();
  plugin_log().info(
      "Debug Plugin: Touch Portal State listener started to get Xplane States "
      "updates on {}:{}",
      bound.address().to_string(), bound.port());
}

std::optional<asio::ip::udp::endpoint> BrenlowPlugin::listen_endpoint() const {
  return listen_endpoint_;
}

void BrenlowPlugin::listen_for_states() {
  state_socket.async_receive_from(
      asio::buffer(receive_buffer_), sender_,
      [this](const std::error_code& ec, std::size_t n) {
        // After shutdown the listener ends silently.
        if (!running || ec == asio::error::operation_aborted) return;
        {
          // The datagrams already queued behind this one are taken too, and
          // their lines go to Touch Portal in one write; the log writer is
          // woken after that write.
          LogBatch log_batch;
          StateSink::Batch batch(states_);
          bool more = take_datagram(ec, n);
          for (int i = 1; more && running && i < MAX_DATAGRAMS_PER_BATCH; ++i) {
            std::error_code next_ec;
            const std::size_t next_n = state_socket.receive_from(
                asio::buffer(receive_buffer_), sender_, 0, next_ec);
            if (next_ec == asio::error::would_block || next_ec == asio::error::try_again)
              break;
            more = take_datagram(next_ec, next_n);
          }
        }
        listen_for_states();
      });
}

bool BrenlowPlugin::take_datagram(const std::error_code& ec, std::size_t n) {
  // A datagram longer than the buffer is cut to its first 1024 bytes (Linux
  // cuts silently; on Windows Asio turns WSAEMSGSIZE into success, or
  // message_size without I/O completion ports).
  if (ec && ec != asio::error::message_size) {
    plugin_log().error("Error listening for states: {}", platform::error_text(ec));
    return false;
  }
  if (sender_.address().is_loopback()) {
    handle_state_datagram(std::string_view(receive_buffer_.data(), n));
  }
  return true;
}

void BrenlowPlugin::handle_state_datagram(std::string_view bytes) {
  auto& log = plugin_log();
  if (!is_valid_utf8(bytes)) {
    log.error("Error listening for states: the datagram is not valid UTF-8");
    return;
  }
  // Checked in full; only the members read here become JSON values.
  thread_local JsonScan scan;
  const JsonScan::Kind kind = scan.scan(bytes);
  if (kind == JsonScan::Kind::kInvalid) {
    log.error("Invalid JSON received for state update");
    return;
  }
  if (kind != JsonScan::Kind::kObject) {
    log.error("Error listening for states: the datagram holds JSON {}, not an object",
              JsonScan::kind_name(kind));
    return;
  }
  if (scan.string_member("type") != "state_update") return;
  try {
    handle_state_update(scan.json_member("component"), scan.json_member("state"));
  } catch (const std::exception& e) {
    if (running) log.error("Error listening for states: {}", e.what());
  }
}

}  // namespace brenlow::simlink
