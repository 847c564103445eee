// Tests of the state translation: the component table, every conversion, and
// the Flaps slider following the aircraft's flaps.

#include "simlink/state_translation.h"

#include <gtest/gtest.h>

#include "host/client_error.h"
#include "simlink/brenlow_plugin.h"
#include "testing/log_capture.h"
#include "testing/recording_sink.h"

namespace brenlow::simlink {
namespace {

using nlohmann::json;

/// A bridge that only translates: its sockets are on ephemeral ports and no
/// peer listens.
struct TranslationTest : ::testing::Test {
  TranslationTest() {
    config.peer.port(9);  // discard; nothing is sent in these tests anyway
    config.listen.port(0);
  }
  BridgeConfig config;
  test::LogCapture logs;
  test::RecordingSink sink;

  /// The recorded calls of one kind.
  std::vector<test::RecordingSink::Call> calls_of(std::string_view kind) const {
    auto calls = sink.calls();
    std::erase_if(calls, [kind](const auto& call) { return call.kind != kind; });
    return calls;
  }
};

TEST_F(TranslationTest, EachComponentSetsItsStateText) {
  struct Case {
    const char* component;
    json state;
    const char* state_id;  // nullptr: no update
    const char* text;
  } cases[] = {
      // switches: equal to 1, as a number
      {"landing_gear", 1, "brenlow.state.landing_gear", "ON"},
      {"landing_gear", 1.0, "brenlow.state.landing_gear", "ON"},
      {"landing_gear", true, "brenlow.state.landing_gear", "ON"},
      {"landing_gear", 0.5, "brenlow.state.landing_gear", "OFF"},
      {"landing_gear", 0, "brenlow.state.landing_gear", "OFF"},
      {"landing_gear", 2, "brenlow.state.landing_gear", "OFF"},
      {"landing_gear", false, "brenlow.state.landing_gear", "OFF"},
      {"landing_gear", nullptr, "brenlow.state.landing_gear", "OFF"},
      {"landing_gear", "1", "brenlow.state.landing_gear", "OFF"},
      {"landing_gear", json::array({1}), "brenlow.state.landing_gear", "OFF"},
      {"beacon_lights", 1, "brenlow.state.beacon_lights", "ON"},
      {"landing_lights", 1, "brenlow.state.landing_lights", "ON"},
      {"taxi_lights", 1, "brenlow.state.taxi_lights", "ON"},
      {"nav_lights", 1, "brenlow.state.nav_lights", "ON"},
      {"strobe_lights", 1, "brenlow.state.strobe_lights", "ON"},
      {"fuel_pump", 1, "brenlow.state.fuel_pump", "ON"},
      {"pitot_heat", 1, "brenlow.state.pitot_heat", "ON"},
      {"battery_master", 1, "brenlow.state.battery_master", "ON"},
      {"battery_master_standby", 1, "brenlow.state.battery_master_standby", "ON"},
      {"alternator", 1, "brenlow.state.alternator", "ON"},
      {"avionics", 1, "brenlow.state.avionics", "ON"},
      {"parking_brake", 1, "brenlow.state.parking_brake", "ON"},
      {"sim_pause", 1, "brenlow.state.sim_pause", "ON"},
      {"engine_running", 1, "brenlow.state.engine_running", "ON"},
      // the four *_visible components feed states without that ending
      {"sim_map_visible", 1, "brenlow.state.sim_map", "ON"},
      {"sim_atc_visible", 1, "brenlow.state.sim_atc", "ON"},
      {"sim_autostart_visible", 0, "brenlow.state.sim_autostart", "OFF"},
      {"sim_autostop_visible", 1, "brenlow.state.sim_autostop", "ON"},
      {"sim_map", 1, nullptr, nullptr},
      {"Fuel_Pump", 1, nullptr, nullptr},
      {"", 1, nullptr, nullptr},
      // magneto positions
      {"magnetos", 0, "brenlow.state.magnetos", "OFF"},
      {"magnetos", 1, "brenlow.state.magnetos", "RIGHT"},
      {"magnetos", 2.0, "brenlow.state.magnetos", "LEFT"},
      {"magnetos", 3, "brenlow.state.magnetos", "BOTH"},
      {"magnetos", 4, "brenlow.state.magnetos", "START"},
      {"magnetos", 5, "brenlow.state.magnetos", "UNKNOWN"},
      {"magnetos", 2.5, "brenlow.state.magnetos", "UNKNOWN"},
      {"magnetos", -1, "brenlow.state.magnetos", "UNKNOWN"},
      {"magnetos", nullptr, "brenlow.state.magnetos", "UNKNOWN"},
      {"magnetos", "3", "brenlow.state.magnetos", "UNKNOWN"},
      {"magnetos", true, "brenlow.state.magnetos", "RIGHT"},
      // flap detents: strict thresholds at 0.1, 0.4 and 0.7
      {"flap", 0.0999, "brenlow.state.flap", "Flap_0"},
      {"flap", -3, "brenlow.state.flap", "Flap_0"},
      {"flap", 0.1, "brenlow.state.flap", "Flap_10"},
      {"flap", 0.33, "brenlow.state.flap", "Flap_10"},
      {"flap", 0.4, "brenlow.state.flap", "Flap_20"},
      {"flap", 0.66, "brenlow.state.flap", "Flap_20"},
      {"flap", 0.7, "brenlow.state.flap", "Flap_30"},
      {"flap", 1.0, "brenlow.state.flap", "Flap_30"},
      {"flap", 7, "brenlow.state.flap", "Flap_30"},
      {"flap", false, "brenlow.state.flap", "Flap_0"},
      // views: only 1032 is the wingman view
      {"sim_views", 1032, "brenlow.state.sim_views", "WINGMAN"},
      {"sim_views", 1032.0, "brenlow.state.sim_views", "WINGMAN"},
      {"sim_views", 1026, "brenlow.state.sim_views", "COCKPIT"},
      {"sim_views", 1, "brenlow.state.sim_views", "COCKPIT"},
      {"sim_views", 0, "brenlow.state.sim_views", "COCKPIT"},
      {"sim_views", "1032", "brenlow.state.sim_views", "COCKPIT"},
  };
  BrenlowPlugin bridge(sink, config);
  std::size_t expected_calls = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.component) + " = " + c.state.dump());
    bridge.handle_state_update(c.component, c.state);
    auto calls = calls_of("stateUpdate");
    if (c.state_id == nullptr) {
      ASSERT_EQ(calls.size(), expected_calls);
      continue;
    }
    ASSERT_EQ(calls.size(), ++expected_calls);
    EXPECT_EQ(calls.back(),
              (test::RecordingSink::Call{"stateUpdate", c.state_id, c.text, ""}));
  }
}

TEST_F(TranslationTest, ValuesThatCannotBeComparedThrow) {
  BrenlowPlugin bridge(sink, config);
  const json bad[][2] = {
      {"flap", "0.5"},
      {"flap", nullptr},
      {"flap", json::array({0.5})},
      {"flap", json::object()},
      {"magnetos", json::array({3})},
      {"magnetos", json::object({{"a", 3}})},
  };
  for (const auto& c : bad) {
    EXPECT_THROW(bridge.handle_state_update(c[0], c[1]), std::invalid_argument)
        << c[0] << " = " << c[1];
  }
  EXPECT_TRUE(sink.calls().empty());
}

TEST_F(TranslationTest, LogsEachUpdateAndRepeatsAreSent) {
  BrenlowPlugin bridge(sink, config);
  bridge.handle_state_update("fuel_pump", 1);
  bridge.handle_state_update("fuel_pump", 1);
  bridge.handle_state_update(nullptr, 1);
  bridge.handle_state_update("sim_map", 1);
  bridge.handle_state_update("a\nERROR:x", "b\r");
  sink.fail_with(host::ClientError::not_paired);
  bridge.handle_state_update("flap", 0.33);

  EXPECT_EQ(sink.calls().size(), 3u);
  const std::vector<std::string> expected = {
      "INFO:brenlow:State update received: fuel_pump = 1",
      "INFO:brenlow:Touch Portal state updated: brenlow.state.fuel_pump = ON",
      "INFO:brenlow:State update received: fuel_pump = 1",
      "INFO:brenlow:Touch Portal state updated: brenlow.state.fuel_pump = ON",
      "INFO:brenlow:State update received: null = 1",
      "WARNING:brenlow:Unknown component received: null",
      "INFO:brenlow:State update received: sim_map = 1",
      "WARNING:brenlow:Unknown component received: sim_map",
      // Text from the peer cannot split or forge a line.
      "INFO:brenlow:State update received: a\\nERROR:x = b\\r",
      "WARNING:brenlow:Unknown component received: a\\nERROR:x",
      "INFO:brenlow:State update received: flap = 0.33",
      "ERROR:brenlow:Error updating Touch Portal state: not paired with Touch Portal yet",
  };
  auto lines = logs.stderr_lines();
  // The bridge's own start-up lines come first.
  ASSERT_GE(lines.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(expected.size()),
                                     lines.end()),
            expected);
}

TEST_F(TranslationTest, FlapsSliderFollowsOnlyChangesOfTheDetent) {
  BrenlowPlugin bridge(sink, config);
  // Each report: the slider positions sent after it (none when unchanged).
  const struct {
    json flap;
    std::vector<std::string> sent;
  } reports[] = {
      {0.0, {"0"}},  // the first report always places the slider
      {0.0, {}},     // the peer repeats itself
      {0.05, {}},    // another value, the same detent
      {0.33, {"33"}}, {0.35, {}}, {0.66, {"66"}}, {1.0, {"100"}}, {0.0, {"0"}},
  };
  for (const auto& report : reports) {
    SCOPED_TRACE(report.flap.dump());
    const auto before = calls_of("connectorUpdate").size();
    bridge.handle_state_update("flap", report.flap);
    const auto calls = calls_of("connectorUpdate");
    std::vector<std::string> sent;
    for (auto i = before; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].id, "brenlow.connector.flaps");
      sent.push_back(calls[i].value);
    }
    EXPECT_EQ(sent, report.sent);
  }
  // Other components never move it.
  bridge.handle_state_update("fuel_pump", 1);
  bridge.handle_state_update("landing_gear", 0.33);
  EXPECT_EQ(calls_of("connectorUpdate").size(), 5u);
}

/// Records like RecordingSink; only its connector updates fail.
struct ConnectorFailsSink : test::RecordingSink {
  std::error_code connectorUpdate(std::string_view id, int value) override {
    RecordingSink::connectorUpdate(id, value);
    return host::ClientError::backlog_full;
  }
};

TEST_F(TranslationTest, FlapsSliderPositionIsRememberedOnlyOnceSent) {
  ConnectorFailsSink failing;
  {
    BrenlowPlugin bridge(failing, config);
    bridge.handle_state_update("flap", 0.66);
    bridge.handle_state_update("flap", 0.66);  // tried again
  }
  auto connector_updates = failing.calls();
  std::erase_if(connector_updates,
                [](const auto& c) { return c.kind != "connectorUpdate"; });
  EXPECT_EQ(connector_updates.size(), 2u);
  auto lines = logs.stderr_lines();
  EXPECT_EQ(
      std::count(lines.begin(), lines.end(),
                 "ERROR:brenlow:Error updating Touch Portal connector: Touch Portal "
                 "is not reading what the plugin sends"),
      2);

  // A flap state that did not reach Touch Portal moves no slider; the next
  // report does.
  BrenlowPlugin bridge(sink, config);
  sink.fail_with(host::ClientError::backlog_full);
  bridge.handle_state_update("flap", 1.0);
  sink.fail_with({});
  bridge.handle_state_update("flap", 1.0);
  bridge.handle_state_update("flap", 1.0);
  EXPECT_EQ(calls_of("connectorUpdate"),
            (std::vector<test::RecordingSink::Call>{
                {"connectorUpdate", "brenlow.connector.flaps", "100", ""}}));
  lines = logs.stderr_lines();
  EXPECT_EQ(lines.back(),  // the third report moved nothing
            "INFO:brenlow:Touch Portal state updated: brenlow.state.flap = Flap_30");
  EXPECT_EQ(
      std::count(
          lines.begin(), lines.end(),
          "INFO:brenlow:Touch Portal connector updated: brenlow.connector.flaps = 100"),
      1);
}

}  // namespace
}  // namespace brenlow::simlink
