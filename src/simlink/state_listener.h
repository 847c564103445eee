// StateListener: the peer's datagrams, received on state_socket
// (127.0.0.1:5051 by default) and handed each to its handler by its "type":
// state_update (a component's value, translated into the text the host shows
// for it; the Flaps slider follows the flaps), xp_value (XpValues),
// xp_dataref (the X-Plane dataref sliders follow it), xp_hello (the peer's
// version, logged once per version; the sliders' watch list sent again; the
// last problem emptied), xp_status (XplaneStatus; its "learning" followed by
// Learning), xp_problem (what the peer could not do, logged at WARNING and
// shown as the last problem); xp_found, xp_learning and xp_learned
// (FindAndLearn, which also hears of each xp_hello and xp_status).
// Every JSON object from the peer, of any type,
// tells XplaneStatus that the peer is there.
// Other types are not ours; every fault of a datagram is logged and the
// listener goes on. A bad xp_value, xp_dataref or xp_problem is dropped, and
// an xp_status's learning that is not true or false is not followed, with one
// warning per cause, not said again until a good one of its type arrives.
// Only datagrams from the loop-back address are read.
//
// It owns state_socket, bound at construction without address reuse (a port
// already taken is logged, and the bridge runs without the listener), with a
// receive buffer of at least protocol::MIN_RECEIVE_BUFFER_BYTES asked of the
// system (a burst of reports is never dropped by a full socket), and its own
// buffer of RECEIVE_BYTES, more than protocol::MAX_DATAGRAM_BYTES: a datagram
// over that limit, which no peer of ours sends, is dropped, and said once per
// run. There is no periodic wake-up: one asynchronous receive is always
// pending, and shutdown wakes it with close(). Nothing a handler throws ends
// the listener: it is logged, and the next datagram is taken.
//
// Threads: the worker thread that runs `io` does everything, but stop() (any
// thread) and, for tests and fuzzers, handle_state_datagram() and
// handle_state_update() (then from one thread at a time, with no peer
// sending). running is set once the socket is bound and cleared by stop();
// the receive ends silently once it is clear. The datagrams of one wake-up,
// at most MAX_DATAGRAMS_PER_BATCH, go to the host in one batch.

#ifndef BRENLOW_SIMLINK_STATE_LISTENER_H_
#define BRENLOW_SIMLINK_STATE_LISTENER_H_

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <nlohmann/json_fwd.hpp>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "protocol/protocol.h"

namespace brenlow {
class JsonScan;
class StateSink;
}  // namespace brenlow

namespace brenlow::simlink {

class FindAndLearn;
class MagnetoSequence;
class Sliders;
class XpValues;
class XplaneStatus;

class StateListener {
 public:
  /// The most datagrams the listener takes in one go before it lets the
  /// worker's timers run.
  static constexpr int MAX_DATAGRAMS_PER_BATCH = 256;
  /// The receive buffer: larger than the largest datagram, so that one over
  /// it is seen rather than cut.
  static constexpr std::size_t RECEIVE_BYTES = 2 * protocol::MAX_DATAGRAM_BYTES;

  /// Binds state_socket to `listen` on `io` and starts receiving. `states`
  /// shows what the peer reports; `magnetos` tells whether START is held; the
  /// sliders and the X-Plane values take their datagrams. All must outlive
  /// this.
  StateListener(asio::io_context& io, const asio::ip::udp::endpoint& listen,
                StateSink& states, const MagnetoSequence& magnetos, Sliders& sliders,
                XpValues& xp_values, XplaneStatus& xplane, FindAndLearn& find_learn);
  StateListener(const StateListener&) = delete;
  StateListener& operator=(const StateListener&) = delete;

  /// The bound address (its port, when `listen` asked for 0). Empty when the
  /// listener did not start. Any thread.
  const std::optional<asio::ip::udp::endpoint>& endpoint() const { return endpoint_; }

  /// Ends the listener: no datagram is handled after it. Any thread.
  void stop() { running = false; }
  /// Closes state_socket, which ends the pending receive. Worker thread.
  void close();

  /// Handles the bytes of one received datagram: checks, parses and hands it
  /// to its handler; every fault is logged, nothing is thrown (what a handler
  /// throws is logged too).
  void handle_state_datagram(std::string_view bytes);

  /// Turns one reported value into what the host shows of it. Throws
  /// std::invalid_argument when the value cannot be converted (a flap state
  /// that is no number, a magneto state that is a list or object).
  void handle_state_update(const nlohmann::json& component, const nlohmann::json& state);

 private:
  void listen_for_states();
  /// Handles one received datagram, or logs the receive's error; false after
  /// an error.
  bool take_datagram(const std::error_code& ec, std::size_t n);
  /// The peer announced itself (xp_hello) / reported a watched dataref's raw
  /// value (xp_dataref).
  void take_xp_hello(const JsonScan& datagram);
  void take_xp_dataref(const JsonScan& datagram);
  /// An xp_value, checked before XpValues takes it; an xp_problem; an
  /// xp_status (its learning).
  void take_xp_value(const JsonScan& datagram);
  void take_xp_problem(const JsonScan& datagram);
  void take_xp_status(const JsonScan& datagram);
  /// handle_state_datagram() without its catch.
  void dispatch(std::string_view bytes);

  /// The types whose bad datagrams are said once per cause.
  enum class Warned { kValue, kDataref, kProblem, kStatus };
  /// Logs `line` at WARNING, with a note that it is said once, unless `cause`
  /// (0-7) of `type` was said since the last good one of `type`.
  void warn_once(Warned type, int cause, std::string_view line);
  /// A good datagram of `type`: its causes may be said again.
  void good(Warned type) { warned_[static_cast<std::size_t>(type)] = 0; }

  // Constant after construction.
  StateSink& states_;
  const MagnetoSequence& magnetos_;
  Sliders& sliders_;
  XpValues& xp_values_;
  XplaneStatus& xplane_;
  FindAndLearn& find_learn_;
  std::optional<asio::ip::udp::endpoint> endpoint_;

  std::atomic<bool> running{false};

  // Worker thread only.
  asio::ip::udp::socket state_socket;
  std::array<char, RECEIVE_BYTES> receive_buffer_;
  asio::ip::udp::endpoint sender_;
  std::optional<std::string> peer_version_;  // the one last logged
  std::array<std::uint8_t, 4> warned_{};     // a bit per cause, by Warned
  bool warned_oversize_ = false;             // said once per run
};

}  // namespace brenlow::simlink

#endif  // BRENLOW_SIMLINK_STATE_LISTENER_H_
