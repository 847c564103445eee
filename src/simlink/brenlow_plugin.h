// BrenlowPlugin: the bridge to the simulator-side peer, composed of its parts.
//
//   Touch Portal event thread          bridge worker thread (one, ours)
//   -------------------------          --------------------------------
//   send_command_to_xplane ─┐          StateListener: async receive on
//   send_*_status           │            state_socket, each datagram handled
//   MagnetoSequence start,  ├─ socket ─ MagnetoSequence's repeat steps and
//     stop                  │            auto-stop timer
//   select_flap_detent      │          Sliders: follow_flaps, X-Plane dataref
//   send_xp_datagram        │            sliders follow → StateSink
//   hold/release_xp_command ┘          CommandHolds' repeats (one timer)
//   shutdown ── wakes and joins ──────▶ closes state_socket, ends
//
// The parts, each with its contract in its own header, in the order they are
// built (brenlow_plugin.cc):
// - CommandLink (command_link.h): the command socket and every send. Any
//   thread; socket_mutex_ is the last lock taken.
// - CommandHolds (command_holds.h): X-Plane commands held from Touch Portal,
//   their repeats on the worker's timer.
// - MagnetoSequence (magneto_sequence.h): the held START position, its
//   repeats and auto-stop on the worker's timers.
// - Sliders (sliders.h): the Flaps slider's lever memory, the X-Plane
//   dataref sliders under sliders_mutex_.
// - XpValues (xp_values.h): the X-Plane values by name; the worker's alone.
// - XplaneStatus (xplane_status.h): whether the peer is heard from and what
//   its heartbeat says; its silence timer on the worker.
// - FindAndLearn (find_and_learn.h): names asked of the peer for the host's
//   lists (NameFinder), what it learned (Learning); its retry timer on the
//   worker.
// - StateListener (state_listener.h): state_socket, running, and the
//   handling of every datagram on the worker.
//
// Threads:
// - The event thread (TPClient's connection thread) sends commands and status
//   datagrams, starts and stops the START sequence, holds and releases
//   commands, places and moves the sliders, and calls shutdown().
// - The worker thread runs the bridge's asio::io_context, which nothing else
//   runs: the listener's asynchronous receive (no periodic wake-up;
//   shutdown() wakes it at once), every timer of the START sequence, of
//   the held commands and of the sliders' catch-ups. Everything the peer reports goes to
//   the host through the StateSink given, from the worker only.
// - Lock order: magnetos_mutex_ (MagnetoSequence), then socket_mutex_
//   (CommandLink): the START sequence sends its commands while it holds its
//   own lock; likewise the held commands' lock (CommandHolds), then
//   socket_mutex_; magnetos_mutex_ and the held commands' lock are never held
//   together. sliders_mutex_ (Sliders) comes before socket_mutex_ and before
//   anything the StateSink takes. XplaneStatus's lock comes before
//   FindAndLearn's (the peer's silence ends learning with the first held),
//   and FindAndLearn's before socket_mutex_ (its requests and retries are
//   sent with it held); both come before anything the StateSink takes.
//   shutdown_mutex_ is never held with another.
//   Nothing takes another lock while holding socket_mutex_.
// - shutdown() first stops a running START sequence, so that its
//   "magnetos_both" still reaches the peer, and lets every held command go
//   ("hold": false), then stops the listener, closes the command socket,
//   and wakes the worker, which closes state_socket, and joins it. The
//   destructor calls shutdown(); no joinable thread outlives the bridge.
//
// This header names no Asio type but by forward declaration: the parts and
// their sockets and timers are the .cc file's business.

#ifndef BRENLOW_SIMLINK_BRENLOW_PLUGIN_H_
#define BRENLOW_SIMLINK_BRENLOW_PLUGIN_H_

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace asio::ip {
class udp;
template <typename InternetProtocol>
class basic_endpoint;
}  // namespace asio::ip

namespace brenlow {
class StateSink;
enum class NameKind;
struct NameListTarget;
}  // namespace brenlow

namespace brenlow::simlink {

struct BridgeConfig;
struct XpSliderFields;

class BrenlowPlugin {
 public:
  /// Opens the command socket, binds the state listener and starts the worker
  /// thread, with `config` (bridge_config.h; by default the program's
  /// constants). Socket failures are logged; the bridge then runs without
  /// that socket. `states` receives what the peer reports and must outlive
  /// the bridge.
  explicit BrenlowPlugin(StateSink& states);
  BrenlowPlugin(StateSink& states, const BridgeConfig& config);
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
  /// the detent's command. See Sliders. Any thread.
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

  /// Shows X-Plane's side (XplaneStatus: heard from, aircraft, profile,
  /// problems) now, and each change from now on: after Touch Portal's info
  /// has been answered. Any thread.
  void show_xplane_status();
  /// `text` is the last problem the host shows (XplaneStatus): brenlow's
  /// refusal of a pressed action. Any thread.
  void show_problem(std::string text);
  /// When a datagram last came from the peer; nothing before the first. Any
  /// thread.
  std::optional<std::chrono::steady_clock::time_point> xplane_last_heard() const;

  /// The list `target` of the host wants the names of `group` of `kind`
  /// (NameFinder::ask_names); they come through the StateSink. Any thread.
  void ask_names(NameKind kind, std::string group, NameListTarget target);
  /// Shows what learning shows (Learning) and the group lists known
  /// (NameFinder) now, and each change from now on: after Touch Portal's
  /// info has been answered. Any thread.
  void show_find_and_learn();

  /// The state listener's bound address (its port, when the config asked for
  /// 0), an asio::ip::udp::endpoint. Empty when the listener did not start.
  std::optional<asio::ip::basic_endpoint<asio::ip::udp>> listen_endpoint() const;

 private:
  struct Parts;

  // Constant after construction: the parts, the io_context among them.
  std::unique_ptr<Parts> parts_;

  std::mutex shutdown_mutex_;
  bool shut_down_ = false;  // Guarded by shutdown_mutex_.
  std::thread worker_;
};

}  // namespace brenlow::simlink

#endif  // BRENLOW_SIMLINK_BRENLOW_PLUGIN_H_
