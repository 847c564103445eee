// The state catalogue and the page change.

#include "host/state_catalogue.h"

#include <nlohmann/json.hpp>

#include <array>

#include "host/touch_portal_sink.h"
#include "host/touch_portal_states.h"

namespace brenlow::host {

// Holds the fixed table of states and the two operations around it. setup_plugin walks the table
// and declares its rows to the sink one by one, giving up at the first error. onBroadcast works on
// what has been shown since, not on the table: it filters the event and leaves the resending to
// TouchPortalStates. The table is static, so the span handed out stays valid.
std::span<const StateDeclaration> state_catalogue() {
  // The size is part of the type: a 25th row without raising it does not compile, while a removed
  // row would leave an empty declaration at the end.
  static constexpr std::array<StateDeclaration, 24> catalogue = {{
      {"brenlow.state.beacon_lights", "Beacon Lights State", "OFF"},
      {"brenlow.state.landing_lights", "Landing Lights State", "OFF"},
      {"brenlow.state.taxi_lights", "Taxi Lights State", "OFF"},
      {"brenlow.state.nav_lights", "Navigation Lights State", "OFF"},
      {"brenlow.state.strobe_lights", "Strobe Lights State", "OFF"},
      {"brenlow.state.fuel_pump", "Fuel Pump State", "OFF"},
      {"brenlow.state.pitot_heat", "Pitot Heat State", "OFF"},
      {"brenlow.state.magnetos", "Magnetos State", "OFF"},
      {"brenlow.state.battery_master", "Battery Master State", "OFF"},
      {"brenlow.state.battery_master_standby", "Battery Master StandBy State", "OFF"},
      {"brenlow.state.alternator", "Alternator State", "OFF"},
      {"brenlow.state.avionics", "Avionics State", "OFF"},
      {"brenlow.state.parking_brake", "Parking Brake State", "OFF"},
      {"brenlow.state.landing_gear", "Landing Gear State", "OFF"},
      {"brenlow.state.flap", "Flap State", "Flap_0"},
      {"brenlow.state.sim_pause", "Simulator Pause State", "OFF"},
      {"brenlow.state.sim_views", "Simulator Views State", "OFF"},
      {"brenlow.state.sim_map", "Simulator MAP State", "OFF"},
      {"brenlow.state.sim_atc", "Simulator ATC State", "OFF"},
      {"brenlow.state.sim_autostart", "Simulator Autostart Engine State", "OFF"},
      {"brenlow.state.sim_autostop", "Simulator Autostop Engine State", "OFF"},
      {"brenlow.state.engine_running", "Simulator Engine Running State", "OFF"},
      {"brenlow.state.running_status", "Running Status State", "Inactive"},
      {"brenlow.state.version_status", "Version Status State", "0.0.1"},
  }};
  return catalogue;
}

std::error_code setup_plugin(TouchPortalSink& states) {
  for (const auto& state : state_catalogue()) {
    if (auto ec = states.createState(state.id, state.description, state.initial_value,
                                     STATE_GROUP)) {
      // States declared before the failure are not withdrawn. The next call starts again from the
      // first row.
      return ec;
    }
  }
  return {};
}

void onBroadcast(TouchPortalStates& states, const nlohmann::json& payload) {
  // The key is looked up with find because operator[] on a const json requires the key to exist.
  // An event that is not a string, such as the number 1, simply compares unequal.
  if (auto it = payload.find("event"); it != payload.end() && *it == "pageChange") {
    states.show_states_again();
  }
}

}  // namespace brenlow::host
