// State translation: the component table, the conversions and
// BrenlowPlugin::handle_state_update. Runs on the bridge's worker thread.

#include "simlink/state_translation.h"

#include <map>
#include <stdexcept>

#include "logging.h"
#include "simlink/brenlow_plugin.h"

namespace brenlow::simlink {
namespace {

bool equals(const nlohmann::json& value, double number) {
  auto n = as_number(value);
  return n && *n == number;
}

std::string switch_text(const nlohmann::json& state) {
  return equals(state, 1) ? "ON" : "OFF";
}

std::string flap_text(const nlohmann::json& state) {
  auto n = as_number(state);
  if (!n) {
    throw std::invalid_argument("flap state is not a number: " +
                                to_log_text(state));
  }
  if (*n < 0.1) return "Flap_0";
  if (*n < 0.4) return "Flap_10";
  if (*n < 0.7) return "Flap_20";
  return "Flap_30";
}

std::string view_text(const nlohmann::json& state) {
  return equals(state, 1032) ? "WINGMAN" : "COCKPIT";
}

}  // namespace

std::optional<double> as_number(const nlohmann::json& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
  if (value.is_number()) return value.get<double>();
  return std::nullopt;
}

std::optional<ComponentTarget> find_component(std::string_view component) {
  using enum Conversion;
  static const std::map<std::string_view, ComponentTarget, std::less<>> table = {
      {"beacon_lights", {"brenlow.state.beacon_lights", kSwitch}},
      {"landing_lights", {"brenlow.state.landing_lights", kSwitch}},
      {"taxi_lights", {"brenlow.state.taxi_lights", kSwitch}},
      {"nav_lights", {"brenlow.state.nav_lights", kSwitch}},
      {"strobe_lights", {"brenlow.state.strobe_lights", kSwitch}},
      {"fuel_pump", {"brenlow.state.fuel_pump", kSwitch}},
      {"pitot_heat", {"brenlow.state.pitot_heat", kSwitch}},
      {"magnetos", {"brenlow.state.magnetos", kMagneto}},
      {"battery_master", {"brenlow.state.battery_master", kSwitch}},
      {"battery_master_standby", {"brenlow.state.battery_master_standby", kSwitch}},
      {"alternator", {"brenlow.state.alternator", kSwitch}},
      {"avionics", {"brenlow.state.avionics", kSwitch}},
      {"parking_brake", {"brenlow.state.parking_brake", kSwitch}},
      {"landing_gear", {"brenlow.state.landing_gear", kSwitch}},
      {"flap", {"brenlow.state.flap", kFlap}},
      {"sim_pause", {"brenlow.state.sim_pause", kSwitch}},
      {"sim_views", {"brenlow.state.sim_views", kView}},
      {"sim_map_visible", {"brenlow.state.sim_map", kSwitch}},
      {"sim_atc_visible", {"brenlow.state.sim_atc", kSwitch}},
      {"sim_autostart_visible", {"brenlow.state.sim_autostart", kSwitch}},
      {"sim_autostop_visible", {"brenlow.state.sim_autostop", kSwitch}},
      {"engine_running", {"brenlow.state.engine_running", kSwitch}},
  };
  auto it = table.find(component);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

std::string get_magnetos_state_text(const nlohmann::json& state_value) {
  if (state_value.is_array() || state_value.is_object()) {
    throw std::invalid_argument("magnetos state is not a position: " +
                                to_log_text(state_value));
  }
  static constexpr std::string_view positions[] = {"OFF", "RIGHT", "LEFT",
                                                    "BOTH", "START"};
  auto n = as_number(state_value);
  for (std::size_t i = 0; n && i < std::size(positions); ++i) {
    if (*n == static_cast<double>(i)) return std::string(positions[i]);
  }
  return "UNKNOWN";
}

std::string convert_state(Conversion conversion, const nlohmann::json& state) {
  switch (conversion) {
    case Conversion::kSwitch: return switch_text(state);
    case Conversion::kMagneto: return get_magnetos_state_text(state);
    case Conversion::kFlap: return flap_text(state);
    case Conversion::kView: return view_text(state);
  }
  throw std::logic_error("unknown conversion");
}

void BrenlowPlugin::handle_state_update(const nlohmann::json& component,
                                        const nlohmann::json& state) {
  auto& log = plugin_log();
  const std::string component_text = to_log_text(component);
  log.info("State update received: {} = {}", component_text, to_log_text(state));
  std::optional<ComponentTarget> target;
  if (component.is_string()) {
    target = find_component(component.get_ref<const std::string&>());
  }
  if (!target) {
    log.warn("Unknown component received: {}", component_text);
    return;
  }
  if (target->conversion == Conversion::kMagneto && magnetos_start_active &&
      !equals(state, 4)) {
    log.info("Ignoring magnetos state update during START sequence");
    return;
  }
  const std::string value = convert_state(target->conversion, state);
  if (auto ec = states_.stateUpdate(target->state_id, value)) {
    log.error("Error updating Touch Portal state: {}", ec.message());
    return;
  }
  log.info("Touch Portal state updated: {} = {}", target->state_id, value);
}

}  // namespace brenlow::simlink
