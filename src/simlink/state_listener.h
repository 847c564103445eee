// StateListener: the peer's datagrams, received on state_socket
// (127.0.0.1:5051 by default) and handed each to its handler by its "type":
// state_update (a component's value, translated into the text the host shows
// for it; the Flaps slider follows the flaps), xp_value (XpValues),
// xp_dataref (the X-Plane dataref sliders and the value states follow it),
// xp_hello (the peer's version, logged once per version; the watch list sent
// again), xp_watching (WatchList),
// xp_status (XplaneStatus); xp_found, xp_learning and xp_learned
// (FindAndLearn, which also hears of each xp_hello and xp_status).
// Every JSON object from the peer, of any type,
// tells XplaneStatus that the peer is there.
// Other types are not ours; every fault of a datagram is logged and the
// listener goes on. Only datagrams from the loop-back address are read.
//
// It owns state_socket, bound at construction without address reuse (a port
// already taken is logged, and the bridge runs without the listener), and
// its receive buffer: a datagram longer than RECEIVE_BYTES is cut to its
// first RECEIVE_BYTES. There is no periodic wake-up: one asynchronous
// receive is always pending, and shutdown wakes it with close().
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
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace brenlow {
class JsonScan;
class StateSink;
}  // namespace brenlow

namespace brenlow::simlink {

class FindAndLearn;
class MagnetoSequence;
class Sliders;
class ValueStates;
class WatchList;
class XpValues;
class XplaneStatus;

class StateListener {
 public:
  /// The most datagrams the listener takes in one go before it lets the
  /// worker's timers run.
  static constexpr int MAX_DATAGRAMS_PER_BATCH = 256;
  /// The receive buffer.
  static constexpr std::size_t RECEIVE_BYTES = 1024;

  /// Binds state_socket to `listen` on `io` and starts receiving. `states`
  /// shows what the peer reports; `magnetos` tells whether START is held; the
  /// sliders and the X-Plane values take their datagrams. All must outlive
  /// this.
  StateListener(asio::io_context& io, const asio::ip::udp::endpoint& listen,
                StateSink& states, const MagnetoSequence& magnetos, Sliders& sliders,
                XpValues& xp_values, XplaneStatus& xplane, FindAndLearn& find_learn,
                ValueStates& values, WatchList& watch);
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
  /// to its handler; every fault is logged, nothing is thrown.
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

  // Constant after construction.
  StateSink& states_;
  const MagnetoSequence& magnetos_;
  Sliders& sliders_;
  XpValues& xp_values_;
  XplaneStatus& xplane_;
  FindAndLearn& find_learn_;
  ValueStates& values_;
  WatchList& watch_;
  std::optional<asio::ip::udp::endpoint> endpoint_;

  std::atomic<bool> running{false};

  // Worker thread only.
  asio::ip::udp::socket state_socket;
  std::array<char, RECEIVE_BYTES> receive_buffer_;
  asio::ip::udp::endpoint sender_;
  std::optional<std::string> peer_version_;  // the one last logged
};

}  // namespace brenlow::simlink

#endif  // BRENLOW_SIMLINK_STATE_LISTENER_H_
