// SimAircraft.

#include "tools/sim_aircraft.h"

#include <fmt/format.h>

#include <asio/post.hpp>
#include <map>

#include "plugin.h"
#include "tools/sim_names.h"
#include "tools/terminal.h"

namespace brenlow::tools {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view MAGNETOS = "magnetos";
constexpr std::string_view ENGINE_RUNNING = "engine_running";
constexpr int MAGNETOS_OFF = 0;
constexpr int MAGNETOS_BOTH = 3;
constexpr int MAGNETOS_START = 4;

enum class Op {
  kSet,     // component = value
  kToggle,  // switch 0 <-> 1
  kStart,   // magnetos = START, spring-loaded
  kNone,    // known, but moves nothing the plugin shows
};

// `component` must be a name listed in cold_and_dark(), or empty for kNone. A toggle has a null
// value because its result depends on the current one.
struct Effect {
  std::string component;
  Op op;
  nlohmann::json value;
};

// Every command the plugin sends, and what it does to the aircraft.
const std::map<std::string, Effect, std::less<>>& command_table() {
  // Built once, on the first call. std::less<> lets a string_view be looked up without making a
  // string.
  static const auto table = [] {
    std::map<std::string, Effect, std::less<>> t;
    auto on_off = [&t](const std::string& prefix, const std::string& component) {
      t[prefix + "_on"] = {component, Op::kSet, 1};
      t[prefix + "_off"] = {component, Op::kSet, 0};
    };
    for (const std::string s :
         {"beacon_lights", "landing_lights", "taxi_lights", "nav_lights", "strobe_lights",
          "pitot_heat", "fuel_pump"}) {
      // "fuel_pump" gives fuel_pump_on, fuel_pump_off and, on the next line, fuel_pump_toggle. The
      // group after this one has no toggles, so "avionics_toggle" is an unknown command.
      on_off(s, s);
      t[s + "_toggle"] = {s, Op::kToggle, nullptr};
    }
    for (const std::string s : {"battery_master", "battery_master_standby", "alternator",
                                "avionics", "parking_brake", "landing_gear"}) {
      on_off(s, s);
    }
    t["magnetos_off"] = {"magnetos", Op::kSet, MAGNETOS_OFF};
    t["magnetos_right"] = {"magnetos", Op::kSet, 1};
    t["magnetos_left"] = {"magnetos", Op::kSet, 2};
    t["magnetos_both"] = {"magnetos", Op::kSet, MAGNETOS_BOTH};
    t["magnetos_start"] = {"magnetos", Op::kStart, MAGNETOS_START};
    // Listed although it moves nothing, so that knows_command() accepts it and the printed note
    // differs from that of an unknown command.
    t["mixture_rich"] = {"", Op::kNone, nullptr};
    t["propeller_high_rpm"] = {"", Op::kNone, nullptr};
    t["flap__0_00"] = {"flap", Op::kSet, 0.0};
    t["flap__0_33"] = {"flap", Op::kSet, 0.33};
    t["flap__0_66"] = {"flap", Op::kSet, 0.66};
    t["flap__1_00"] = {"flap", Op::kSet, 1.0};
    on_off("cmd_sim_pause", "sim_pause");
    t["cmd_sim_views_on"] = {"sim_views", Op::kSet, 1032};   // wingman
    t["cmd_sim_views_off"] = {"sim_views", Op::kSet, 1026};  // cockpit
    for (const std::string s : {"map", "atc", "autostart", "autostop"}) {
      // "map" gives cmd_sim_map_on, which sets sim_map_visible to 1.
      on_off("cmd_sim_" + s, "sim_" + s + "_visible");
    }
    return t;
  }();
  return table;
}

// Cold and dark, in report order.
std::vector<std::pair<std::string, nlohmann::json>> cold_and_dark() {
  // set_value() finds components only in this list, so a component added to the command table
  // needs a line here too. engine_running has no command of its own; the magneto logic moves it.
  return {
      {"beacon_lights", 0},
      {"landing_lights", 0},
      {"taxi_lights", 0},
      {"nav_lights", 0},
      {"strobe_lights", 0},
      {"fuel_pump", 0},
      {"pitot_heat", 0},
      {"magnetos", MAGNETOS_OFF},
      {"battery_master", 0},
      {"battery_master_standby", 0},
      {"alternator", 0},
      {"avionics", 0},
      {"parking_brake", 1},
      {"landing_gear", 0},
      {"flap", 0.0},
      {"sim_pause", 0},
      {"sim_views", 1026},
      {"sim_map_visible", 0},
      {"sim_atc_visible", 0},
      {"sim_autostart_visible", 0},
      {"sim_autostop_visible", 0},
      {"engine_running", 0},
  };
}

}  // namespace

SimAircraftConfig::SimAircraftConfig()
    : listen(asio::ip::make_address_v4(XPLANE_HOST), XPLANE_PORT),
      report(asio::ip::make_address_v4(XPLANE_HOST), STATE_LISTEN_PORT) {}

SimAircraft::SimAircraft(asio::io_context& io, SimAircraftConfig config, Print print)
    : config_(std::move(config)),
      print_(std::move(print)),
      io_(io),
      socket_(io),
      spring_timer_(io),
      values_(cold_and_dark()) {
  socket_.open(config_.listen.protocol());
  socket_.bind(config_.listen);
  // Read back after the bind, because with port 0 the system chooses the port only then.
  listen_endpoint_ = socket_.local_endpoint();
  print_line("",
             fmt::format("listening on {}:{}, reporting to {}:{}",
                         listen_endpoint_.address().to_string(), listen_endpoint_.port(),
                         config_.report.address().to_string(), config_.report.port()),
             "");
  receive_next();
}

void SimAircraft::stop() {
  // Posted, so that the flag, the socket and the timer are touched only on the io thread. The flag
  // goes up before the close, for handlers that had already completed and are still queued. A
  // second call finds the socket closed and its error is ignored.
  asio::post(io_, [this] {
    stopped_ = true;
    std::error_code ignored;
    socket_.close(ignored);
    spring_timer_.cancel();
  });
}

bool SimAircraft::knows_command(std::string_view command) {
  return command_table().contains(command);
}

void SimAircraft::receive_next() {
  // One receive is pending at a time: `buffer_` and `sender_` are shared, and the view passed to
  // handle_datagram() points into the buffer. The next receive therefore starts only after the
  // handling is done.
  socket_.async_receive_from(asio::buffer(buffer_), sender_,
                             [this](const std::error_code& ec, std::size_t n) {
                               if (stopped_ || ec == asio::error::operation_aborted)
                                 return;
                               if (ec) {
                                 // Windows reports an earlier send to a closed port here;
                                 // go on.
                                 print_line("!!", "receive failed: " + ec.message(), "");
                               } else {
                                 handle_datagram(std::string_view(buffer_.data(), n));
                               }
                               receive_next();
                             });
}

// Decides by the first key that matches, so a message with both "command" and "xp_find" is a
// command. Text that is no JSON parses to a discarded value instead of throwing; it is no object
// and ends as ignored.
void SimAircraft::handle_datagram(std::string_view bytes) {
  std::string note;
  std::vector<std::string> reported;
  const auto message = nlohmann::json::parse(bytes, nullptr, false);
  const bool is_object = message.is_object();
  if (is_object && message.contains("command") && message["command"].is_string()) {
    note = apply_command(message["command"].get<std::string>());
  } else if (is_object && message.contains("running_status")) {
    note = "reporting all 22 values";
  } else if (is_object && message.contains("version_status")) {
    note = "plugin version";
  } else if (auto answer = is_object ? names_.answer(message) : std::nullopt) {
    print_line("<-", escape_for_terminal(bytes),
               fmt::format("{} answers", answer->size()));
    for (const auto& datagram : *answer) send(datagram, "");
    // Returns without a flush, since answering about names changes no component and queues no
    // report.
    return;
  } else {
    note = "ignored: no command";
  }
  // Printed before anything is sent, so that the printed lines show the cause ahead of its
  // reports.
  print_line("<-", escape_for_terminal(bytes), note);
  // The note also serves as the flag for a full report, so its text must stay the same in all
  // three places.
  if (note == "reporting all 22 values" && config_.speaks_xp)
    send(R"({"type": "xp_hello", "version": "sim"})", "");
  if (note == "reporting all 22 values") report_all();
  flush();
}

// Changes land in `outbox_` by way of set_value(); nothing is sent until the caller flushes. An
// empty note means that the component changed.
std::string SimAircraft::apply_command(std::string_view command) {
  const auto& table = command_table();
  const auto it = table.find(command);
  if (it == table.end()) return "unknown command";
  const Effect& effect = it->second;
  switch (effect.op) {
    case Op::kNone: return "nothing to report";
    case Op::kToggle: {
      // Anything but 1 counts as off and becomes 1.
      const int now = value(effect.component) == 1 ? 0 : 1;
      return set_value(effect.component, now) ? "" : "no change";
    }
    case Op::kSet: {
      // Moving the magnetos by any other command ends a running START: the spring must not move
      // them later, and the next hold has to count from zero.
      if (effect.component == MAGNETOS) {
        spring_timer_.cancel();
        start_since_.reset();
        const bool changed = set_value(MAGNETOS, effect.value);
        // Runs even when the magnetos were already OFF. The returned note speaks only of the
        // magnetos; the engine's change has a report and a note of its own.
        if (effect.value == MAGNETOS_OFF) set_value(ENGINE_RUNNING, 0, "engine stopped");
        return changed ? "" : "no change";
      }
      return set_value(effect.component, effect.value) ? "" : "no change";
    }
    case Op::kStart: {
      const auto now = Clock::now();
      const bool changed = set_value(MAGNETOS, MAGNETOS_START);
      // Kept from the first arrival, so the hold grows across repeats. With the defaults and a
      // command every 200 ms, the spring (300 ms) never fires and the arrival at 1000 ms is the
      // first to meet the hold.
      if (!start_since_) start_since_ = now;
      // Each arrival re-arms the spring; expires_after cancels the last wait.
      spring_timer_.expires_after(config_.spring_back);
      spring_timer_.async_wait([this](const std::error_code& ec) {
        // An error here means that the wait was cancelled, by a later START or by another magneto
        // command; only the last wait may spring back.
        if (stopped_ || ec) return;
        spring_back();
      });
      // Tested only when a START arrives, not by a timer. If the battery master comes on late in
      // the hold, the engine starts with the next START command.
      if (now - *start_since_ >= config_.engine_start_hold &&
          value("battery_master") == 1 && value("fuel_pump") == 1) {
        set_value(ENGINE_RUNNING, 1, "engine started");
      }
      return changed ? "" : "START held";
    }
  }
  return "unknown command";
}

bool SimAircraft::set_value(std::string_view component, nlohmann::json value,
                            std::string_view note) {
  for (auto& [name, current] : values_) {
    if (name != component) continue;
    // An equal value queues nothing, which is why repeated commands produce no reports.
    if (current == value) return false;
    current = std::move(value);
    // Queues the name, not the value: flush() reads the value when it sends.
    outbox_.emplace_back(name, note);
    return true;
  }
  return false;
}

void SimAircraft::spring_back() {
  // A wait that had already expired cannot be cancelled any more, so its handler may run after
  // another command has moved the magnetos. It must then leave them alone.
  if (value(MAGNETOS) != MAGNETOS_START) return;
  start_since_.reset();
  set_value(MAGNETOS, MAGNETOS_BOTH, "START springs back to BOTH");
  // The timer runs outside handle_datagram(), so no other flush follows this change.
  flush();
}

void SimAircraft::report_all() {
  // Goes past set_value(), whose comparison would drop the unchanged values.
  for (const auto& [name, current] : values_) outbox_.emplace_back(name, "");
}

void SimAircraft::flush() {
  for (const auto& [component, note] : outbox_) {
    // Doubled braces are literal ones in the format. dump() writes the value as JSON, so a switch
    // goes out as 1 and the flap as 0.33.
    send(fmt::format(R"({{"type": "state_update", "component": "{}", "state": {}}})",
                     component, value(component).dump()),
         note);
  }
  outbox_.clear();
}

void SimAircraft::send(const std::string& datagram, std::string_view note) {
  std::error_code ec;
  // With an error code the send does not throw: a failure shows in the printed line and the
  // remaining reports still go out.
  socket_.send_to(asio::buffer(datagram), config_.report, 0, ec);
  print_line("->", datagram, ec ? "not sent: " + ec.message() : std::string(note));
}

void SimAircraft::print_line(std::string_view direction, std::string_view text,
                             std::string_view note) {
  // The direction is padded to two characters, so that lines without an arrow align with the
  // others.
  std::string line = fmt::format("{} sim  {:2} {}", time_of_day(), direction, text);
  if (!note.empty()) line += fmt::format("  ({})", note);
  print_(line);
}

const nlohmann::json& SimAircraft::value(std::string_view component) const {
  for (const auto& [name, current] : values_) {
    if (name == component) return current;
  }
  // A static null, because the function returns a reference that must outlive the call. Null
  // equals no number, so comparisons with an unknown component are false.
  static const nlohmann::json none;
  return none;
}

}  // namespace brenlow::tools
