// The built-in table's rows, command by command and component by component.

#include "xplane/core/builtin_table.h"

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brenlow::xplane {
namespace {

// Builds the default Mapping, which gives each listed command its alternative actions and each
// listed component the datarefs to read and their conversion. Small builders make the Action and
// ComponentRow values, and two lambdas in builtin_mapping store them at the index found by name.
// The lookups are dereferenced at once, so every command, component and dataref text in the table
// must be one that they accept; a misspelt one gives no error value to test.
std::size_t command_at(std::string_view name) { return *command_index(name); }
std::size_t component_at(std::string_view name) { return *component_index(name); }

// The text may carry an element index, as in "battery_on[1]", and must parse, since the result is
// used without a test.
DatarefName dataref(std::string_view text) { return *parse_dataref_name(text); }

Action once(std::string_view command) {
  // The builders fill Action by position: kind, command, dataref, value, release value. Reordering
  // its fields would need a change in each of them.
  return {ActionKind::kOnce, std::string(command), {}, 0, std::nullopt};
}
Action write(std::string_view name, double value) {
  return {ActionKind::kWrite, {}, dataref(name), value, std::nullopt};
}
// A toggle has no direction, so the dataref and value describe the state in which it is not to be
// sent. Pause on pairs sim/time/paused with 1, and pause off pairs it with 0.
Action toggle_unless(std::string_view command, std::string_view name, double value) {
  return {ActionKind::kToggle, std::string(command), dataref(name), value, std::nullopt};
}
// Has the same kind as toggle_unless but leaves the dataref empty, which is the only thing that
// tells the two apart.
Action toggle_unless_record(std::string_view command, double value) {
  return {ActionKind::kToggle, std::string(command), {}, value, std::nullopt};
}
// Carries neither command nor dataref. The one command that uses it, cmd_sim_autostop_off, belongs
// to a component that is itself shown from the record.
Action record_only() { return {ActionKind::kRecord, {}, {}, 0, std::nullopt}; }
Action nothing() { return {ActionKind::kNothing, {}, {}, 0, std::nullopt}; }
Action hold(std::string_view command) {
  return {ActionKind::kHold, std::string(command), {}, 0, std::nullopt};
}
// The only builder that sets a release value, which is written when the hold ends; elsewhere it is
// nullopt.
Action hold_write(std::string_view name, double value, double release_value) {
  return {ActionKind::kHoldWrite, {}, dataref(name), value, release_value};
}

// Keeps the datarefs in the order given. An empty list is allowed and is used for the rows
// converted with kRecord, which have nothing to read.
ComponentRow reads(std::initializer_list<std::string_view> names,
                   Conversion conversion = Conversion::kSwitch) {
  // Fields not set here keep their defaults, so a row that needs another value, as the parking
  // brake does for on_at, is changed after this returns.
  ComponentRow row;
  for (auto name : names) row.read.push_back(dataref(name));
  row.conversion = conversion;
  return row;
}

}  // namespace

Mapping builtin_mapping() {
  Mapping m;
  // Assigns the whole list, so setting a command twice would keep only the later one. The order
  // within a list matters: the preferred action comes first and the fallback after it.
  auto set = [&m](std::string_view name, std::vector<Action> alternatives) {
    m.commands[command_at(name)] = std::move(alternatives);
  };
  // Five lights times three endings make 15 commands. X-Plane spells these names the same way, so
  // "beacon" and "_on" give beacon_lights_on, sent as sim/lights/beacon_lights_on.
  for (std::string_view light : {"beacon", "landing", "taxi", "nav", "strobe"}) {
    for (std::string_view what : {"_on", "_off", "_toggle"}) {
      const std::string name = std::string(light) + "_lights" + std::string(what);
      set(name, {once("sim/lights/" + name)});
    }
  }
  set("pitot_heat_on", {once("sim/ice/pitot_heat0_on")});
  set("pitot_heat_off", {once("sim/ice/pitot_heat0_off")});
  set("pitot_heat_toggle", {once("sim/ice/pitot_heat0_tog")});
  set("fuel_pump_on", {once("sim/fuel/fuel_pump_1_on")});
  set("fuel_pump_off", {once("sim/fuel/fuel_pump_1_off")});
  set("fuel_pump_toggle", {once("sim/fuel/fuel_pump_1_tog")});
  set("battery_master_on", {once("sim/electrical/battery_1_on")});
  set("battery_master_off", {once("sim/electrical/battery_1_off")});
  set("battery_master_standby_on", {once("sim/electrical/battery_2_on")});
  set("battery_master_standby_off", {once("sim/electrical/battery_2_off")});
  set("alternator_on", {once("sim/electrical/generator_1_on")});
  set("alternator_off", {once("sim/electrical/generator_1_off")});
  set("avionics_on", {once("sim/systems/avionics_on")});
  set("avionics_off", {once("sim/systems/avionics_off")});
  set("magnetos_off", {once("sim/magnetos/magnetos_off_1")});
  set("magnetos_left", {once("sim/magnetos/magnetos_left_1")});
  set("magnetos_right", {once("sim/magnetos/magnetos_right_1")});
  set("magnetos_both", {once("sim/magnetos/magnetos_both_1")});
  // The starter turns only while its command is held. Without the command the
  // key is held at START by writing it every frame, and turned back to BOTH
  // when the hold ends.
  set("magnetos_start",
      {hold("sim/starters/engage_starter_1"),
       hold_write("sim/cockpit2/engine/actuators/ignition_key[0]", 4, 3)});
  set("mixture_rich", {once("sim/engines/mixture_max")});
  // No "propeller to high RPM" command exists: the lever goes fully forward.
  set("propeller_high_rpm", {write("sim/cockpit2/engine/actuators/prop_ratio_all", 1.0)});
  set("parking_brake_on", {once("sim/flight_controls/park_brake_set"),
                           write("sim/cockpit2/controls/parking_brake_ratio", 1.0)});
  set("parking_brake_off", {once("sim/flight_controls/park_brake_release"),
                            write("sim/cockpit2/controls/parking_brake_ratio", 0.0)});
  set("landing_gear_on", {once("sim/flight_controls/landing_gear_down")});
  set("landing_gear_off", {once("sim/flight_controls/landing_gear_up")});
  // The command names cut the thirds to two decimals, while the ratios are rounded to three:
  // flap__0_66 writes 0.667.
  const std::array<std::pair<std::string_view, double>, 4> flaps = {
      {{"flap__0_00", 0.0},
       {"flap__0_33", 0.333},
       {"flap__0_66", 0.667},
       {"flap__1_00", 1.0}}};
  for (const auto& [name, ratio] : flaps) {
    set(name, {write("sim/cockpit2/controls/flap_handle_request_ratio", ratio),
               write("sim/cockpit2/controls/flap_ratio", ratio)});
  }
  // X-Plane 11 has only the toggle.
  set("cmd_sim_pause_on",
      {once("sim/operation/pause_on"),
       toggle_unless("sim/operation/pause_toggle", "sim/time/paused", 1)});
  set("cmd_sim_pause_off",
      {once("sim/operation/pause_off"),
       toggle_unless("sim/operation/pause_toggle", "sim/time/paused", 0)});
  set("cmd_sim_views_on", {once("sim/view/chase")});
  set("cmd_sim_views_off", {once("sim/view/3d_cockpit_cmnd_look")});
  // No dataref tells whether the map is open: the peer's record judges.
  set("cmd_sim_map_on", {toggle_unless_record("sim/map/show_current", 1)});
  set("cmd_sim_map_off", {toggle_unless_record("sim/map/show_current", 0)});
  set("cmd_sim_atc_on", {once("sim/operation/contact_atc")});
  set("cmd_sim_atc_off", {once("sim/operation/close_windows")});
  set("cmd_sim_autostart_on", {once("sim/operation/auto_start")});
  set("cmd_sim_autostart_off", {nothing()});  // no command stops an auto-start
  set("cmd_sim_autostop_on", {once("sim/starters/shut_down")});
  set("cmd_sim_autostop_off", {record_only()});

  // The row is taken by value and moved into place, so a temporary from reads and a prepared row
  // such as brake can both be passed.
  auto component = [&m](std::string_view name, ComponentRow row) {
    m.components[component_at(name)] = std::move(row);
  };
  component("beacon_lights", reads({"sim/cockpit2/switches/beacon_on"}));
  component("landing_lights", reads({"sim/cockpit2/switches/landing_lights_on"}));
  component("taxi_lights", reads({"sim/cockpit2/switches/taxi_light_on"}));
  component("nav_lights", reads({"sim/cockpit2/switches/navigation_lights_on"}));
  component("strobe_lights", reads({"sim/cockpit2/switches/strobe_lights_on"}));
  // X-Plane 12: 0 off, 1 on, 2 auto; auto shows as on.
  component("fuel_pump", reads({"sim/cockpit2/engine/actuators/fuel_pump_on[0]"}));
  component("pitot_heat", reads({"sim/cockpit2/ice/ice_pitot_heat_on_pilot"}));
  // The key has more than two positions, so the default switch conversion would not do. This is
  // the dataref that the starter fallback writes 4 and 3 to.
  component("magnetos", reads({"sim/cockpit2/engine/actuators/ignition_key[0]"},
                              Conversion::kMagnetos));
  // X-Plane's commands number the batteries from 1 and its arrays from 0: battery_1_on belongs to
  // element 0, and battery_2_on to element 1 in the next row.
  component("battery_master", reads({"sim/cockpit2/electrical/battery_on[0]"}));
  component("battery_master_standby", reads({"sim/cockpit2/electrical/battery_on[1]"}));
  component("alternator", reads({"sim/cockpit2/electrical/generator_on[0]"}));
  component("avionics", reads({"sim/cockpit2/switches/avionics_power_on"}));
  ComponentRow brake = reads({"sim/cockpit2/controls/parking_brake_ratio"});
  // The brake is a ratio from 0 to 1 and can rest anywhere between, so the point where it counts
  // as on is set halfway.
  brake.on_at = 0.5;
  component("parking_brake", std::move(brake));
  component("landing_gear", reads({"sim/cockpit2/controls/gear_handle_down"}));
  component("flap", reads({"sim/cockpit2/controls/flap_handle_request_ratio",
                           "sim/cockpit2/controls/flap_ratio"},
                          Conversion::kFlap));
  // The pause toggles test this same dataref, so what is shown and what decides a toggle cannot
  // differ in source.
  component("sim_pause", reads({"sim/time/paused"}));
  component("sim_views",
            reads({"sim/graphics/view/view_is_external"}, Conversion::kView));
  // The map commands also go by the record and not by a dataref, so this row has to use it too.
  component("sim_map_visible", reads({}, Conversion::kRecord));
  component("sim_atc_visible", reads({}, Conversion::kRecord));
  component("sim_autostart_visible",
            reads({"sim/flightmodel2/misc/auto_start_in_progress"}));
  component("sim_autostop_visible", reads({}, Conversion::kRecord));
  // Element 0 is the first engine, in line with the fuel pump, magneto and alternator rows, which
  // also read element 0.
  component("engine_running", reads({"sim/flightmodel/engine/ENGN_running[0]"}));
  return m;
}

}  // namespace brenlow::xplane
