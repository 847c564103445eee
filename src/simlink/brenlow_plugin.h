// BrenlowPlugin: the bridge to the simulator-side peer.
//
// It owns the command socket (datagrams to 127.0.0.1:5050), the state listener
// (datagrams received on 127.0.0.1:5051), the magneto START sequence and the
// X-Plane commands held from Touch Portal (CommandHolds).
//
//   Touch Portal event thread          bridge worker thread (one, ours)
//   -------------------------          --------------------------------
//   send_command_to_xplane ─┐          listener: async receive on state_socket
//   send_*_status           ├─ socket ─ START repeat steps and auto-stop timer
//   start/stop of START     │          handle_state_update → StateSink
//   select_flap_detent      │          follow_flaps → StateSink (the slider)
//   send_xp_datagram        │          held commands' repeats (one timer)
//   hold/release_xp_command ┘
//   shutdown ── wakes and joins ──────▶ closes state_socket, ends
//
// Threads and the fields they touch:
// - The event thread (TPClient's connection thread) sends commands and status
//   datagrams, starts and stops the START sequence and calls shutdown().
// - The worker thread runs io_: the listener's asynchronous receive (no
//   periodic wake-up; shutdown() wakes it at once) and every START timer. One
//   thread serves all timers: each timer is an Asio steady_timer on io_, and the
//   sequence's observable rules hold: two "magnetos_start" at a press, then one
//   per chain every repeat interval, one "magnetos_both" at release or at the
//   auto-stop, and never a "magnetos_start" of a sequence after its
//   "magnetos_both".
// - The Flaps slider's lever detent is an atomic that both threads write: the
//   event thread when the slider picks a detent, the worker when the
//   aircraft's flaps move.
// - The command socket is shared by both threads; socket_mutex_ covers each
//   send and the one close, so the socket is never closed under a send.
// - Every state goes to the host through states_ (the StateSink given), from
//   the worker thread only. The X-Plane values (xp_value) are the worker's
//   alone.
// - The X-Plane dataref sliders are learned, and write their datarefs, on the
//   event thread, and follow the aircraft (xp_dataref) and answer xp_hello on
//   the worker: sliders_mutex_ guards them.
// - shutdown() first stops a running START sequence, so that its
//   "magnetos_both" still reaches the peer, and lets every held command go
//   ("hold": false), then closes the command socket and
//   wakes the worker, which closes state_socket, and joins it. The destructor
//   calls shutdown(); no joinable thread outlives the bridge.

#ifndef BRENLOW_SIMLINK_BRENLOW_PLUGIN_H_
#define BRENLOW_SIMLINK_BRENLOW_PLUGIN_H_

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>
#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "simlink/command_holds.h"
#include "simlink/xp_sliders.h"
#include "simlink/xp_values.h"
#include "state_sink.h"

namespace brenlow {
class JsonScan;
}

namespace brenlow::simlink {

/// Where the bridge talks and how the START sequence is timed. The defaults
/// are the program's constants; tests use ephemeral ports and short timings.
struct BridgeConfig {
  asio::ip::udp::endpoint peer;    // default 127.0.0.1:5050
  asio::ip::udp::endpoint listen;  // default 127.0.0.1:5051; port 0 picks one
  std::chrono::milliseconds repeat_interval{100};
  std::chrono::milliseconds auto_stop_delay{2000};
  /// Held X-Plane commands: the repeat, and how long one is held at most
  /// without its release.
  std::chrono::milliseconds hold_repeat_interval{100};
  std::chrono::milliseconds hold_limit{60000};
  /// An X-Plane dataref slider the user moved is not moved by reported values
  /// for this long.
  std::chrono::milliseconds slider_quiet{500};

  BridgeConfig();
};

class BrenlowPlugin {
 public:
  /// The most datagrams the listener takes in one go before it lets the
  /// worker's timers run.
  static constexpr int MAX_DATAGRAMS_PER_BATCH = 256;

  /// Opens the command socket, binds the state listener and starts the worker
  /// thread. Socket failures are logged; the bridge then runs without that
  /// socket. `states` receives what the peer reports and must outlive the
  /// bridge.
  explicit BrenlowPlugin(StateSink& states, BridgeConfig config = {});
  ~BrenlowPlugin();
  BrenlowPlugin(const BrenlowPlugin&) = delete;
  BrenlowPlugin& operator=(const BrenlowPlugin&) = delete;

  /// Sends {"command": "<command>"}. True when the datagram was handed to the
  /// network stack. Any thread.
  bool send_command_to_xplane(std::string_view command);
  /// Sends one of the datagrams that carry out any X-Plane command or dataref
  /// by name (encode_xp_*). True when it was handed to the network stack; an
  /// error is logged. Any thread.
  bool send_xp_datagram(const std::string& datagram);
  /// A button holding X-Plane command `name` (a valid command name) went down,
  /// or up: see CommandHolds::down and up. Event thread.
  bool hold_xp_command(std::string_view name);
  bool release_xp_command(std::string_view name);

  /// Send {"running_status": ...} and {"version_status": ...}; failures are
  /// logged. Any thread.
  void send_running_status(std::string_view status);
  void send_version_status(std::string_view status);

  /// Turns one reported value into what the host shows of it. Runs on the
  /// worker thread for each state-update datagram; public for tests. Throws
  /// std::invalid_argument when the value cannot be converted (a flap state
  /// that is no number, a magneto state that is a list or object).
  void handle_state_update(const nlohmann::json& component, const nlohmann::json& state);

  /// The Flaps slider chose `detent` (an index of flap_detents()). True when
  /// the lever was at another detent, or at none known: the caller then sends
  /// the detent's command. The lever is where the slider last put it or where
  /// the aircraft's flaps last moved to, whichever came later; nothing is
  /// known before either. Any thread.
  bool select_flap_detent(std::size_t detent);

  /// Handles the bytes of one received state-update datagram: checks, parses
  /// and translates them; every fault is logged, nothing is thrown. Runs on
  /// the worker thread; public so that tests and fuzzers can feed it bytes
  /// directly (then from one thread at a time, with no peer sending).
  void handle_state_datagram(std::string_view bytes);

  /// The held START position: start at button down, stop at button up.
  void start_magnetos_start_sequence();
  void stop_magnetos_start_sequence();

  /// Stops the START sequence, lets every held command go, stops the listener
  /// and closes both sockets.
  /// Returns when the worker thread has ended. Idempotent; not from the
  /// worker thread.
  void shutdown();

  /// Learns the X-Plane dataref slider instance `slider` (the id the host
  /// gave it) with the texts of its fields (see XpSliders::learn), and sends
  /// the new watch list when it changed. Any thread.
  void add_xp_slider(std::string_view slider, std::string_view name, std::string_view min,
                     std::string_view max);
  /// The user moved the X-Plane dataref slider of `fields` to `position` (0 to
  /// 100): sends {"xp_dataref": name, "set": value}. True when it was handed to
  /// the network stack. Any thread.
  bool move_xp_slider(const XpSliderFields& fields, double position);
  /// Sends {"xp_watch": [...]}, the sliders' datarefs, when there are any.
  /// Any thread.
  void send_xp_watch();

  /// The state listener's bound address (its port, when the config asked for 0).
  /// Empty when the listener did not start.
  std::optional<asio::ip::udp::endpoint> listen_endpoint() const;

 private:
  void setup_network();
  void setup_state_listener();
  void listen_for_states();  // worker thread
  /// Handles one received datagram, or logs the receive's error; false after
  /// an error. Worker thread.
  bool take_datagram(const std::error_code& ec, std::size_t n);
  /// The aircraft reported its flaps at `detent`: moves the Flaps slider there
  /// when it shows another position. Worker thread.
  void follow_flaps(std::size_t detent);
  /// The peer announced itself (xp_hello) / reported a watched dataref's raw
  /// value (xp_dataref). Worker thread.
  void take_xp_hello(const JsonScan& datagram);
  void take_xp_dataref(const JsonScan& datagram);
  void send_xp_watch_locked();  // REQUIRES: sliders_mutex_ held
  void send_status(std::string_view member, std::string_view status,
                   std::string_view sent_line, std::string_view failed_line);
  std::error_code send_datagram(const std::string& datagram);

  // START sequence; the *_locked ones REQUIRE magnetos_mutex_ held.
  void repeat_step_locked();
  void stop_locked();
  void send_start_commands_repeatedly(std::shared_ptr<asio::steady_timer> timer);
  void arm_auto_stop(std::uint64_t sequence);  // worker thread

  // Constant after construction.
  StateSink& states_;  // the worker's, and the sliders' under sliders_mutex_
  const BridgeConfig config_;
  bool command_socket_created_ = false;
  std::optional<asio::ip::udp::endpoint> listen_endpoint_;

  // io_ is declared first so that the sockets and timers go before it.
  asio::io_context io_{1};  // run by one thread only
  asio::executor_work_guard<asio::io_context::executor_type> work_{io_.get_executor()};

  // Lock order: magnetos_mutex_, then socket_mutex_ (the START sequence sends
  // its commands while it holds its own lock); likewise the held commands'
  // lock (inside holds_), then socket_mutex_; magnetos_mutex_ and the held
  // commands' lock are never held together; shutdown_mutex_ is never held
  // with another. Nothing takes another lock while holding socket_mutex_.
  // sliders_mutex_ comes before socket_mutex_ (xp_watch is sent under it) and
  // before any lock of states_ (a slider moves under it).

  // Guarded by socket_mutex_.
  std::mutex socket_mutex_;
  asio::ip::udp::socket socket{io_};

  // Worker thread only (set up in the constructor before the thread starts).
  asio::ip::udp::socket state_socket{io_};
  std::array<char, 1024> receive_buffer_;
  asio::ip::udp::endpoint sender_;
  asio::steady_timer magnetos_start_timer{io_};

  std::atomic<bool> running{false};

  // Held X-Plane commands; their repeats run on io_. Thread-safe.
  CommandHolds holds_{
      io_, config_.hold_repeat_interval, config_.hold_limit,
      [this](const std::string& datagram) { return send_datagram(datagram); }};

  // Written under magnetos_mutex_; magnetos_start_active is also read without it.
  std::mutex magnetos_mutex_;
  std::atomic<bool> magnetos_start_active{false};
  std::uint64_t magnetos_sequence_ = 0;  // counts starts; stale timers compare it

  // The Flaps slider. flap_lever_detent_ is the detent the lever is at as
  // far as the plugin knows (-1: none), written by the event thread's slider
  // and by the worker's flap reports; the other two are the worker's own: the
  // detent of the last flap report and the position last sent to the slider.
  std::atomic<int> flap_lever_detent_{-1};
  int reported_flap_detent_ = -1;   // Worker thread only.
  int flaps_slider_position_ = -1;  // Worker thread only.

  // The X-Plane dataref sliders: the event thread learns them and sends their
  // values, the worker moves them and answers xp_hello.
  std::mutex sliders_mutex_;
  XpSliders xp_sliders_;  // Guarded by sliders_mutex_.

  // The X-Plane values and the peer's version last logged. Worker thread only.
  XpValues xp_values_{states_};
  std::optional<std::string> peer_version_;

  std::mutex shutdown_mutex_;
  bool shut_down_ = false;  // Guarded by shutdown_mutex_.
  std::thread worker_;
};

}  // namespace brenlow::simlink

#endif  // BRENLOW_SIMLINK_BRENLOW_PLUGIN_H_
