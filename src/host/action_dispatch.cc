// The action map and onAction.

#include "host/action_dispatch.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <string>

#include "host/xp_actions.h"
#include "logging.h"
#include "protocol/protocol.h"
#include "simlink/brenlow_plugin.h"

namespace brenlow::host {

namespace {

// Turns one Touch Portal action event into work for the plugin. onAction logs the payload, then
// offers its id in turn to the held START pair, the X-Plane actions and this table; the first that
// claims it ends the handling, and an id that none claims is logged and dropped. A mapped command
// goes out through send_command_logged, which reports success and failure alike at info level.
// Nothing here keeps state between events. The table is constant, and its order is checked at
// compile time against protocol::COMMAND_NAMES, so a new command needs its entry at the same
// position in both.
constexpr std::array<ActionCommand, protocol::COMMAND_NAMES.size()> ACTION_MAP = {{
    {"brenlow.beacon_lights_on", "beacon_lights_on"},
    {"brenlow.beacon_lights_off", "beacon_lights_off"},
    {"brenlow.beacon_lights_toggle", "beacon_lights_toggle"},
    {"brenlow.landing_lights_on", "landing_lights_on"},
    {"brenlow.landing_lights_off", "landing_lights_off"},
    {"brenlow.landing_lights_toggle", "landing_lights_toggle"},
    {"brenlow.taxi_lights_on", "taxi_lights_on"},
    {"brenlow.taxi_lights_off", "taxi_lights_off"},
    {"brenlow.taxi_lights_toggle", "taxi_lights_toggle"},
    {"brenlow.nav_lights_on", "nav_lights_on"},
    {"brenlow.nav_lights_off", "nav_lights_off"},
    {"brenlow.nav_lights_toggle", "nav_lights_toggle"},
    {"brenlow.strobe_lights_on", "strobe_lights_on"},
    {"brenlow.strobe_lights_off", "strobe_lights_off"},
    {"brenlow.strobe_lights_toggle", "strobe_lights_toggle"},
    {"brenlow.pitot_heat_on", "pitot_heat_on"},
    {"brenlow.pitot_heat_off", "pitot_heat_off"},
    {"brenlow.pitot_heat_toggle", "pitot_heat_toggle"},
    {"brenlow.fuel_pump_on", "fuel_pump_on"},
    {"brenlow.fuel_pump_off", "fuel_pump_off"},
    {"brenlow.fuel_pump_toggle", "fuel_pump_toggle"},
    {"brenlow.battery_master_on", "battery_master_on"},
    {"brenlow.battery_master_off", "battery_master_off"},
    {"brenlow.battery_master_standby_on", "battery_master_standby_on"},
    {"brenlow.battery_master_standby_off", "battery_master_standby_off"},
    {"brenlow.alternator_on", "alternator_on"},
    {"brenlow.alternator_off", "alternator_off"},
    {"brenlow.avionics_on", "avionics_on"},
    {"brenlow.avionics_off", "avionics_off"},
    {"brenlow.magnetos_off", "magnetos_off"},
    {"brenlow.magnetos_left", "magnetos_left"},
    {"brenlow.magnetos_right", "magnetos_right"},
    {"brenlow.magnetos_both", "magnetos_both"},
    {"brenlow.magnetos_start", "magnetos_start"},
    {"brenlow.mixture_rich", "mixture_rich"},
    {"brenlow.propeller_high", "propeller_high_rpm"},
    {"brenlow.parking_brake_on", "parking_brake_on"},
    {"brenlow.parking_brake_off", "parking_brake_off"},
    {"brenlow.landing_gear_on", "landing_gear_on"},
    {"brenlow.landing_gear_off", "landing_gear_off"},
    {"brenlow.flap__0_00", "flap__0_00"},
    {"brenlow.flap__0_33", "flap__0_33"},
    {"brenlow.flap__0_66", "flap__0_66"},
    {"brenlow.flap__1_00", "flap__1_00"},
    {"brenlow.cmd_sim_pause_on", "cmd_sim_pause_on"},
    {"brenlow.cmd_sim_pause_off", "cmd_sim_pause_off"},
    {"brenlow.cmd_sim_views_on", "cmd_sim_views_on"},
    {"brenlow.cmd_sim_views_off", "cmd_sim_views_off"},
    {"brenlow.cmd_sim_map_on", "cmd_sim_map_on"},
    {"brenlow.cmd_sim_map_off", "cmd_sim_map_off"},
    {"brenlow.cmd_sim_atc_on", "cmd_sim_atc_on"},
    {"brenlow.cmd_sim_atc_off", "cmd_sim_atc_off"},
    {"brenlow.cmd_sim_autostart_on", "cmd_sim_autostart_on"},
    {"brenlow.cmd_sim_autostart_off", "cmd_sim_autostart_off"},
    {"brenlow.cmd_sim_autostop_on", "cmd_sim_autostop_on"},
    {"brenlow.cmd_sim_autostop_off", "cmd_sim_autostop_off"},
}};

// The actions send the commands in the order both products number them.
constexpr bool follows_command_names() {
  for (std::size_t i = 0; i < ACTION_MAP.size(); ++i) {
    // Compares the command and not the id's ending, since the two may differ:
    // brenlow.propeller_high sends propeller_high_rpm.
    if (ACTION_MAP[i].command != protocol::COMMAND_NAMES[i] ||
        !ACTION_MAP[i].action_id.starts_with("brenlow.")) {
      return false;
    }
  }
  return true;
}
// Breaks the build when the lists drift apart. A forgotten entry is caught too: the array takes
// its size from COMMAND_NAMES, so the last slot would hold empty views and fail the prefix test.
static_assert(follows_command_names());

}  // namespace

std::span<const ActionCommand> action_map() { return ACTION_MAP; }

// Linear search for an exact match, prefix included: "beacon_lights_on" alone finds nothing. The
// returned view points into the table's string literals, so it outlives `action_id`.
std::optional<std::string_view> command_for_action(std::string_view action_id) {
  const auto map = action_map();
  auto it = std::find_if(map.begin(), map.end(), [action_id](const ActionCommand& a) {
    return a.action_id == action_id;
  });
  if (it == map.end()) return std::nullopt;
  return it->command;
}

void onAction(simlink::BrenlowPlugin& plugin, const nlohmann::json& payload) {
  auto& log = plugin_log();
  std::string_view action_id;  // in `payload`
  // get_ref throws on a value that is not a string, hence the type test. A missing or numeric
  // actionId leaves the id empty, which is still logged below.
  if (auto it = payload.find("actionId"); it != payload.end() && it->is_string()) {
    action_id = it->get_ref<const std::string&>();
  }

  // front() on an empty array is undefined, so emptiness is tested first. Only the first parameter
  // is logged; handle_xp_action gets the whole payload.
  if (auto data = payload.find("data");
      data != payload.end() && data->is_array() && !data->empty()) {
    const auto& first = data->front();
    // Dumps with an indent of 2 and non-ASCII escaped. With `replace`, invalid UTF-8 becomes a
    // replacement character; the default handler would throw and the action would be lost.
    log.info("Action triggered: {}",
             first.dump(2, ' ', true, nlohmann::json::error_handler_t::replace));
    // Both keys must exist before the lookups below: operator[] on a const object does not insert
    // a missing key, and using it for one is undefined.
    if (first.is_object() && first.contains("id") && first.contains("value")) {
      log.info("Param ID: {}, Value: {}", to_log_text(first["id"]),
               to_log_text(first["value"]));
    }
  }

  // Logged ahead of every branch, so ids that lead nowhere leave a trace too. Escaping keeps a
  // line break in the id from starting a new log line.
  log.info("Debug Plugin: the action ID sent by the user to Touch Portal:{}",
           escape_for_log(action_id));

  if (action_id == MAGNETOS_START_PRESS) {
    plugin.start_magnetos_start_sequence();
    log.info("Debug Plugin: Magnetos START sequence started");
    return;
  }
  if (action_id == MAGNETOS_START_RELEASE) {
    plugin.stop_magnetos_start_sequence();
    log.info("Debug Plugin: Magnetos START sequence stopped");
    return;
  }

  // True means the action was dealt with there, so the table is not consulted.
  if (handle_xp_action(plugin, action_id, payload)) return;

  const auto command = command_for_action(action_id);
  if (!command) return;
  send_command_logged(plugin, *command);
}

void send_command_logged(simlink::BrenlowPlugin& plugin, std::string_view command) {
  auto& log = plugin_log();
  // True says only that the plugin sent the command. It travels over UDP, which does not confirm
  // that X-Plane received it.
  if (plugin.send_command_to_xplane(command)) {
    log.info("Debug Plugin: Success: the command has been sent to Xplane:{}", command);
  } else {
    log.info("Debug Plugin: Error: the command has not been sent to Xplane:{}", command);
  }
}

}  // namespace brenlow::host
