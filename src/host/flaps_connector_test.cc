// Tests of the Flaps slider: the value to detent table and the commands that
// a slider's values send.

#include "host/flaps_connector.h"

#include <gtest/gtest.h>

#include <limits>

#include "plugin.h"
#include "testing/bridge_fixture.h"

namespace brenlow::host {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

TEST(FlapsSlider, ValuePicksTheNearestDetentTiesGoingDown) {
  constexpr std::optional<std::size_t> kNone;
  const struct {
    json value;
    std::optional<std::size_t> detent;  // 0 up, 1 10, 2 20, 3 full
  } cases[] = {
      {0, 0},
      {16, 0},
      {16.5, 0},
      {17, 1},
      {33, 1},
      {49.5, 1},
      {49.6, 2},
      {50, 2},
      {66, 2},
      {83, 2},
      {83.01, 3},
      {100, 3},
      {100.0, 3},
      {0.0, 0},
      {-0.0, 0},
      {json(16u), 0},
      {json(84u), 3},
      // outside 0 to 100
      {-1, kNone},
      {-0.001, kNone},
      {100.001, kNone},
      {101, kNone},
      {1e308, kNone},
      {-1e308, kNone},
      {std::numeric_limits<std::int64_t>::min(), kNone},
      {std::numeric_limits<std::uint64_t>::max(), kNone},
      // not numbers
      {"35", kNone},
      {"", kNone},
      {true, kNone},
      {false, kNone},
      {nullptr, kNone},
      {json::array({35}), kNone},
      {json::object({{"value", 35}}), kNone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(flap_detent_for_slider(c.value), c.detent) << c.value.dump();
  }
}

class OnConnectorChangeTest : public test::BridgeFixture {
 protected:
  static json change(json value, std::string_view connector = FLAPS_CONNECTOR_ID) {
    return {{"type", "connectorChange"},
            {"pluginId", "brenlow"},
            {"connectorId", connector},
            {"value", std::move(value)},
            {"data", json::array()}};
  }
  /// Slides through `values`, then presses a marker action, and returns the
  /// commands sent before the marker.
  std::vector<std::string> commands_of(simlink::BrenlowPlugin& bridge,
                                       const std::vector<json>& values) {
    const auto before = peer.texts().size();
    for (const auto& value : values) onConnectorChange(bridge, change(value));
    bridge.send_command_to_xplane("marker");
    EXPECT_TRUE(peer.wait_for(
        [before](const auto& texts) {
          return texts.size() > before && texts.back() == R"({"command": "marker"})";
        },
        5s));
    auto texts = peer.texts();
    return {texts.begin() + static_cast<std::ptrdiff_t>(before), texts.end() - 1};
  }
};

std::string command(std::string_view name) {
  return R"({"command": ")" + std::string(name) + R"("})";
}

TEST_F(OnConnectorChangeTest, SendsACommandOnlyWhenTheDetentChanges) {
  auto& bridge = start_bridge();
  // A finger moving up and back down, with the odd value that is no position.
  EXPECT_EQ(commands_of(bridge, {35, 36, 30, 17, "40", nullptr, 120, 49.5, 50, 66, 83, 84,
                                 100, 99, 0, 16.5, 0}),
            (std::vector<std::string>{command("flap__0_33"), command("flap__0_66"),
                                      command("flap__1_00"), command("flap__0_00")}));
  // Another connector's values send nothing.
  for (const json& payload : {change(100, "brenlow.connector.other"), change(100, ""),
                              json{{"type", "connectorChange"}, {"value", 100}}}) {
    onConnectorChange(bridge, payload);
  }
  EXPECT_EQ(commands_of(bridge, {}), std::vector<std::string>{});
}

TEST_F(OnConnectorChangeTest, TheAircraftsFlapsMoveTheLeverItCompares) {
  auto& bridge = start_bridge();
  // Already at 20 by the aircraft's report: the slider's first value there
  // sends nothing.
  bridge.handle_state_update("flap", 0.66);
  EXPECT_EQ(commands_of(bridge, {60}), std::vector<std::string>{});
  EXPECT_EQ(commands_of(bridge, {35}), std::vector<std::string>{command("flap__0_33")});
  // A button puts the flaps up; the same slider value is a new choice again.
  bridge.handle_state_update("flap", 0.0);
  EXPECT_EQ(commands_of(bridge, {35}), std::vector<std::string>{command("flap__0_33")});
  // A repeated report of where the aircraft already was changes nothing.
  bridge.handle_state_update("flap", 0.0);
  EXPECT_EQ(commands_of(bridge, {35}), std::vector<std::string>{});
}

TEST_F(OnConnectorChangeTest, LogsItsCommandAsAnActionsCommand) {
  auto& bridge = start_bridge();
  onConnectorChange(bridge, change(35));
  onConnectorChange(bridge, change(36));
  onConnectorChange(bridge, change("x\nERROR:brenlow:forged"));
  onConnectorChange(bridge, change(1, "other\r"));
  const std::string prefix =
      "INFO:brenlow:Debug Plugin: the connector ID sent by the user to Touch "
      "Portal:";
  EXPECT_EQ(
      lines_after_start(),
      (std::vector<std::string>{
          prefix + "brenlow.connector.flaps, value:35",
          "INFO:brenlow:Debug Plugin: Command sent from Touch Portal to Xplane via UDP "
          "socket: flap__0_33",
          R"(INFO:brenlow:Debug Plugin: Command message sent to Xplane: {"command": "flap__0_33"})",
          "INFO:brenlow:Debug Plugin: Success Command message has been sent to Xplane "
          "via UDP socket: flap__0_33",
          "INFO:brenlow:Debug Plugin: Success: the command has been sent to "
          "Xplane:flap__0_33",
          prefix + "brenlow.connector.flaps, value:36",
          prefix + "brenlow.connector.flaps, value:x\\nERROR:brenlow:forged",
          "WARNING:brenlow:Ignoring a Flaps slider value that is not a number from 0 "
          "to 100: x\\nERROR:brenlow:forged",
          prefix + "other\\r, value:1",
      }));
}

TEST_F(OnConnectorChangeTest, FailedSendIsReportedAtInfo) {
  auto& bridge = start_bridge();
  bridge.shutdown();
  onConnectorChange(bridge, change(100));
  auto lines = lines_after_start();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(),
            "INFO:brenlow:Debug Plugin: Error: the command has not been sent to "
            "Xplane:flap__1_00");
}

}  // namespace
}  // namespace brenlow::host
