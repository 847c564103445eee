// Tests of the action map and onAction.

#include "host/action_dispatch.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

#include "testing/bridge_fixture.h"

namespace brenlow::host {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The 56 action names; each one's command is its name, but for propeller_high.
constexpr std::string_view kActionNames[] = {
    "beacon_lights_on",
    "beacon_lights_off",
    "beacon_lights_toggle",
    "landing_lights_on",
    "landing_lights_off",
    "landing_lights_toggle",
    "taxi_lights_on",
    "taxi_lights_off",
    "taxi_lights_toggle",
    "nav_lights_on",
    "nav_lights_off",
    "nav_lights_toggle",
    "strobe_lights_on",
    "strobe_lights_off",
    "strobe_lights_toggle",
    "pitot_heat_on",
    "pitot_heat_off",
    "pitot_heat_toggle",
    "fuel_pump_on",
    "fuel_pump_off",
    "fuel_pump_toggle",
    "battery_master_on",
    "battery_master_off",
    "battery_master_standby_on",
    "battery_master_standby_off",
    "alternator_on",
    "alternator_off",
    "avionics_on",
    "avionics_off",
    "magnetos_off",
    "magnetos_left",
    "magnetos_right",
    "magnetos_both",
    "magnetos_start",
    "mixture_rich",
    "propeller_high",
    "parking_brake_on",
    "parking_brake_off",
    "landing_gear_on",
    "landing_gear_off",
    "flap__0_00",
    "flap__0_33",
    "flap__0_66",
    "flap__1_00",
    "cmd_sim_pause_on",
    "cmd_sim_pause_off",
    "cmd_sim_views_on",
    "cmd_sim_views_off",
    "cmd_sim_map_on",
    "cmd_sim_map_off",
    "cmd_sim_atc_on",
    "cmd_sim_atc_off",
    "cmd_sim_autostart_on",
    "cmd_sim_autostart_off",
    "cmd_sim_autostop_on",
    "cmd_sim_autostop_off",
};

// Spells out the one exception by hand instead of reading action_map(), so a wrong entry in the
// table cannot also become the expected value.
std::string expected_command(std::string_view name) {
  return name == "propeller_high" ? "propeller_high_rpm" : std::string(name);
}

// By default `data` is an empty array, for which onAction skips the parameter lines and logs the
// id first.
json action(std::string_view id, json data = json::array()) {
  return {{"type", "action"}, {"pluginId", "brenlow"}, {"actionId", id}, {"data", data}};
}

TEST(ActionMap, HoldsTheFiftySixActionsInOrder) {
  auto map = action_map();
  // Must stop the test on a mismatch, because the loop indexes kActionNames by the map's size.
  ASSERT_EQ(map.size(), std::size(kActionNames));
  for (std::size_t i = 0; i < map.size(); ++i) {
    const std::string id = "brenlow." + std::string(kActionNames[i]);
    EXPECT_EQ(map[i].action_id, id);
    EXPECT_EQ(map[i].command, expected_command(kActionNames[i])) << id;
    // The lookup's optional is compared directly with the string: an empty one counts as unequal,
    // so a missing id fails the check without being dereferenced.
    EXPECT_EQ(command_for_action(id), expected_command(kActionNames[i]));
  }
  // Near misses: one underscore for two, a command name used as an id, toggles for switches that
  // have only on and off, the held START pair, a foreign prefix, no prefix and no text.
  for (std::string_view absent :
       {"brenlow.flap_0_33", "brenlow.propeller_high_rpm",
        "brenlow.battery_master_toggle", "brenlow.avionics_toggle",
        "brenlow.parking_brake_toggle", "brenlow.landing_gear_toggle",
        "brenlow.alternator_toggle", "brenlow.battery_master_standby_toggle",
        "brenlow.magnetos_start_press", "brenlow.magnetos_start_release",
        "other.beacon_lights_on", "beacon_lights_on", ""}) {
    EXPECT_FALSE(command_for_action(absent)) << absent;
  }
}

class OnActionTest : public test::BridgeFixture {};

// Sends the actions back to back and compares what the peer received by position, so order, count
// and exact text are all checked.
TEST_F(OnActionTest, EveryActionSendsExactlyItsCommand) {
  auto& bridge = start_bridge();
  for (auto name : kActionNames) onAction(bridge, action("brenlow." + std::string(name)));
  ASSERT_TRUE(peer.wait_for_count(std::size(kActionNames), 5s));
  std::this_thread::sleep_for(50ms);  // nothing more arrives
  auto texts = peer.texts();
  // Counted again after the pause: a command sent twice or a stray one fails here, before the loop
  // indexes kActionNames.
  ASSERT_EQ(texts.size(), std::size(kActionNames));
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // The wire text has one space after the colon; the first name gives {"command":
    // "beacon_lights_on"}.
    EXPECT_EQ(texts[i], R"({"command": ")" + expected_command(kActionNames[i]) + R"("})");
  }
}

// Covers ids outside the map, an empty id, a payload without actionId and one where it is the
// number 5. None may throw or send.
TEST_F(OnActionTest, UnknownActionsSendNothingAndLogOnlyTheirId) {
  auto& bridge = start_bridge();
  for (const json& payload :
       {action("brenlow.flap_0_33"), action("other.beacon_lights_on"), action(""),
        action("brenlow.landing_gear_toggle"), json{{"type", "action"}},
        json{{"type", "action"}, {"actionId", 5}}}) {
    onAction(bridge, payload);
  }
  onAction(bridge, action("brenlow.fuel_pump_on"));  // a marker
  ASSERT_TRUE(peer.wait_for_count(1, 5s));
  // The marker must be the only text received; a command sent by one of the six payloads would
  // stand beside it.
  EXPECT_EQ(peer.texts(), std::vector<std::string>{R"({"command": "fuel_pump_on"})"});
  auto lines = lines_after_start();
  const std::string prefix =
      "INFO:brenlow:Debug Plugin: the action ID sent by the user to Touch Portal:";
  // One line for each of the six payloads, as none carries data; the marker's own lines follow and
  // are left out.
  const std::vector<std::string> head(lines.begin(), lines.begin() + 6);
  // The bare prefixes are the empty, the missing and the numeric id, which onAction all reads as
  // empty text.
  EXPECT_EQ(head, (std::vector<std::string>{
                      prefix + "brenlow.flap_0_33", prefix + "other.beacon_lights_on",
                      prefix, prefix + "brenlow.landing_gear_toggle", prefix, prefix}));
}

TEST_F(OnActionTest, OutsideTextCannotSplitOrForgeLogLines) {
  auto& bridge = start_bridge();
  // Puts control characters in each place where outside text reaches the log: the id, and the
  // first parameter's id and value.
  onAction(bridge, action("x\nERROR:brenlow:forged\r\t\x01",
                          json::array({{{"id", "a\nb"}, {"value", "c\nd"}}})));
  auto lines = lines_after_start();
  // The dump, the parameter and the id, one entry each. The id is not in the map, so no send adds
  // a line.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "INFO:brenlow:Param ID: a\\nb, Value: c\\nd");
  // Line breaks and tabs become a backslash and a letter, while the byte 1 becomes the four
  // characters \x01.
  EXPECT_EQ(lines[2],
            "INFO:brenlow:Debug Plugin: the action ID sent by the user to Touch "
            "Portal:x\\nERROR:brenlow:forged\\r\\t\\x01");
}

TEST_F(OnActionTest, LogsTheFirstParameterAndTheOutcome) {
  auto& bridge = start_bridge();
  // Uses the action whose id and command differ, so the log shows which of the two each line
  // prints. The second parameter must not appear anywhere.
  onAction(bridge, action("brenlow.propeller_high",
                          json::array({{{"id", "brenlow.rpm"}, {"value", "2700"}},
                                       {{"id", "second"}, {"value", "unread"}}})));
  ASSERT_TRUE(peer.wait_for_count(1, 5s));
  EXPECT_EQ(peer.texts()[0], R"({"command": "propeller_high_rpm"})");
  // The whole log in order: parameter dump, parameter, id, then three lines written during the
  // send, then the outcome from send_command_logged.
  EXPECT_EQ(
      lines_after_start(),
      (std::vector<std::string>{
          "INFO:brenlow:Action triggered: {\n  \"id\": \"brenlow.rpm\",\n  \"value\": "
          "\"2700\"\n}",
          "INFO:brenlow:Param ID: brenlow.rpm, Value: 2700",
          "INFO:brenlow:Debug Plugin: the action ID sent by the user to Touch "
          "Portal:brenlow.propeller_high",
          "INFO:brenlow:Debug Plugin: Command sent from Touch Portal to Xplane via UDP "
          "socket: propeller_high_rpm",
          R"(INFO:brenlow:Debug Plugin: Command message sent to Xplane: {"command": "propeller_high_rpm"})",
          "INFO:brenlow:Debug Plugin: Success Command message has been sent to Xplane "
          "via UDP socket: propeller_high_rpm",
          "INFO:brenlow:Debug Plugin: Success: the command has been sent to "
          "Xplane:propeller_high_rpm",
      }));
}

TEST_F(OnActionTest, FailedSendIsReportedAtInfo) {
  auto& bridge = start_bridge();
  // Shutting the bridge down first makes the send fail, so onAction takes its error branch.
  bridge.shutdown();
  onAction(bridge, action("brenlow.fuel_pump_on"));
  auto lines = lines_after_start();
  ASSERT_FALSE(lines.empty());
  // Only the last line is compared, since the failed send may log lines of its own before the
  // outcome.
  EXPECT_EQ(lines.back(),
            "INFO:brenlow:Debug Plugin: Error: the command has not been sent to "
            "Xplane:fuel_pump_on");
}

TEST_F(OnActionTest, HoldPairRunsTheStartSequence) {
  auto& bridge = start_bridge();
  onAction(bridge, action(MAGNETOS_START_PRESS));
  // Two commands from a single press show that the sequence is repeating before the release
  // arrives.
  ASSERT_TRUE(peer.wait_for_count(2, 5s));
  onAction(bridge, action(MAGNETOS_START_RELEASE));
  onAction(bridge, action(MAGNETOS_START_RELEASE));  // no sequence: only the log line
  // Waits for the last text and not for a count, because the number of magnetos_start repeats
  // before the release depends on timing.
  ASSERT_TRUE(peer.wait_for(
      [](const auto& texts) {
        return !texts.empty() && texts.back() == R"({"command": "magnetos_both"})";
      },
      5s));
  auto texts = peer.texts();
  EXPECT_EQ(texts.front(), R"({"command": "magnetos_start"})");
  EXPECT_EQ(texts.back(), R"({"command": "magnetos_both"})");
  auto lines = lines_after_start();
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "INFO:brenlow:Debug Plugin: Magnetos START sequence started"),
            1);
  // onAction writes this line on every release, so two releases give two, even though the second
  // had nothing to stop.
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "INFO:brenlow:Debug Plugin: Magnetos START sequence stopped"),
            2);
  // This line appears once for two releases: it marks a running sequence being ended, not the
  // button coming up.
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "INFO:brenlow:Debug Plugin: Stopping magnetos START sequence"),
            1);
}

// brenlow.magnetos_start is an ordinary map entry, unlike the held pair: one press sends one
// command and nothing repeats it.
TEST_F(OnActionTest, PlainStartActionStartsNoSequence) {
  auto& bridge = start_bridge();
  onAction(bridge, action("brenlow.magnetos_start"));
  ASSERT_TRUE(peer.wait_for_count(1, 5s));
  // Three repeat intervals give a wrongly started sequence time to send again, which would make
  // the list longer than one.
  std::this_thread::sleep_for(3 * config.repeat_interval);
  EXPECT_EQ(peer.texts(), std::vector<std::string>{R"({"command": "magnetos_start"})"});
}

}  // namespace
}  // namespace brenlow::host
