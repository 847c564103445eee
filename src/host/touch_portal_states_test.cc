// Tests of the simulator's reports as Touch Portal shows them, the way the
// program wires them: through the bridge and TouchPortalStates to a recording
// Touch Portal. The component table, every conversion, and the Flaps slider
// following the aircraft's flaps; the peer's datagrams beyond state_update
// (xp_value, xp_hello, xp_dataref, unknown types) as the listener hands them
// over; the state memory that shows every state again.

#include "host/touch_portal_states.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/client_error.h"
#include "host/refusal.h"
#include "host/xp_actions.h"
#include "simlink/brenlow_plugin.h"
#include "simlink/bridge_config.h"
#include "testing/host_bridge_fixture.h"
#include "testing/log_capture.h"
#include "testing/recording_sink.h"

namespace brenlow::host {
namespace {

using nlohmann::json;

/// A bridge that only translates, to Touch Portal: its sockets are on
/// ephemeral ports and no peer listens.
struct ComponentStateTest : ::testing::Test {
  ComponentStateTest() {
    config.peer.port(9);  // discard; nothing is sent in these tests anyway
    config.listen.port(0);
  }
  simlink::BridgeConfig config;
  test::LogCapture logs;
  // Declared before states, which is constructed from it. Members are built in order of
  // declaration and destroyed in reverse, so the recorder is there for as long as states can pass
  // calls to it.
  test::RecordingSink sink;
  TouchPortalStates states{sink};

  /// The recorded calls of one kind.
  std::vector<test::RecordingSink::Call> calls_of(std::string_view kind) const {
    // A copy, so erasing the other kinds below leaves the recorder's own list whole for later
    // counts.
    auto calls = sink.calls();
    std::erase_if(calls, [kind](const auto& call) { return call.kind != kind; });
    return calls;
  }
};

// Drives all rows through one bridge, so a row is checked against what the rows before it left
// behind. The rows pin the text at both sides of each boundary and for JSON types that are not
// numbers: true counts as 1, while the string "1", null and an array do not.
TEST_F(ComponentStateTest, EachComponentSetsItsStateText) {
  struct Case {
    const char* component;
    // Kept as JSON rather than as a double, because the type matters to the result: 1, 1.0, true
    // and "1" are four different inputs here.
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
  simlink::BrenlowPlugin bridge(states, config);
  // Running total over all rows. A row with a state id must raise it by exactly one, and a row
  // without one must leave it as it is.
  std::size_t expected_calls = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.component) + " = " + c.state.dump());
    bridge.handle_state_update(c.component, c.state);
    // State updates only. The flap rows also move the slider when the detent changes, and those
    // connectorUpdate calls would upset the total.
    auto calls = calls_of("stateUpdate");
    // An unknown name must cause no update at all. Names are matched whole and by case:
    // "Fuel_Pump" and "sim_map" fail, although "fuel_pump" and "sim_map_visible" are known.
    if (c.state_id == nullptr) {
      ASSERT_EQ(calls.size(), expected_calls);
      continue;
    }
    // Asserted, not just expected: back() below needs a call to look at, and one wrong count would
    // make all later rows fail too. It also shows that equal texts are sent each time: the first
    // two landing_gear rows both give ON, yet the total goes from 1 to 2.
    ASSERT_EQ(calls.size(), ++expected_calls);
    EXPECT_EQ(calls.back(),
              (test::RecordingSink::Call{"stateUpdate", c.state_id, c.text, ""}));
  }
}

// Fixes the exact log text and order for a known component, an unknown one and a refused update.
// "State update received" comes before any outcome, so a report is in the log even when nothing
// comes of it.
TEST_F(ComponentStateTest, LogsEachUpdateAndRepeatsAreSent) {
  simlink::BrenlowPlugin bridge(states, config);
  bridge.handle_state_update("fuel_pump", 1);
  bridge.handle_state_update("fuel_pump", 1);
  // The component is passed as JSON, so a null can arrive where a name belongs. It is logged as
  // null and handled as an unknown component.
  bridge.handle_state_update(nullptr, 1);
  bridge.handle_state_update("sim_map", 1);
  // A line feed and a carriage return, in the name and in the value. Both must come out as a
  // backslash and a letter, so that the report stays one log line.
  bridge.handle_state_update("a\nERROR:x", "b\r");
  // From here on the recorder answers with this error, but it still keeps the calls it is given.
  sink.fail_with(ClientError::not_paired);
  bridge.handle_state_update("flap", 0.33);

  // Two fuel_pump updates and the refused flap update. The unknown components add none, and the
  // refused flap state is not followed by a slider move, which would have been a fourth call.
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
      "ERROR:brenlow:Error updating Touch Portal state: not paired with Touch "
      "Portal yet",
  };
  auto lines = logs.stderr_lines();
  // The bridge's own start-up lines come first.
  ASSERT_GE(lines.size(), expected.size());
  // Compares the tail only, so the number of start-up lines does not matter. Any further line
  // logged after the last report would shift the tail and fail the test.
  EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(expected.size()),
                                     lines.end()),
            expected);
}

// The slider goes by the detent, not by the raw value. With thresholds at 0.1, 0.4 and 0.7, the
// reports 0.33 and 0.35 are both Flap_10, so only the first sends 33; 0.66 is Flap_20 and sends
// 66.
TEST_F(ComponentStateTest, FlapsSliderFollowsOnlyChangesOfTheDetent) {
  simlink::BrenlowPlugin bridge(states, config);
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
    // Number of slider moves before this report, so that the loop below looks only at those the
    // report itself caused.
    const auto before = calls_of("connectorUpdate").size();
    bridge.handle_state_update("flap", report.flap);
    const auto calls = calls_of("connectorUpdate");
    std::vector<std::string> sent;
    for (auto i = before; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].id, "brenlow.connector.flaps");
      sent.push_back(calls[i].value);
    }
    // Whole lists are compared, so a missing move, a wrong position and a second move for the same
    // report all fail.
    EXPECT_EQ(sent, report.sent);
  }
  // Other components never move it.
  bridge.handle_state_update("fuel_pump", 1);
  // The same 0.33 that puts the slider at 33 when it comes from flap: the component decides, not
  // the value.
  bridge.handle_state_update("landing_gear", 0.33);
  // The five moves of the table: 0, 33, 66, 100 and back to 0.
  EXPECT_EQ(calls_of("connectorUpdate").size(), 5u);
}

/// Records like RecordingSink; only its connector updates fail.
struct ConnectorFailsSink : test::RecordingSink {
  // State updates are inherited unchanged and succeed. That matters, because the slider is only
  // tried after the flap state has reached the host.
  std::error_code connectorUpdate(std::string_view id, int value) override {
    // The qualified call records the attempt in the base class. Its result is dropped in favour of
    // the error below.
    RecordingSink::connectorUpdate(id, value);
    return ClientError::backlog_full;
  }
};

// The slider position may be remembered only after the host took it, else one failed send would
// leave the slider wrong until the detent changes. The first half fails the slider update itself,
// the second half the state update before it.
TEST_F(ComponentStateTest, FlapsSliderPositionIsRememberedOnlyOnceSent) {
  ConnectorFailsSink failing;
  {
    // A TouchPortalStates of its own, so that nothing remembered here reaches the second half. The
    // block ends it and its bridge before the next bridge is made.
    TouchPortalStates failing_states(failing);
    simlink::BrenlowPlugin bridge(failing_states, config);
    bridge.handle_state_update("flap", 0.66);
    bridge.handle_state_update("flap", 0.66);  // tried again
  }
  auto connector_updates = failing.calls();
  std::erase_if(connector_updates,
                [](const auto& c) { return c.kind != "connectorUpdate"; });
  // One attempt for each report. Had the first, failed attempt been remembered, the second report
  // would have counted as unchanged and the total would be 1.
  EXPECT_EQ(connector_updates.size(), 2u);
  auto lines = logs.stderr_lines();
  EXPECT_EQ(
      std::count(lines.begin(), lines.end(),
                 "ERROR:brenlow:Error updating Touch Portal connector: Touch Portal "
                 "is not reading what the plugin sends"),
      2);

  // A flap state that did not reach Touch Portal moves no slider; the next
  // report does.
  simlink::BrenlowPlugin bridge(states, config);
  sink.fail_with(ClientError::backlog_full);
  bridge.handle_state_update("flap", 1.0);
  // An empty error code means success, so the recorder accepts calls again.
  sink.fail_with({});
  // The same value as the refused report, and now both the state and the slider go out. The report
  // after it sends the state again but finds the slider already at 100.
  bridge.handle_state_update("flap", 1.0);
  bridge.handle_state_update("flap", 1.0);
  EXPECT_EQ(calls_of("connectorUpdate"),
            (std::vector<test::RecordingSink::Call>{
                {"connectorUpdate", "brenlow.connector.flaps", "100", ""}}));
  // Read again: the earlier copy was taken before the second half logged anything.
  lines = logs.stderr_lines();
  EXPECT_EQ(lines.back(),  // the third report moved nothing
            "INFO:brenlow:Touch Portal state updated: brenlow.state.flap = Flap_30");
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "INFO:brenlow:Touch Portal connector updated: "
                       "brenlow.connector.flaps = 100"),
            1);
}

using Call = test::RecordingSink::Call;
using namespace std::chrono_literals;

class XpDatagramTest : public test::HostBridgeFixture {
 protected:
  /// Hands `bytes` to the bridge as the listener would, and returns the sink
  /// calls and log lines it caused.
  std::pair<std::vector<Call>, std::vector<std::string>> take(std::string_view bytes) {
    // The recorder and the log only grow during a test, so the sizes before and after the datagram
    // mark off what it caused.
    const auto calls_before = sink.calls().size();
    const auto lines_before = lines_after_start().size();
    // The results are read as soon as this returns, with no waiting. It therefore suits only
    // effects that happen within the call; what is shown later by the worker has to be polled for,
    // as the last problem is below.
    bridge_->handle_state_datagram(bytes);
    const auto calls = sink.calls();
    const auto lines = lines_after_start();
    return {{calls.begin() + static_cast<std::ptrdiff_t>(calls_before), calls.end()},
            {lines.begin() + static_cast<std::ptrdiff_t>(lines_before), lines.end()}};
  }
  // Pastes both arguments into the JSON text as they are, without escaping. A caller can thus pass
  // a JSON escape, as in "a\\nb", or raw bytes that are not UTF-8, as in "\xC3\x28". A quote in an
  // argument would end the string early.
  static std::string xp_value(std::string_view name, std::string_view value) {
    return R"({"type": "xp_value", "name": ")" + std::string(name) + R"(", "value": ")" +
           std::string(value) + R"("})";
  }
};

// The steps share one bridge and build on each other, so their order counts: the second rpm 2400
// is silent only because the first was shown, and 2410 is an update only because the state was
// created before.
TEST_F(XpDatagramTest, EachTypeReachesItsHandlerInTurn) {
  start_bridge();
  // Exactly the longest value allowed. The test of bad values has 129 bytes, one more.
  const std::string v128(128, 'v');
  const struct {
    std::string bytes;
    std::vector<Call> calls;
    std::vector<std::string> lines;
  } steps[] = {
      {R"({"type": "state_update", "component": "fuel_pump", "state": 1})",
       {{"stateUpdate", "brenlow.state.fuel_pump", "ON"}},
       {"INFO:brenlow:State update received: fuel_pump = 1",
        "INFO:brenlow:Touch Portal state updated: brenlow.state.fuel_pump = "
        "ON"}},
      // A name's first value declares its state, with that value.
      {xp_value("rpm", "2400"),
       {{"createState", "brenlow.state.xp.rpm", "2400", "X-Plane: rpm",
         "X-Plane values"}},
       {"INFO:brenlow:Touch Portal state created: brenlow.state.xp.rpm = "
        "2400"}},
      {xp_value("rpm", "2400"), {}, {}},  // what it shows already
      {xp_value("rpm", "2410"),
       {{"stateUpdate", "brenlow.state.xp.rpm", "2410"}},
       {"INFO:brenlow:Touch Portal state updated: brenlow.state.xp.rpm = "
        "2410"}},
      // Members in any order, escapes resolved, at most 128 bytes, any UTF-8.
      {R"({"value": "-5 \u00b0C\tx", "name": "oat_c", "type": "xp_value"})",
       {{"createState", "brenlow.state.xp.oat_c", "-5 \u00b0C\tx", "X-Plane: oat_c",
         "X-Plane values"}},
       {"INFO:brenlow:Touch Portal state created: brenlow.state.xp.oat_c = -5 "
        "\u00b0C\\tx"}},
      {xp_value("a_40_byte_name_of_digits_0123456789_abcd", v128),
       {{"createState", "brenlow.state.xp.a_40_byte_name_of_digits_0123456789_abcd", v128,
         "X-Plane: a_40_byte_name_of_digits_0123456789_abcd", "X-Plane values"}},
       {"INFO:brenlow:Touch Portal state created: "
        "brenlow.state.xp.a_40_byte_name_of_digits_0123456789_abcd = " +
        v128}},
      {xp_value("gear", ""),
       {{"createState", "brenlow.state.xp.gear", "", "X-Plane: gear", "X-Plane values"}},
       {"INFO:brenlow:Touch Portal state created: brenlow.state.xp.gear = "}},
      // The peer's version is logged once, and again when it changes.
      {R"({"type": "xp_hello", "version": "1.4.0"})",
       {},
       {"INFO:brenlow:X-Plane plugin brenlow.xpl 1.4.0 is running"}},
      {R"({"type": "xp_hello", "version": "1.4.0"})", {}, {}},
      {R"({"type": "xp_hello", "version": "1.5.0"})",
       {},
       {"INFO:brenlow:X-Plane plugin brenlow.xpl 1.5.0 is running"}},
      {R"({"type": "xp_hello"})",
       {},
       {"INFO:brenlow:X-Plane plugin brenlow.xpl (no version) is running"}},
      // No slider shows this dataref.
      {R"({"type": "xp_dataref", "name": "sim/x", "value": 0.5})", {}, {}},
      // Not ours: dropped silently.
      {R"({"type": "xp_values", "name": "rpm", "value": "1"})", {}, {}},
      {R"({"type": "XP_VALUE", "name": "rpm", "value": "1"})", {}, {}},
      {R"({"type": 1, "name": "rpm", "value": "1"})", {}, {}},
      {R"({"name": "rpm", "value": "1"})", {}, {}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.bytes);
    const auto [calls, lines] = take(step.bytes);
    // Exact lists, so an empty one in the table claims that the datagram caused no call, and the
    // check below that it logged nothing.
    EXPECT_EQ(calls, step.calls);
    EXPECT_EQ(lines, step.lines);
  }
  // The hellos found no slider to report (they asked for the groups of
  // names, which is all that reached the peer).
  for (const auto& text : peer.texts())
    EXPECT_TRUE(text.starts_with(R"({"xp_find": )")) << text;
}

// Each row is sent twice after good datagrams: the first time it must log its one line, the second
// time a warning must stay silent. The rows for names cover both ends of the length, 0 and 41
// bytes, as well as letters outside the set, a wrong type and a missing member.
TEST_F(XpDatagramTest, BadValuesAreDroppedWithOneLinePerCause) {
  start_bridge();
  const struct {
    std::string bytes;
    std::string line;
  } cases[] = {
      {xp_value("RPM", "1"),
       "WARNING:brenlow:Ignoring an X-Plane value whose "
       "name is not 1 to 40 bytes of a-z "
       "0-9 _: RPM"},
      {xp_value("engine.rpm", "1"),
       "WARNING:brenlow:Ignoring an X-Plane value "
       "whose name is not 1 to 40 bytes of a-z "
       "0-9 _: engine.rpm"},
      {xp_value("", "1"),
       "WARNING:brenlow:Ignoring an X-Plane value whose "
       "name is not 1 to 40 bytes of a-z "
       "0-9 _: "},
      {xp_value(std::string(41, 'n'), "1"),
       "WARNING:brenlow:Ignoring an X-Plane value whose name is not 1 to 40 "
       "bytes of a-z "
       "0-9 _: " +
           std::string(41, 'n')},
      {xp_value("a\\nb", "1"),
       "WARNING:brenlow:Ignoring an X-Plane value "
       "whose name is not 1 to 40 bytes of a-z "
       "0-9 _: a\\nb"},
      {R"({"type": "xp_value", "name": 7, "value": "1"})",
       "WARNING:brenlow:Ignoring an X-Plane value whose name is not 1 to 40 "
       "bytes of a-z "
       "0-9 _: 7"},
      {R"({"type": "xp_value", "value": "1"})",
       "WARNING:brenlow:Ignoring an X-Plane value whose name is not 1 to 40 "
       "bytes of a-z "
       "0-9 _: null"},
      {R"({"type": "xp_value", "name": "rpm", "value": 2400})",
       "WARNING:brenlow:Ignoring the X-Plane value of rpm: it is not a text: "
       "2400"},
      {R"({"type": "xp_value", "name": "rpm", "value": ["1"]})",
       "WARNING:brenlow:Ignoring the X-Plane value of rpm: it is not a text: "
       "[\"1\"]"},
      {R"({"type": "xp_value", "name": "rpm"})",
       "WARNING:brenlow:Ignoring the X-Plane value of rpm: it is not a text: "
       "null"},
      {xp_value("rpm", std::string(129, 'v')),
       "WARNING:brenlow:Ignoring the X-Plane value of rpm: it is longer than "
       "128 bytes"},
      // 128 characters, 129 bytes.
      {xp_value("rpm", std::string(127, 'v') + "\u00b0"),
       "WARNING:brenlow:Ignoring the X-Plane value of rpm: it is longer than "
       "128 bytes"},
      {xp_value("rpm", "\xC3\x28"),
       "ERROR:brenlow:Error listening for states: "
       "the datagram is not valid UTF-8"},
      {R"({"type": "xp_dataref", "name": "sim/x", "value": "0.5"})",
       "WARNING:brenlow:Ignoring an X-Plane dataref value without a name and a "
       "number: "
       "sim/x = 0.5"},
      {R"({"type": "xp_dataref", "value": 1})",
       "WARNING:brenlow:Ignoring an X-Plane dataref value without a name and a "
       "number: "
       "null = 1"},
      {R"({"type": "xp_dataref", "name": "sim/x", "value": true})",
       "WARNING:brenlow:Ignoring an X-Plane dataref value without a name and a "
       "number: "
       "sim/x = true"},
  };
  // Expected at the end of the warnings only. The row with invalid UTF-8 is an ERROR from the
  // listener, is not held back when repeated, and so has no such ending.
  const std::string further = " (further ones like it are not logged until a good one)";
  take(xp_value("good", "1"));
  for (const auto& c : cases) {
    // Cut to 80 bytes to keep the trace short, since some rows carry more than a hundred filler
    // letters.
    SCOPED_TRACE(c.bytes.substr(0, 80));
    // A good one of each type first: each cause is said again after it.
    take(xp_value("good", "1"));
    take(R"({"type": "xp_dataref", "name": "sim/good", "value": 1})");
    const auto [calls, lines] = take(c.bytes);
    // A dropped value must not declare a state either: rpm has a valid name in several rows, yet
    // no createState may appear for it.
    EXPECT_EQ(calls, std::vector<Call>{});
    EXPECT_EQ(lines, std::vector<std::string>{
                         c.line.starts_with("WARNING") ? c.line + further : c.line});
    // The same cause again, before a good one: not said again (the listener's
    // own errors are said each time).
    const auto [again_calls, again] = take(c.bytes);
    EXPECT_EQ(again_calls, std::vector<Call>{});
    EXPECT_EQ(again.size(), c.line.starts_with("WARNING") ? 0u : 1u);
  }
}

TEST_F(XpDatagramTest, At256NamesFurtherNewOnesAreRefusedWithOneWarning) {
  start_bridge();
  // Names n0 to n255 take the 256 places, n256 causes the warning, and the other 43 names up to
  // n299 must pass in silence.
  for (int i = 0; i < 300; ++i) take(xp_value("n" + std::to_string(i), "1"));
  const auto calls = sink.calls();
  ASSERT_EQ(calls.size(), 256u);
  EXPECT_EQ(calls.back().id, "brenlow.state.xp.n255");
  // Still the last line after n299, so the names refused after n256 logged nothing.
  EXPECT_EQ(lines_after_start().back(),
            "WARNING:brenlow:Ignoring the X-Plane value n256 and every further "
            "new name: "
            "brenlow shows at most 256 X-Plane values");
  auto lines = lines_after_start();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.starts_with("WARNING"); }),
            1);
  // The names already shown still change.
  EXPECT_EQ(take(xp_value("n7", "2")).first,
            (std::vector<Call>{{"stateUpdate", "brenlow.state.xp.n7", "2"}}));
  // Neither a call nor a line. decltype does not evaluate its operand, so the inner take("") only
  // names the pair type, whose default value is two empty lists.
  EXPECT_EQ(take(xp_value("n299", "2")), (decltype(take("")){}));
}

// brenlow's own refusal of a pressed action is the last problem too, in the
// warning's words, beside what X-Plane refused; a hello empties it.
TEST_F(XpDatagramTest, RefusalsAndXplanesProblemsAreTheLastProblem) {
  auto& bridge = start_bridge();
  // Stays in scope to the end of the test, so it is in place when the press below is refused.
  ShowRefusals refusals(bridge);
  bridge.show_xplane_status();
  const std::string id = "brenlow.state.xplane.last_problem";
  // The last problem's last update, once it is `text` (shown on the worker).
  auto last_problem_is = [&](const std::string& text) {
    // Polls, because the update comes from another thread. It returns as soon as the text is
    // there, and the five seconds are spent only when the test is about to fail.
    for (const auto deadline = std::chrono::steady_clock::now() + 5s;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(1ms)) {
      const auto calls = sink.calls();
      // Searches from the back, so only the newest call for this id counts. Otherwise the empty
      // text from the start would satisfy the final check before the hello had emptied anything.
      const auto last = std::find_if(calls.rbegin(), calls.rend(),
                                     [&](const Call& c) { return c.id == id; });
      if (last != calls.rend() && *last == Call{"stateUpdate", id, text}) return true;
    }
    return false;
  };
  ASSERT_TRUE(last_problem_is(""));
  // nlohmann/json reads a braced list of pairs with string keys as an object. The additional
  // braces in data make it an array holding one such object. The space in the command name is what
  // gets it refused.
  const nlohmann::json press = {
      {"type", "action"},
      {"actionId", "brenlow.xp.command"},
      {"data", {{{"id", "brenlow.xp.command.name"}, {"value", "sim/no spaces"}}}}};
  // True even though the press is refused, so the result does not tell whether a command was sent.
  EXPECT_TRUE(handle_xp_action(bridge, "brenlow.xp.command", press));
  const std::string refused =
      "Ignoring brenlow.xp.command: brenlow.xp.command.name is not a valid X-Plane "
      "command name: \"sim/no spaces\"";
  EXPECT_TRUE(last_problem_is(refused));
  auto lines = lines_after_start();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "WARNING:brenlow:" + refused),
            lines.end());
  take(R"({"type": "xp_problem", "text": "no such dataref: sim/x"})");
  EXPECT_TRUE(last_problem_is("no such dataref: sim/x"));
  take(R"({"type": "xp_hello", "version": "1.0"})");
  EXPECT_TRUE(last_problem_is(""));
}

// What the host refused must not count as shown, or the same value coming again would be skipped
// as unchanged. Checked for the first value, which creates the state, and for a later one, which
// updates it.
TEST_F(XpDatagramTest, AValueTheHostRefusedIsTriedAgain) {
  start_bridge();
  sink.fail_with(ClientError::not_paired);
  EXPECT_EQ(take(xp_value("rpm", "1")).second,
            std::vector<std::string>{"ERROR:brenlow:Error creating Touch "
                                     "Portal state: not paired with Touch "
                                     "Portal yet"});
  sink.fail_with({});
  // Again a createState, not a stateUpdate: the refused attempt did not declare the name.
  EXPECT_EQ(take(xp_value("rpm", "1")).first,
            (std::vector<Call>{{"createState", "brenlow.state.xp.rpm", "1",
                                "X-Plane: rpm", "X-Plane values"}}));
  sink.fail_with(ClientError::backlog_full);
  take(xp_value("rpm", "2"));
  sink.fail_with({});
  // The value is the same 2 as in the refused update. Had that been remembered, this datagram
  // would cause no call.
  EXPECT_EQ(take(xp_value("rpm", "2")).first,
            (std::vector<Call>{{"stateUpdate", "brenlow.state.xp.rpm", "2"}}));
}

// What is shown again is the last text the host accepted for each state, in the order the states
// were first created. rpm went from 2400 to 2410 and appears once, as 2410; flap keeps Flap_0
// because its update was refused.
TEST_F(XpDatagramTest, ShowingAgainSendsEveryStatesLastValueOnceInOneBatch) {
  start_bridge();
  // As at connect: an initial value, then updates of the catalogue's states and
  // X-Plane values, one of them refused by the host.
  states.touch_portal().createState("brenlow.state.flap", "Flap State", "Flap_0",
                                    "Brenlow");
  // Created through touch_portal(), so that these states are remembered along with those the
  // datagrams cause.
  states.touch_portal().createState("brenlow.state.fuel_pump", "Fuel Pump State", "OFF",
                                    "Brenlow");
  take(xp_value("rpm", "2400"));
  take(R"({"type": "state_update", "component": "fuel_pump", "state": 1})");
  take(xp_value("rpm", "2410"));
  take(xp_value("oat", "5"));
  // Refuses only the flap report that follows. Its value 1 would have given Flap_30, which must
  // not turn up below.
  sink.fail_with(ClientError::backlog_full);
  take(R"({"type": "state_update", "component": "flap", "state": 1})");
  sink.fail_with({});
  const auto before = sink.calls().size();
  const auto batches_before = sink.batch_sizes().size();
  states.show_states_again();
  const auto calls = sink.calls();
  EXPECT_EQ(
      std::vector<Call>(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()),
      (std::vector<Call>{{"stateUpdate", "brenlow.state.flap", "Flap_0"},
                         {"stateUpdate", "brenlow.state.fuel_pump", "ON"},
                         {"stateUpdate", "brenlow.state.xp.rpm", "2410"},
                         {"stateUpdate", "brenlow.state.xp.oat", "5"}}));
  const auto batches = sink.batch_sizes();
  // One batch more than before, however many states there are. Asserted because back() below would
  // otherwise look at the wrong batch.
  ASSERT_EQ(batches.size(), batches_before + 1);
  EXPECT_EQ(batches.back(), 4u);
  EXPECT_EQ(lines_after_start().back(),
            "INFO:brenlow:Touch Portal states shown again: 4");
  // A host that is gone: logged.
  sink.fail_with(ClientError::disconnected);
  // The failure of the whole round gives a single error as the last line, in place of the count of
  // states shown.
  states.show_states_again();
  EXPECT_EQ(lines_after_start().back(),
            "ERROR:brenlow:Error showing Touch Portal states again: the "
            "connection to "
            "Touch Portal has ended");
}

// Five commands of three kinds, sent through every path used here, must leave as one batch and in
// the order they were made.
TEST(TouchPortalStatesTest, ABurstReachesTouchPortalInOneBatch) {
  test::LogCapture logs;
  test::RecordingSink sink;
  TouchPortalStates states(sink);
  {
    // The batch is open for as long as this object lives, so the closing brace of the block ends
    // it. The checks come after the block for that reason.
    StateSink::Batch batch(states);
    // An error code converts to false when there is no error, so EXPECT_FALSE here means the call
    // succeeded.
    EXPECT_FALSE(states.show_component("sim_map_visible", "ON"));
    EXPECT_FALSE(states.declare_xp_value("rpm", "2400"));
    EXPECT_FALSE(states.show_xp_value("rpm", "2410"));
    EXPECT_FALSE(states.move_flaps_slider(33));
    // The id is passed on as it stands, with the part after the bar, while the flaps slider above
    // needs no id from the caller.
    EXPECT_FALSE(states.move_xp_slider("brenlow.connector.xp_dataref|x=1", 50));
  }
  EXPECT_EQ(sink.calls(),
            (std::vector<Call>{
                {"stateUpdate", "brenlow.state.sim_map", "ON"},
                {"createState", "brenlow.state.xp.rpm", "2400", "X-Plane: rpm",
                 "X-Plane values"},
                {"stateUpdate", "brenlow.state.xp.rpm", "2410"},
                {"connectorUpdate", "brenlow.connector.flaps", "33"},
                {"connectorUpdate", "brenlow.connector.xp_dataref|x=1", "50"},
            }));
  // With braces this is a list with one element, 5: a single batch of five commands, not five
  // batches.
  EXPECT_EQ(sink.batch_sizes(), std::vector<std::size_t>{5});
}

}  // namespace
}  // namespace brenlow::host
