// Tests of the state catalogue.

#include "host/state_catalogue.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/client_error.h"
#include "testing/host_bridge_fixture.h"
#include "testing/recording_sink.h"

namespace brenlow::host {
namespace {

using Call = test::RecordingSink::Call;

// Checks the declarations against a bare recording sink, then the page change through the full
// bridge fixture. The expected rows are written out by hand instead of being taken from
// state_catalogue(), so an accidental edit of the table shows up here. A change to the catalogue
// therefore has to be made in both places.
TEST(StateCatalogue, DeclaresTheTwentyFourStatesInOrder) {
  test::RecordingSink sink;
  EXPECT_FALSE(setup_plugin(sink));
  // A recorded call lists the initial value before the description, the reverse of the argument
  // order setup_plugin uses for createState.
  const std::vector<Call> expected = {
      {"createState", "brenlow.state.beacon_lights", "OFF", "Beacon Lights State",
       "Brenlow"},
      {"createState", "brenlow.state.landing_lights", "OFF", "Landing Lights State",
       "Brenlow"},
      {"createState", "brenlow.state.taxi_lights", "OFF", "Taxi Lights State", "Brenlow"},
      {"createState", "brenlow.state.nav_lights", "OFF", "Navigation Lights State",
       "Brenlow"},
      {"createState", "brenlow.state.strobe_lights", "OFF", "Strobe Lights State",
       "Brenlow"},
      {"createState", "brenlow.state.fuel_pump", "OFF", "Fuel Pump State", "Brenlow"},
      {"createState", "brenlow.state.pitot_heat", "OFF", "Pitot Heat State", "Brenlow"},
      {"createState", "brenlow.state.magnetos", "OFF", "Magnetos State", "Brenlow"},
      {"createState", "brenlow.state.battery_master", "OFF", "Battery Master State",
       "Brenlow"},
      {"createState", "brenlow.state.battery_master_standby", "OFF",
       "Battery Master StandBy State", "Brenlow"},
      {"createState", "brenlow.state.alternator", "OFF", "Alternator State", "Brenlow"},
      {"createState", "brenlow.state.avionics", "OFF", "Avionics State", "Brenlow"},
      {"createState", "brenlow.state.parking_brake", "OFF", "Parking Brake State",
       "Brenlow"},
      {"createState", "brenlow.state.landing_gear", "OFF", "Landing Gear State",
       "Brenlow"},
      {"createState", "brenlow.state.flap", "Flap_0", "Flap State", "Brenlow"},
      {"createState", "brenlow.state.sim_pause", "OFF", "Simulator Pause State",
       "Brenlow"},
      {"createState", "brenlow.state.sim_views", "OFF", "Simulator Views State",
       "Brenlow"},
      {"createState", "brenlow.state.sim_map", "OFF", "Simulator MAP State", "Brenlow"},
      {"createState", "brenlow.state.sim_atc", "OFF", "Simulator ATC State", "Brenlow"},
      {"createState", "brenlow.state.sim_autostart", "OFF",
       "Simulator Autostart Engine State", "Brenlow"},
      {"createState", "brenlow.state.sim_autostop", "OFF",
       "Simulator Autostop Engine State", "Brenlow"},
      {"createState", "brenlow.state.engine_running", "OFF",
       "Simulator Engine Running State", "Brenlow"},
      {"createState", "brenlow.state.running_status", "Inactive", "Running Status State",
       "Brenlow"},
      {"createState", "brenlow.state.version_status", "0.0.1", "Version Status State",
       "Brenlow"},
  };
  EXPECT_EQ(sink.calls(), expected);
  // A second connect declares them all again.
  EXPECT_FALSE(setup_plugin(sink));
  // setup_plugin keeps no memory of an earlier run, so the sink ends with 48 calls, 24 from each.
  EXPECT_EQ(sink.calls().size(), 2 * expected.size());
}

TEST(StateCatalogue, StopsAtTheFirstFailure) {
  test::RecordingSink sink;
  sink.fail_with(ClientError::disconnected);
  // The sink's error comes back unchanged, so the caller can compare it with the ClientError
  // value.
  EXPECT_EQ(setup_plugin(sink), ClientError::disconnected);
  // The failing call is itself recorded, hence 1 and not 0: the second state was never tried.
  EXPECT_EQ(sink.calls().size(), 1u);
}

class PageChangeTest : public test::HostBridgeFixture {};

TEST_F(PageChangeTest, OnlyAPageChangeShowsTheStatesAgain) {
  start_bridge();
  // The states are declared through the fixture's own sink, so that `states` has values to show
  // again later.
  ASSERT_FALSE(setup_plugin(states.touch_portal()));
  // Taken as the baseline, because the sink's record is never cleared: what a broadcast adds comes
  // after this index.
  const auto declared = sink.calls().size();
  // Three near misses: a name one letter too long, an event that is a number, and no event at all.
  // None may throw or add a call.
  for (const auto& payload :
       {nlohmann::json{{"type", "broadcast"}, {"event", "pageChanged"}},
        nlohmann::json{{"type", "broadcast"}, {"event", 1}},
        nlohmann::json{{"type", "broadcast"}}}) {
    onBroadcast(states, payload);
  }
  EXPECT_EQ(sink.calls().size(), declared);
  onBroadcast(states,
              {{"type", "broadcast"}, {"event", "pageChange"}, {"pageName", "(main)"}});
  const auto calls = sink.calls();
  // Asserted, not expected, because the loop below indexes up to this size and would read past the
  // end of a shorter record.
  ASSERT_EQ(calls.size(), declared + state_catalogue().size());
  for (std::size_t i = 0; i < state_catalogue().size(); ++i) {
    // No update came between declaring and the page change, so the last value of each state is
    // still its initial one: "Flap_0" for the flap, for example.
    EXPECT_EQ(calls[declared + i],
              (Call{"stateUpdate", std::string(state_catalogue()[i].id),
                    std::string(state_catalogue()[i].initial_value)}));
  }
  // The resent states went out together as one batch of 24, not as 24 separate sends.
  EXPECT_EQ(sink.batch_sizes().back(), state_catalogue().size());
}

}  // namespace
}  // namespace brenlow::host
