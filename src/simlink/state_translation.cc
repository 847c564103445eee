// State translation: the component table, the conversions,
// BrenlowPlugin::handle_state_update and the Flaps slider's lever memory.
// Runs on the bridge's worker thread, but for select_flap_detent().

#include "simlink/state_translation.h"

#include <array>
#include <map>
#include <stdexcept>

#include "logging.h"
#include "protocol/protocol.h"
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

std::string view_text(const nlohmann::json& state) {
  return equals(state, 1032) ? "WINGMAN" : "COCKPIT";
}

}  // namespace

std::span<const FlapDetent, 4> flap_detents() {
  static constexpr std::array<FlapDetent, 4> detents = {{
      {0, "flap__0_00", "Flap_0"},
      {33, "flap__0_33", "Flap_10"},
      {66, "flap__0_66", "Flap_20"},
      {100, "flap__1_00", "Flap_30"},
  }};
  return detents;
}

std::size_t flap_detent(const nlohmann::json& state) {
  auto n = as_number(state);
  if (!n) {
    throw std::invalid_argument("flap state is not a number: " + to_log_text(state));
  }
  if (*n < 0.1) return 0;
  if (*n < 0.4) return 1;
  if (*n < 0.7) return 2;
  return 3;
}

std::optional<double> as_number(const nlohmann::json& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
  if (value.is_number()) return value.get<double>();
  return std::nullopt;
}

std::optional<Conversion> find_component(std::string_view component) {
  using enum Conversion;
  // In the order of protocol::COMPONENT_NAMES.
  static constexpr std::array<Conversion, protocol::COMPONENT_NAMES.size()> conversions =
      {{
          kSwitch,   // beacon_lights
          kSwitch,   // landing_lights
          kSwitch,   // taxi_lights
          kSwitch,   // nav_lights
          kSwitch,   // strobe_lights
          kSwitch,   // fuel_pump
          kSwitch,   // pitot_heat
          kMagneto,  // magnetos
          kSwitch,   // battery_master
          kSwitch,   // battery_master_standby
          kSwitch,   // alternator
          kSwitch,   // avionics
          kSwitch,   // parking_brake
          kSwitch,   // landing_gear
          kFlap,     // flap
          kSwitch,   // sim_pause
          kView,     // sim_views
          kSwitch,   // sim_map_visible
          kSwitch,   // sim_atc_visible
          kSwitch,   // sim_autostart_visible
          kSwitch,   // sim_autostop_visible
          kSwitch,   // engine_running
      }};
  const std::optional<std::size_t> index =
      protocol::index_of(protocol::COMPONENT_NAMES, component);
  if (!index) return std::nullopt;
  return conversions[*index];
}

std::string get_magnetos_state_text(const nlohmann::json& state_value) {
  if (state_value.is_array() || state_value.is_object()) {
    throw std::invalid_argument("magnetos state is not a position: " +
                                to_log_text(state_value));
  }
  static constexpr std::string_view positions[] = {"OFF", "RIGHT", "LEFT", "BOTH",
                                                   "START"};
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
    case Conversion::kFlap:
      return std::string(flap_detents()[flap_detent(state)].state_text);
    case Conversion::kView: return view_text(state);
  }
  throw std::logic_error("unknown conversion");
}

void BrenlowPlugin::handle_state_update(const nlohmann::json& component,
                                        const nlohmann::json& state) {
  auto& log = plugin_log();
  const std::string component_text = to_log_text(component);
  log.info("State update received: {} = {}", component_text, to_log_text(state));
  std::optional<Conversion> conversion;
  if (component.is_string()) {
    conversion = find_component(component.get_ref<const std::string&>());
  }
  if (!conversion) {
    log.warn("Unknown component received: {}", component_text);
    return;
  }
  if (*conversion == Conversion::kMagneto && magnetos_start_active && !equals(state, 4)) {
    log.info("Ignoring magnetos state update during START sequence");
    return;
  }
  const std::string value = convert_state(*conversion, state);
  if (states_.show_component(component.get_ref<const std::string&>(), value)) return;
  if (*conversion == Conversion::kFlap) follow_flaps(flap_detent(state));
}

void BrenlowPlugin::follow_flaps(std::size_t detent) {
  // A change of the aircraft's detent, from whatever cause (the slider, a
  // button, the simulator's own controls), is where the lever now is: the
  // slider's next choice is compared with it. Repeated reports change nothing.
  if (static_cast<int>(detent) != reported_flap_detent_) {
    reported_flap_detent_ = static_cast<int>(detent);
    flap_lever_detent_.store(static_cast<int>(detent));
  }
  const int position = flap_detents()[detent].position;
  if (position == flaps_slider_position_) return;
  // Not remembered when the host did not take it: the next flap report tries
  // again.
  if (states_.move_flaps_slider(position)) return;
  flaps_slider_position_ = position;
}

bool BrenlowPlugin::select_flap_detent(std::size_t detent) {
  return flap_lever_detent_.exchange(static_cast<int>(detent)) !=
         static_cast<int>(detent);
}

}  // namespace brenlow::simlink
