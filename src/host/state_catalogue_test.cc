// Tests of the state catalogue.

#include "host/state_catalogue.h"

#include <gtest/gtest.h>

#include "testing/recording_sink.h"

namespace brenlow::host {
namespace {

using Call = test::RecordingSink::Call;

TEST(StateCatalogue, DeclaresTheTwentyFourStatesInOrder) {
  test::RecordingSink sink;
  EXPECT_FALSE(setup_plugin(sink));
  const std::vector<Call> expected = {
      {"createState", "brenlow.state.beacon_lights", "OFF", "Beacon Lights State"},
      {"createState", "brenlow.state.landing_lights", "OFF", "Landing Lights State"},
      {"createState", "brenlow.state.taxi_lights", "OFF", "Taxi Lights State"},
      {"createState", "brenlow.state.nav_lights", "OFF", "Navigation Lights State"},
      {"createState", "brenlow.state.strobe_lights", "OFF", "Strobe Lights State"},
      {"createState", "brenlow.state.fuel_pump", "OFF", "Fuel Pump State"},
      {"createState", "brenlow.state.pitot_heat", "OFF", "Pitot Heat State"},
      {"createState", "brenlow.state.magnetos", "OFF", "Magnetos State"},
      {"createState", "brenlow.state.battery_master", "OFF", "Battery Master State"},
      {"createState", "brenlow.state.battery_master_standby", "OFF",
       "Battery Master StandBy State"},
      {"createState", "brenlow.state.alternator", "OFF", "Alternator State"},
      {"createState", "brenlow.state.avionics", "OFF", "Avionics State"},
      {"createState", "brenlow.state.parking_brake", "OFF", "Parking Brake State"},
      {"createState", "brenlow.state.landing_gear", "OFF", "Landing Gear State"},
      {"createState", "brenlow.state.flap", "Flap_0", "Flap State"},
      {"createState", "brenlow.state.sim_pause", "OFF", "Simulator Pause State"},
      {"createState", "brenlow.state.sim_views", "OFF", "Simulator Views State"},
      {"createState", "brenlow.state.sim_map", "OFF", "Simulator MAP State"},
      {"createState", "brenlow.state.sim_atc", "OFF", "Simulator ATC State"},
      {"createState", "brenlow.state.sim_autostart", "OFF",
       "Simulator Autostart Engine State"},
      {"createState", "brenlow.state.sim_autostop", "OFF",
       "Simulator Autostop Engine State"},
      {"createState", "brenlow.state.engine_running", "OFF",
       "Simulator Engine Running State"},
      {"createState", "brenlow.state.running_status", "Inactive", "Running Status State"},
      {"createState", "brenlow.state.version_status", "0.0.1", "Version Status State"},
  };
  EXPECT_EQ(sink.calls(), expected);
  // A second connect declares them all again.
  EXPECT_FALSE(setup_plugin(sink));
  EXPECT_EQ(sink.calls().size(), 2 * expected.size());
}

TEST(StateCatalogue, StopsAtTheFirstFailure) {
  test::RecordingSink sink;
  sink.fail_with(ClientError::disconnected);
  EXPECT_EQ(setup_plugin(sink), ClientError::disconnected);
  EXPECT_EQ(sink.calls().size(), 1u);
}

}  // namespace
}  // namespace brenlow::host
