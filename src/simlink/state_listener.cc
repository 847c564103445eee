// StateListener: the receive loop, and the handlers of the peer's datagrams.

#include "simlink/state_listener.h"

#include <fmt/format.h>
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
  if (!ec) {
    // A new watch list brings every watched value at once (up to 256 of
    // them): room for the burst while the worker is busy, so that none is
    // dropped by a full socket. The system may grant less (Linux caps it at
    // net.core.rmem_max); only a refusal is worth a line.
    std::error_code size_ec;
    state_socket.set_option(
        asio::socket_base::receive_buffer_size(protocol::MIN_RECEIVE_BUFFER_BYTES),
        size_ec);
    if (size_ec) {
      plugin_log().warn(
          "Debug Plugin: the state listener's receive buffer stays as it is: {}",
          platform::error_text(size_ec));
    }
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
  // A datagram longer than the buffer is cut to the buffer (Linux cuts
  // silently; on Windows Asio turns WSAEMSGSIZE into success, or
  // message_size without I/O completion ports): either way it is over the
  // limit, and dropped below.
  if (ec && ec != asio::error::message_size) {
    plugin_log().error("Error listening for states: {}", platform::error_text(ec));
    return false;
  }
  if (!sender_.address().is_loopback()) return true;
  if (n > protocol::MAX_DATAGRAM_BYTES || ec == asio::error::message_size) {
    if (!warned_oversize_) {
      warned_oversize_ = true;
      plugin_log().warn(
          "Ignoring a datagram from X-Plane longer than {} bytes (further ones are not "
          "logged)",
          protocol::MAX_DATAGRAM_BYTES);
    }
    return true;
  }
  handle_state_datagram(std::string_view(receive_buffer_.data(), n));
  return true;
}

void StateListener::handle_state_datagram(std::string_view bytes) {
  // A handler that throws (a host that cannot take a line, memory) loses
  // this datagram only.
  try {
    dispatch(bytes);
  } catch (const std::exception& e) {
    if (running) plugin_log().error("Error listening for states: {}", e.what());
  } catch (...) {
    if (running) plugin_log().error("Error listening for states: an unknown error");
  }
}

void StateListener::dispatch(std::string_view bytes) {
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
  const std::optional<std::string> type = scan.string_member(protocol::TYPE);
  if (type == protocol::STATE_UPDATE) {
    try {
      handle_state_update(scan.json_member(protocol::COMPONENT),
                          scan.json_member(protocol::STATE));
    } catch (const std::exception& e) {
      if (running) log.error("Error listening for states: {}", e.what());
    }
  } else if (type == protocol::XP_VALUE) {
    take_xp_value(scan);
  } else if (type == protocol::XP_DATAREF) {
    take_xp_dataref(scan);
  } else if (type == protocol::XP_HELLO) {
    take_xp_hello(scan);
    find_learn_.peer_heard(/*hello=*/true);
  } else if (type == protocol::XP_WATCHING) {
    watch_.take_watching(scan);
  } else if (type == protocol::XP_STATUS) {
    take_xp_status(scan);
    find_learn_.peer_heard(/*hello=*/false);
  } else if (type == protocol::XP_PROBLEM) {
    take_xp_problem(scan);
  } else if (type) {
    find_learn_.take(*type, scan);
  }
  // Every other type is not for us.
}

void StateListener::warn_once(Warned type, int cause, std::string_view line) {
  std::uint8_t& warned = warned_[static_cast<std::size_t>(type)];
  const auto bit = static_cast<std::uint8_t>(1u << cause);
  if ((warned & bit) != 0) return;
  warned |= bit;
  plugin_log().warn("{} (further ones like it are not logged until a good one)", line);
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
  std::optional<std::string> version = datagram.string_member(protocol::VERSION);
  if (!version) version = "(no version)";
  if (version != peer_version_) {
    plugin_log().info("X-Plane plugin brenlow.xpl {} is running",
                      escape_for_log(*version));
    peer_version_ = std::move(version);
  }
  // A brenlow.xpl that starts again, or loads another aircraft, starts with
  // nothing refused.
  xplane_.peer_hello();
  watch_.send_now();
}

void StateListener::take_xp_value(const JsonScan& datagram) {
  enum Cause { kName, kNotText, kTooLong, kNotUtf8 };
  const std::optional<std::string> name = datagram.string_member(protocol::NAME);
  if (!name || !protocol::valid_state_name(*name)) {
    warn_once(Warned::kValue, kName,
              fmt::format("Ignoring an X-Plane value whose name is not 1 to 40 bytes of "
                          "a-z 0-9 _: {}",
                          to_log_text(datagram.json_member(protocol::NAME))));
    return;
  }
  const std::optional<std::string> value = datagram.string_member(protocol::VALUE);
  if (!value) {
    warn_once(Warned::kValue, kNotText,
              fmt::format("Ignoring the X-Plane value of {}: it is not a text: {}", *name,
                          to_log_text(datagram.json_member(protocol::VALUE))));
    return;
  }
  if (value->size() > protocol::MAX_STATE_TEXT_BYTES) {
    warn_once(Warned::kValue, kTooLong,
              fmt::format("Ignoring the X-Plane value of {}: it is longer than 128 bytes",
                          *name));
    return;
  }
  // Escapes in the JSON text can make what no raw byte of the datagram was.
  if (!is_valid_utf8(*value)) {
    warn_once(
        Warned::kValue, kNotUtf8,
        fmt::format("Ignoring the X-Plane value of {}: it is not valid UTF-8", *name));
    return;
  }
  good(Warned::kValue);
  xp_values_.take(datagram);
}

void StateListener::take_xp_dataref(const JsonScan& datagram) {
  const std::optional<std::string> name = datagram.string_member(protocol::NAME);
  const nlohmann::json value = datagram.json_member(protocol::VALUE);
  if (!name || !value.is_number()) {
    warn_once(
        Warned::kDataref, 0,
        fmt::format(
            "Ignoring an X-Plane dataref value without a name and a number: {} = {}",
            to_log_text(datagram.json_member(protocol::NAME)), to_log_text(value)));
    return;
  }
  good(Warned::kDataref);
  sliders_.follow_xp_dataref(*name, value.get<double>());
  values_.take(*name, value.get<double>());
}

void StateListener::take_xp_problem(const JsonScan& datagram) {
  enum Cause { kNotText, kEmpty, kTooLong, kNotUtf8 };
  static constexpr std::string_view WHY[] = {"it has no text", "its text is empty",
                                             "its text is longer than 200 bytes",
                                             "its text is not valid UTF-8"};
  const std::optional<std::string> text = datagram.string_member(protocol::TEXT);
  std::optional<Cause> cause;
  if (!text) {
    cause = kNotText;
  } else if (text->empty()) {
    cause = kEmpty;
  } else if (text->size() > protocol::MAX_PROBLEM_TEXT_BYTES) {
    cause = kTooLong;
  } else if (!is_valid_utf8(*text)) {
    cause = kNotUtf8;
  }
  if (cause) {
    warn_once(Warned::kProblem, *cause,
              fmt::format("Ignoring an xp_problem from X-Plane: {}", WHY[*cause]));
    return;
  }
  good(Warned::kProblem);
  plugin_log().warn("X-Plane could not do what brenlow asked: {}", escape_for_log(*text));
  xplane_.problem(*text);
}

void StateListener::take_xp_status(const JsonScan& datagram) {
  if (!xplane_.take(datagram)) return;
  // A brenlow.xpl that says nothing of learning is followed by xp_learning
  // alone.
  const nlohmann::json learning = datagram.json_member(protocol::LEARNING);
  if (learning.is_null()) return;
  if (!learning.is_boolean()) {
    warn_once(Warned::kStatus, 0,
              "Ignoring an X-Plane status's learning: it is not true or false");
    return;
  }
  good(Warned::kStatus);
  find_learn_.follow_learning(learning.get<bool>());
}

}  // namespace brenlow::simlink
