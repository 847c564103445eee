// State translation: the component table and the conversions.

#include "simlink/state_translation.h"

#include <nlohmann/json.hpp>

#include <array>
#include <map>
#include <stdexcept>

#include "logging.h"
#include "protocol/protocol.h"

namespace brenlow::simlink {
namespace {

// An empty as_number (text, null, a list or an object) gives false instead of an error, so a
// switch or view with such a state falls to its other text.
bool equals(const nlohmann::json& value, double number) {
  auto n = as_number(value);
  return n && *n == number;
}

// Only exactly 1 shows ON: 1.0 and true do, while 2 and 0.5 show OFF.
std::string switch_text(const nlohmann::json& state) {
  return equals(state, 1) ? "ON" : "OFF";
}

std::string view_text(const nlohmann::json& state) {
  return equals(state, 1032) ? "WINGMAN" : "COCKPIT";
}

}  // namespace

std::span<const FlapDetent, 4> flap_detents() {
  // Static, because the returned span only points at the rows and is used after the function has
  // returned.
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
  // Each bound is the first value of the next detent, so 0.33 gives 1, 0.4 gives 2 and 1.0 gives
  // 3. A negative value gives 0. The order matters, since each test relies on the earlier ones
  // having failed.
  if (*n < 0.1) return 0;
  if (*n < 0.4) return 1;
  if (*n < 0.7) return 2;
  return 3;
}

std::optional<double> as_number(const nlohmann::json& value) {
  // nlohmann's is_number() is false for a boolean, so true and false need a branch of their own.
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
  // The index links the two tables, so a component added to or moved in COMPONENT_NAMES needs the
  // same change in conversions.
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
  // Compares without rounding: 3 and 3.0 give BOTH, 1.5 matches no position. For text or null n is
  // empty, so the loop ends before its first round and UNKNOWN is returned.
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
  // Reached only by a Conversion outside its four enumerators, as a cast can make.
  throw std::logic_error("unknown conversion");
}

}  // namespace brenlow::simlink
