// SimAircraft: a simulated aircraft in place of the simulator-side peer, for
// people without X-Plane at hand and for tests.
//
// It receives command datagrams ({"command": "beacon_lights_on"}) on UDP, keeps
// the 22 component values the plugin translates into states, and reports each
// change as one state-update datagram:
//   {"type": "state_update", "component": "fuel_pump", "state": 1}
// Values: switches 0/1; magnetos 0..4 (OFF, RIGHT, LEFT, BOTH, START); flap
// 0.0, 0.33, 0.66, 1.0; sim_views 1026 (cockpit) or 1032 (wingman). It starts
// cold and dark: everything 0 but the parking brake, flap 0.0, cockpit view.
//
// Its rules, as a piston single's:
// - START is spring-loaded: "magnetos_start" puts the magnetos in START, which
//   holds only while that command keeps arriving and springs back to BOTH
//   spring_back after the last one.
// - The engine starts (engine_running 1) once START has been held for
//   engine_start_hold with the battery master and the fuel pump on. Magnetos
//   OFF stop it.
// - A {"running_status": ...} datagram makes it report all 22 values, in the
//   order of the component table, whether they changed or not.
// - It answers {"xp_find": ...}, {"xp_learn": ...} and the command that reads
//   its cockpit as sim_names.h says;
//   with speaks_xp, it says {"type": "xp_hello", "version": "sim"} before
//   that full report, so that the plugin knows it can ask for names.
//
// It prints one line for each datagram it receives and sends, through `print`.
//
// Threads: everything runs on the io_context given to the constructor, which
// the owner runs; stop() may be called from any thread. Destroy it only when
// that io_context no longer runs its handlers.

#ifndef BRENLOW_TOOLS_SIM_AIRCRAFT_H_
#define BRENLOW_TOOLS_SIM_AIRCRAFT_H_

#include <array>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/sim_names.h"

namespace brenlow::tools {

struct SimAircraftConfig {
  asio::ip::udp::endpoint listen;  // default 127.0.0.1:5050; port 0 picks one
  asio::ip::udp::endpoint report;  // default 127.0.0.1:5051
  std::chrono::milliseconds spring_back{300};
  std::chrono::milliseconds engine_start_hold{1000};
  bool speaks_xp = false;  // says xp_hello: the plugin then asks for names

  SimAircraftConfig();
};

class SimAircraft {
 public:
  using Print = std::function<void(std::string_view line)>;

  /// Binds `config.listen` and starts receiving. Throws std::system_error when
  /// it cannot bind. `print` is called on the io_context's thread.
  SimAircraft(asio::io_context& io, SimAircraftConfig config, Print print);
  SimAircraft(const SimAircraft&) = delete;
  SimAircraft& operator=(const SimAircraft&) = delete;

  /// Closes the socket and cancels the timers, so that io.run() can return.
  /// Any thread; idempotent.
  void stop();

  asio::ip::udp::endpoint listen_endpoint() const { return listen_endpoint_; }

  /// True when `command` is one the aircraft applies.
  static bool knows_command(std::string_view command);

 private:
  void receive_next();
  void handle_datagram(std::string_view bytes);
  // Applies `command`; returns the note for the received line.
  std::string apply_command(std::string_view command);
  // Sets `component`; when that changes it, queues its report (with `note`
  // for the printed line) and returns true.
  bool set_value(std::string_view component, nlohmann::json value,
                 std::string_view note = "");
  void report_all();
  // Sends and prints one datagram.
  void send(const std::string& datagram, std::string_view note);
  void spring_back();
  // Sends and prints the queued reports.
  void flush();
  void print_line(std::string_view direction, std::string_view text,
                  std::string_view note);
  const nlohmann::json& value(std::string_view component) const;

  // Constant after construction.
  const SimAircraftConfig config_;
  const Print print_;
  asio::ip::udp::endpoint listen_endpoint_;

  // io thread only.
  asio::io_context& io_;
  asio::ip::udp::socket socket_;
  asio::steady_timer spring_timer_;
  std::array<char, 65536> buffer_;
  asio::ip::udp::endpoint sender_;
  // The 22 components and their values, in report order.
  std::vector<std::pair<std::string, nlohmann::json>> values_;
  // Reports not yet sent: component and note.
  std::vector<std::pair<std::string, std::string>> outbox_;
  // When START was entered; empty while the magnetos are elsewhere.
  std::optional<std::chrono::steady_clock::time_point> start_since_;
  SimNames names_;
  bool stopped_ = false;
};

}  // namespace brenlow::tools

#endif  // BRENLOW_TOOLS_SIM_AIRCRAFT_H_
