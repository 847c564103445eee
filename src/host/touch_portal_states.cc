// TouchPortalStates: the component states' ids, the X-Plane values' states,
// the sliders' connectors, and their log lines.

#include "host/touch_portal_states.h"

#include <array>
#include <cstddef>
#include <optional>

#include "host/flaps_connector.h"
#include "host/pick_actions.h"
#include "logging.h"
#include "protocol/protocol.h"

namespace brenlow::host {

// The position of `component` in COMPONENT_NAMES picks the entry at the same position in ids, so
// the two lists must change together. The array's size comes from COMPONENT_NAMES: one entry too
// many does not compile, but a missing entry leaves an empty view at the end and a swapped pair
// goes unnoticed. The ids are spelled out because some differ from the component's name:
// sim_map_visible is shown by brenlow.state.sim_map.
std::string_view component_state_id(std::string_view component) {
  // In the order of protocol::COMPONENT_NAMES.
  static constexpr std::array<std::string_view, protocol::COMPONENT_NAMES.size()> ids = {{
      "brenlow.state.beacon_lights",           // beacon_lights
      "brenlow.state.landing_lights",          // landing_lights
      "brenlow.state.taxi_lights",             // taxi_lights
      "brenlow.state.nav_lights",              // nav_lights
      "brenlow.state.strobe_lights",           // strobe_lights
      "brenlow.state.fuel_pump",               // fuel_pump
      "brenlow.state.pitot_heat",              // pitot_heat
      "brenlow.state.magnetos",                // magnetos
      "brenlow.state.battery_master",          // battery_master
      "brenlow.state.battery_master_standby",  // battery_master_standby
      "brenlow.state.alternator",              // alternator
      "brenlow.state.avionics",                // avionics
      "brenlow.state.parking_brake",           // parking_brake
      "brenlow.state.landing_gear",            // landing_gear
      "brenlow.state.flap",                    // flap
      "brenlow.state.sim_pause",               // sim_pause
      "brenlow.state.sim_views",               // sim_views
      "brenlow.state.sim_map",                 // sim_map_visible
      "brenlow.state.sim_atc",                 // sim_atc_visible
      "brenlow.state.sim_autostart",           // sim_autostart_visible
      "brenlow.state.sim_autostop",            // sim_autostop_visible
      "brenlow.state.engine_running",          // engine_running
  }};
  const std::optional<std::size_t> index =
      protocol::index_of(protocol::COMPONENT_NAMES, component);
  // show_component() turns this empty view into invalid_argument.
  if (!index) return {};
  return ids[*index];
}

std::string_view xplane_state_id(XplaneFact fact) {
  // Without a default case, a compiler that warns about unhandled enumerators can point here when
  // a fact is added.
  switch (fact) {
    case XplaneFact::kConnected: return "brenlow.state.xplane.connected";
    case XplaneFact::kAircraft: return "brenlow.state.xplane.aircraft";
    case XplaneFact::kProfile: return "brenlow.state.xplane.profile";
    case XplaneFact::kProblems: return "brenlow.state.xplane.problems";
    case XplaneFact::kLastProblem: return "brenlow.state.xplane.last_problem";
  }
  return {};
}

std::error_code TouchPortalStates::show_xplane_fact(XplaneFact fact,
                                                    std::string_view text) {
  return show_declared(xplane_state_id(fact), text);
}

std::error_code TouchPortalStates::show_learn_fact(LearnFact fact,
                                                   std::string_view text) {
  return show_declared(learn_state_id(fact), text);
}

// Sends the text even when the state already shows it; only show_xp_value() asks the memory first.
// `id` is passed on unchecked, so the callers must give one that is declared.
std::error_code TouchPortalStates::show_declared(std::string_view id,
                                                 std::string_view text) {
  if (auto ec = memory_.stateUpdate(id, text)) {
    plugin_log().error("Error updating Touch Portal state: {}", ec.message());
    return ec;
  }
  plugin_log().info("Touch Portal state updated: {} = {}", id, escape_for_log(text));
  return {};
}

std::error_code TouchPortalStates::show_groups(NameKind kind,
                                               std::span<const std::string> groups) {
  // Keeps the first error while the loop goes on, so one list that fails does not hold back the
  // others. If the second of three matching actions fails, the first and third are still filled
  // and the second's error is returned. When no action has this kind, nothing is sent and the
  // result is success.
  std::error_code first;
  for (const PickAction& action : pick_actions()) {
    if (action.kind != kind) continue;
    // The empty instance id addresses every instance of the action.
    if (auto ec = memory_.choiceUpdate(action.group_list, groups, "")) {
      plugin_log().error("Error updating Touch Portal list: {}", ec.message());
      if (!first) first = ec;
      continue;
    }
    plugin_log().info("Touch Portal list updated: {} ({} choices)", action.group_list,
                      groups.size());
  }
  return first;
}

std::error_code TouchPortalStates::show_names(const NameListTarget& target,
                                              std::span<const std::string> names) {
  // An empty target.instance would fill the list in every instance, so the target must name the
  // one being edited.
  if (auto ec = memory_.choiceUpdate(target.list, names, target.instance)) {
    plugin_log().error("Error updating Touch Portal list: {}", ec.message());
    return ec;
  }
  plugin_log().info("Touch Portal list updated: {} of {} ({} choices)", target.list,
                    escape_for_log(target.instance), names.size());
  return {};
}

std::error_code TouchPortalStates::show_component(std::string_view component,
                                                  std::string_view text) {
  const std::string_view id = component_state_id(component);
  // An unknown component ends here, with nothing sent and nothing logged; the caller learns of it
  // only from the returned error.
  if (id.empty()) return std::make_error_code(std::errc::invalid_argument);
  if (auto ec = memory_.stateUpdate(id, text)) {
    plugin_log().error("Error updating Touch Portal state: {}", ec.message());
    return ec;
  }
  plugin_log().info("Touch Portal state updated: {} = {}", id, text);
  return {};
}

// The reference is to the member xp_id_, so the next call overwrites what it refers to: use one id
// at a time and copy it to keep it longer. The name "a/b" gives "brenlow.state.xp.a/b".
const std::string& TouchPortalStates::xp_id(std::string_view name) {
  xp_id_.assign(XP_STATE_PREFIX);
  xp_id_ += name;
  return xp_id_;
}

std::error_code TouchPortalStates::declare_xp_value(std::string_view name,
                                                    std::string_view text) {
  const std::string& id = xp_id(name);
  const std::string desc = "X-Plane: " + std::string(name);
  // On success the memory holds `text` as the state's value, so a following show_xp_value() with
  // the same text sends nothing.
  if (auto ec = memory_.createState(id, desc, text, XP_STATE_GROUP)) {
    plugin_log().error("Error creating Touch Portal state: {}", ec.message());
    return ec;
  }
  plugin_log().info("Touch Portal state created: {} = {}", id, escape_for_log(text));
  return {};
}

std::error_code TouchPortalStates::show_xp_value(std::string_view name,
                                                 std::string_view text) {
  const std::string& id = xp_id(name);
  // An unchanged text counts as success, with no line sent or logged. A text the host refused was
  // not remembered, so the same text passes this check next time and is tried again. An id the
  // memory had no room for never matches, and each of its updates is sent.
  if (memory_.shows(id, text)) return {};
  if (auto ec = memory_.stateUpdate(id, text)) {
    plugin_log().error("Error updating Touch Portal state: {}", ec.message());
    return ec;
  }
  plugin_log().info("Touch Portal state updated: {} = {}", id, escape_for_log(text));
  return {};
}

std::error_code TouchPortalStates::move_flaps_slider(int position) {
  return move_slider(FLAPS_CONNECTOR_ID, position);
}

std::error_code TouchPortalStates::move_xp_slider(std::string_view slider, int position) {
  return move_slider(slider, position);
}

// Shared by the Flaps slider and the dataref sliders. Positions are neither remembered nor
// compared, so each call sends a line, and callers should call only on a change. The position is
// not clamped here; it must already be within 0 to 100.
std::error_code TouchPortalStates::move_slider(std::string_view connector_id,
                                               int position) {
  if (auto ec = memory_.connectorUpdate(connector_id, position)) {
    plugin_log().error("Error updating Touch Portal connector: {}", ec.message());
    return ec;
  }
  plugin_log().info("Touch Portal connector updated: {} = {}",
                    escape_for_log(connector_id), position);
  return {};
}

void TouchPortalStates::show_states_again() {
  std::size_t sent = 0;
  // A failure part way leaves the remaining states unsent, and the number sent before it is not
  // logged. Sliders and lists are not part of this, as the memory keeps only states.
  if (auto ec = memory_.show_again(&sent)) {
    plugin_log().error("Error showing Touch Portal states again: {}", ec.message());
    return;
  }
  plugin_log().info("Touch Portal states shown again: {}", sent);
}

}  // namespace brenlow::host
