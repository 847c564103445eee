// StateListener: the receive loop, and the handlers of the peer's datagrams.

#include "simlink/state_listener.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <utility>

#include "json_scan.h"
#include "logging.h"
#include "platform.h"
#include "protocol/protocol.h"
#include "simlink/find_and_learn.h"
#include "simlink/magneto_sequence.h"
#include "simlink/sliders.h"
#include "simlink/state_translation.h"
#include "simlink/value_states.h"
#include "simlink/watch_list.h"
#include "simlink/xp_values.h"
#include "simlink/xplane_status.h"
#include "state_sink.h"
#include "utf8.h"

namespace brenlow::simlink {

StateListener::StateListener(asio::io_context& io, const asio::ip::udp::endpoint& listen,
                             StateSink& states, const MagnetoSequence& magnetos,
                             Sliders& sliders, XpValues& xp_values, XplaneStatus& xplane,
                             FindAndLearn& find_learn, ValueStates& values,
                             WatchList& watch)
    : states_(states),
      magnetos_(magnetos),
      sliders_(sliders),
      xp_values_(xp_values),
      xplane_(xplane),
      find_learn_(find_learn),
      values_(values),
      watch_(watch),
      state_socket(io) {
  std::error_code ec;
  state_socket.open(asio::ip::udp::v4(), ec);
  // Bound to the loop-back address only, without address reuse, so that a
  // port that is already taken is reported rather than shared.
  if (!ec) state_socket.bind(listen, ec);
  // Synchronous receives (the rest of a burst) never wait.
  if (!ec) state_socket.non_blocking(true, ec);
  // A new watch list brings every watched value at once (up to 256 of them):
  // room for the burst, so that none is dropped by a full socket. A system
  // that gives less still works, with less room.
  if (!ec) {
    std::error_code ignored;
    state_socket.set_option(
        asio::socket_base::receive_buffer_size(protocol::MIN_RECEIVE_BUFFER_BYTES),
        ignored);
  }
  asio::ip::udp::endpoint bound;
  if (!ec) bound = state_socket.local_endpoint(ec);
  if (ec) {
    plugin_log().error("Debug Plugin: Error initializing state listener: {}",
                       platform::error_text(ec));
    return;
  }
  endpoint_ = bound;
  running = true;
  listen_for_states();
  plugin_log().info(
      "Debug Plugin: Touch Portal State listener started to get Xplane States "
      "updates on {}:{}",
      bound.address().to_string(), bound.port());
}

void StateListener::close() {
  std::error_code ignored;
  state_socket.close(ignored);
}

void StateListener::listen_for_states() {
  state_socket.async_receive_from(
      asio::buffer(receive_buffer_), sender_,
      [this](const std::error_code& ec, std::size_t n) {
        // After shutdown the listener ends silently.
        if (!running || ec == asio::error::operation_aborted) return;
        {
          // The datagrams already queued behind this one are taken too, and
          // their lines go to the host in one write; the log writer is woken
          // after that write.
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

bool StateListener::take_datagram(const std::error_code& ec, std::size_t n) {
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

void StateListener::handle_state_datagram(std::string_view bytes) {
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
  xplane_.heard();
  const std::optional<std::string> type = scan.string_member("type");
  if (type == "state_update") {
    try {
      handle_state_update(scan.json_member("component"), scan.json_member("state"));
    } catch (const std::exception& e) {
      if (running) log.error("Error listening for states: {}", e.what());
    }
  } else if (type == "xp_value") {
    xp_values_.take(scan);
  } else if (type == "xp_dataref") {
    take_xp_dataref(scan);
  } else if (type == "xp_hello") {
    take_xp_hello(scan);
    find_learn_.peer_heard(/*hello=*/true);
  } else if (type == "xp_watching") {
    watch_.take_watching(scan);
  } else if (type == "xp_status") {
    xplane_.take(scan);
    find_learn_.peer_heard(/*hello=*/false);
  } else if (type) {
    find_learn_.take(*type, scan);
  }
  // Every other type is not for us.
}

void StateListener::handle_state_update(const nlohmann::json& component,
                                        const nlohmann::json& state) {
  auto& log = plugin_log();
  const std::string component_text = to_log_text(component);
  log.info("State update received: {} = {}", component_text, to_log_text(state));
  std::optional<Conversion> conversion;
  if (component.is_string()) {
    conversion = find_component(component.get_ref<const std::string&>());
  }
  if (!conversion) {
    log.warn("Unknown component received: {}", component_text);
    return;
  }
  if (*conversion == Conversion::kMagneto && magnetos_.active() &&
      as_number(state) != 4.0) {
    log.info("Ignoring magnetos state update during START sequence");
    return;
  }
  const std::string value = convert_state(*conversion, state);
  if (states_.show_component(component.get_ref<const std::string&>(), value)) return;
  if (*conversion == Conversion::kFlap) sliders_.follow_flaps(flap_detent(state));
}

void StateListener::take_xp_hello(const JsonScan& datagram) {
  // Logged once per run, and again only when another version announces itself.
  std::optional<std::string> version = datagram.string_member("version");
  if (!version) version = "(no version)";
  if (version != peer_version_) {
    plugin_log().info("X-Plane plugin brenlow.xpl {} is running",
                      escape_for_log(*version));
    peer_version_ = std::move(version);
  }
  watch_.send_new();
}

void StateListener::take_xp_dataref(const JsonScan& datagram) {
  const std::optional<std::string> name = datagram.string_member("name");
  const nlohmann::json value = datagram.json_member("value");
  if (!name || !value.is_number()) {
    plugin_log().warn(
        "Ignoring an X-Plane dataref value without a name and a number: {} = {}",
        to_log_text(datagram.json_member("name")), to_log_text(value));
    return;
  }
  sliders_.follow_xp_dataref(*name, value.get<double>());
  values_.take(*name, value.get<double>());
}

}  // namespace brenlow::simlink
