// The value states from Touch Portal to Touch Portal: the three actions, the
// states they make and follow, values.json at a restart, mapping.json's
// state of the same name, the blank values of a silent X-Plane.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "host/pick_actions.h"
#include "host/xp_actions.h"
#include "simlink/values_file.h"
#include "testing/host_bridge_fixture.h"
#include "testing/temp_dir.h"

namespace brenlow::host {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Call = test::RecordingSink::Call;

// Builds a Touch Portal action message. Each field's id is the action id, a dot and the short
// name, so "name" under brenlow.xp.value goes out as brenlow.xp.value.name, the same form the
// warnings below quote.
json action(std::string_view id,
            std::vector<std::pair<std::string, std::string>> fields) {
  // Starts as an array, so an action without fields would carry [] and not null.
  json data = json::array();
  for (const auto& [field, value] : fields)
    data.push_back({{"id", std::string(id) + "." + field}, {"value", value}});
  return {{"type", "action"}, {"pluginId", "brenlow"}, {"actionId", id}, {"data", data}};
}

// The defaults make a valid definition once name is a valid dataref, so a test spells out only the
// fields up to the one it is about. All values are strings, numbers too; an empty state asks for a
// name taken from the dataref.
json value_action(std::string name, std::string state, std::string format = "number",
                  std::string decimals = "0", std::string scale = "1",
                  std::string on_at = "0.5", std::string texts = "") {
  return action(XP_VALUE, {{"name", name},
                           {"state", state},
                           {"format", format},
                           {"decimals", decimals},
                           {"scale", scale},
                           {"on_at", on_at},
                           {"texts", texts}});
}

// The index in brackets matters: the state named after this dataref must turn [1] into _1.
const std::string kRpm = "sim/cockpit2/engine/indicators/engine_speed_rpm[1]";

// A state is expected to be created with an empty value. One created with its value already in it,
// like oil further down, has to be written out in full.
Call created(const std::string& name) {
  return {"createState", "brenlow.state.xp." + name, "", "X-Plane: " + name,
          "X-Plane values"};
}
Call updated(const std::string& name, const std::string& text) {
  return {"stateUpdate", "brenlow.state.xp." + name, text};
}
// The choices of the remove action's list, as one string joined by "|"; "" stands for an empty
// list.
Call listed(const std::string& names) {
  return {"choiceUpdate", "brenlow.xp.value.remove.state", names, ""};
}

class ValueActionsTest : public test::HostBridgeFixture {
 protected:
  // Has to happen before start_bridge(), which the tests call themselves, so that a test can first
  // put a values.json in the folder.
  ValueActionsTest() { config.settings_folder = dir.path; }

  /// The Touch Portal calls `act` makes.
  std::vector<Call> calls_during(const std::function<void()>& act) {
    // Only calls recorded by the time act returns are counted. What comes later, such as the
    // blanking after a silence, needs sink.wait_for.
    const auto before = sink.calls().size();
    act();
    const auto calls = sink.calls();
    return {calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()};
  }
  // Dispatches by the message's own actionId, so one helper serves all three actions.
  void press(const json& message) {
    handle_xp_action(*bridge_, message["actionId"].get<std::string>(), message);
  }
  // The dataref is spliced into the JSON unescaped, so it must hold no quote or backslash.
  void report(const std::string& dataref, double value) {
    bridge_->handle_state_datagram(R"({"type": "xp_dataref", "name": ")" + dataref +
                                   R"(", "value": )" + json(value).dump() + "}");
  }
  // Every warning since the test began, not just the new ones: compare sizes before and after to
  // see what one step added.
  std::vector<std::string> warnings() const {
    auto lines = logs.stderr_lines();
    std::erase_if(lines, [](const std::string& l) { return !l.starts_with("WARNING:"); });
    return lines;
  }

  test::TempDir dir;
};

// One long story: each step builds on the states, the latest values and the list order the steps
// before it left.
TEST_F(ValueActionsTest, DefinedStatesFollowTheirDatarefAndAreKept) {
  start_bridge();
  // With nothing defined the list is still sent, empty.
  EXPECT_EQ(calls_during([&] { bridge_->show_values(); }), std::vector<Call>{listed("")});
  // A typed dataref, its state named after it; the watch list follows.
  EXPECT_EQ(
      calls_during(
          [&] { press(value_action(" " + kRpm + " ", "", "number", "1", "0.5")); }),
      (std::vector<Call>{created("engine_speed_rpm_1"), listed("engine_speed_rpm_1")}));
  // The watch list reaches the peer asynchronously, hence the wait. The spaces typed around the
  // dataref are gone from it.
  EXPECT_TRUE(peer.wait_for(
      [](const auto& texts) {
        // back() on an empty vector is undefined, and the peer may have received nothing yet.
        return !texts.empty() &&
               texts.back() ==
                   R"({"xp_watch": ["sim/cockpit2/engine/indicators/engine_speed_rpm[1]"], "list": 1, "part": 1, "parts": 1})";
      },
      5s));
  // With scale 0.5 and one decimal, 2401 gives 1200.5 and 2401.04 gives 1200.52, which rounds to
  // the same text. -0.01 gives -0.005, which must show as 0.0 and not -0.0. sim/other has no
  // state, so its report makes no call.
  EXPECT_EQ(calls_during([&] {
              report(kRpm, 2401);
              report(kRpm, 2401.04);  // the same text: nothing sent
              report("sim/other", 1);
              report(kRpm, -0.01);
            }),
            (std::vector<Call>{updated("engine_speed_rpm_1", "1200.5"),
                               updated("engine_speed_rpm_1", "0.0")}));
  // Another dataref of the same last segment gets _2; a picked one with
  // texts; one replaced shows its latest value as it now formats it.
  EXPECT_EQ(
      calls_during([&] {
        press(value_action("sim/other/engine_speed_rpm[1]", ""));
        press(action(XP_PICK_VALUE, {{"group", "sim/cockpit2/fuel"},
                                     {"name", "sim/cockpit2/fuel/fuel_tank_selector"},
                                     {"state", "selector"},
                                     {"format", "texts"},
                                     {"decimals", "0"},
                                     {"scale", "1"},
                                     {"on_at", "0.5"},
                                     {"texts", "0=OFF, 1=LEFT, 3=RIGHT"}}));
        report("sim/cockpit2/fuel/fuel_tank_selector", 3);
        // Reusing a state's name replaces its definition without a second createState. The last
        // value reported was -0.01, below the on_at of 2000, so it shows OFF at once; 2401 then
        // turns it ON.
        press(value_action(kRpm, "engine_speed_rpm_1", "ON/OFF", "0", "1", "2000"));
        report(kRpm, 2401);
      }),
      (std::vector<Call>{
          created("engine_speed_rpm_1_2"),
          listed("engine_speed_rpm_1|engine_speed_rpm_1_2"),
          created("selector"),
          listed("engine_speed_rpm_1|engine_speed_rpm_1_2|selector"),
          updated("selector", "RIGHT"),
          updated("engine_speed_rpm_1", "OFF"),  // its latest value, shown anew
          listed("engine_speed_rpm_1|engine_speed_rpm_1_2|selector"),
          updated("engine_speed_rpm_1", "ON"),
      }));
  // Removed: the state goes, and is not shown again at a page change.
  EXPECT_EQ(calls_during([&] {
              press(action(XP_VALUE_REMOVE, {{"state", "selector"}}));
            }),
            (std::vector<Call>{{"removeState", "brenlow.state.xp.selector", ""},
                               listed("engine_speed_rpm_1|engine_speed_rpm_1_2")}));
  // A state of a dataref watched already shows its latest value at once: the
  // peer reports it again only when it changes.
  EXPECT_EQ(
      calls_during([&] { press(value_action(kRpm, "rpm_copy")); }),
      (std::vector<Call>{created("rpm_copy"), updated("rpm_copy", "2401"),
                         listed("engine_speed_rpm_1|engine_speed_rpm_1_2|rpm_copy")}));
  // Takes the copy away again, so that values.json holds two states at the end.
  press(action(XP_VALUE_REMOVE, {{"state", "rpm_copy"}}));
  const auto again = calls_during([&] { states.show_states_again(); });
  EXPECT_EQ(std::count(again.begin(), again.end(), updated("engine_speed_rpm_1", "ON")),
            1);
  // Matches on the id alone, so neither a create nor an update of the removed state would slip
  // through.
  EXPECT_EQ(
      std::count_if(again.begin(), again.end(),
                    [](const Call& c) { return c.id == "brenlow.state.xp.selector"; }),
      0);
  // values.json holds what is defined, in order.
  const auto kept = simlink::read_values_file(dir.path);
  // An ASSERT, since the lines after it index into the vector.
  ASSERT_EQ(kept.values.size(), 2u);
  // The replaced state keeps its first place but carries the new format and on_at.
  EXPECT_EQ(kept.values[0].state, "engine_speed_rpm_1");
  EXPECT_EQ(kept.values[0].format, protocol::ValueFormat::kOnOff);
  EXPECT_EQ(kept.values[0].on_at, 2000);
  EXPECT_EQ(kept.values[1].dataref, "sim/other/engine_speed_rpm[1]");
  EXPECT_EQ(warnings(), std::vector<std::string>{});
}

// A refused action must make no Touch Portal call, not even a fresh list, and must leave
// values.json unwritten.
TEST_F(ValueActionsTest, EachRefusalIsOneWarningNamingTheFieldAndChangesNothing) {
  start_bridge();
  bridge_->show_values();
  const std::string v = "WARNING:brenlow:Ignoring brenlow.xp.value: brenlow.xp.value.";
  // Each warning is compared as a whole line. Among the less obvious cases, a space inside a
  // dataref is refused though spaces around it are trimmed, and a texts list may not name the same
  // number twice.
  const struct {
    json message;
    std::string warning;
  } cases[] = {
      {value_action("sim a", ""),
       v + R"(name is not a valid X-Plane dataref name: "sim a")"},
      {value_action("sim/a", "RPM"),
       v + R"(state is not 1 to 40 bytes of a-z 0-9 _: "RPM")"},
      {value_action("sim/a", "", "text"),
       v + R"(format is not number, ON/OFF or texts: "text")"},
      {value_action("sim/a", "", "number", "7"),
       v + "decimals is not a whole number from 0 to 6: 7"},
      {value_action("sim/a", "", "number", "1.5"),
       v + "decimals is not a whole number from 0 to 6: 1.5"},
      {value_action("sim/a", "", "number", "0", "inf"),
       v + R"(scale is not a finite number: "inf")"},
      {value_action("sim/a", "", "ON/OFF", "0", "1", "x"),
       v + R"(on_at is not a finite number: "x")"},
      {value_action("sim/a", "", "texts", "0", "1", "0.5", "0=OFF, 0=ON"),
       v + "texts is not a list of n=TEXT separated by commas (a whole number each, at "
           R"(most 32, texts of 1 to 32 bytes without , or =): "0=OFF, 0=ON")"},
      {action(XP_PICK_VALUE, {{"group", "(learned)"}, {"name", "(learned)"}}),
       "WARNING:brenlow:Ignoring brenlow.xp.pick.value: brenlow.xp.pick.value.name is "
       "not "
       R"-(a valid X-Plane dataref name: "(learned)")-"},
      {action(XP_VALUE_REMOVE, {{"state", "nothing_here"}}),
       "WARNING:brenlow:Ignoring brenlow.xp.value.remove: brenlow.xp.value.remove.state "
       R"(names no value state defined: "nothing_here")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.warning);
    // Warnings add up over the loop, so each case counts from here.
    const auto before = warnings().size();
    EXPECT_EQ(calls_during([&] { press(c.message); }), std::vector<Call>{});
    const auto now = warnings();
    // Guards back() below; a failure here ends the whole test, not just this case.
    ASSERT_EQ(now.size(), before + 1);
    EXPECT_EQ(now.back(), c.warning);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path / "values.json"));
  // The 129th.
  for (int i = 0; i < 128; ++i) {
    // Defined directly on the bridge, without an action. All 128 share one dataref, so the limit
    // counts states and not datarefs.
    simlink::ValueDef def;
    def.state = "s" + std::to_string(i);
    def.dataref = "sim/a";
    bridge_->define_value(def);
  }
  // A new name is needed to go beyond the limit, as a name already defined would be a replacement.
  EXPECT_EQ(calls_during([&] { press(value_action("sim/a", "one_more")); }),
            std::vector<Call>{});
  EXPECT_EQ(warnings().back(),
            v + "state one_more would be a value state beyond the 128 brenlow keeps");
  EXPECT_EQ(simlink::read_values_file(dir.path).values.size(), 128u);
}

TEST_F(ValueActionsTest, KeptStatesComeBackOwnTheirNameAndGoBlankWhileXplaneIsSilent) {
  // Written before the bridge starts. The entry leaves out decimals, scale, on_at and texts, and
  // is still accepted.
  dir.write("values.json",
            R"({"values": [{"state": "rpm", "name": "sim/rpm", "format": "number"}]})");
  // Short, so that the silence comes quickly; set before the bridge starts.
  config.peer_silence = 300ms;
  start_bridge();
  // Nothing said of values.json before the answer to info.
  for (const auto& line : logs.stderr_lines())
    EXPECT_EQ(line.find("values.json"), std::string::npos) << line;
  // The kept state is created blank: its definition is kept in the file, its last value is not.
  EXPECT_EQ(calls_during([&] { bridge_->show_values(); }),
            (std::vector<Call>{created("rpm"), listed("rpm")}));
  EXPECT_TRUE(logs.wait_for_line("INFO:brenlow:X-Plane value states read from " +
                                     (dir.path / "values.json").string() + ": 1",
                                 1s));
  // mapping.json's rpm is ignored (said once), its oil shown.
  EXPECT_EQ(calls_during([&] {
              // Sent twice, so that the count of one below shows the notice is not repeated.
              for (int i = 0; i < 2; ++i) {
                bridge_->handle_state_datagram(
                    R"({"type": "xp_value", "name": "rpm", "value": "999"})");
              }
              bridge_->handle_state_datagram(
                  R"({"type": "xp_value", "name": "oil", "value": "80"})");
              report("sim/rpm", 2400);
            }),
            (std::vector<Call>{{"createState", "brenlow.state.xp.oil", "80",
                                "X-Plane: oil", "X-Plane values"},
                               updated("rpm", "2400")}));
  auto lines = logs.stderr_lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "INFO:brenlow:Ignoring mapping.json's X-Plane value rpm: a value "
                       "state of that name is defined in Touch Portal"),
            1);
  // X-Plane goes silent: both show "" until reported again.
  EXPECT_TRUE(sink.wait_for(
      [](const std::vector<Call>& calls) {
        // Each must go blank exactly once, the defined state and the one from mapping.json alike.
        return std::count(calls.begin(), calls.end(), updated("rpm", "")) == 1 &&
               std::count(calls.begin(), calls.end(), updated("oil", "")) == 1;
      },
      5s));
  // 2400 is also what was shown before the silence. It is sent again because the blank has
  // replaced it, so the rule of not sending the same text twice does not hold it back.
  EXPECT_EQ(calls_during([&] { report("sim/rpm", 2400); }),
            (std::vector<Call>{updated("rpm", "2400")}));
}

// A broken file must not stop the bridge: it starts with an empty list, and the warning waits
// until the values are first shown.
TEST_F(ValueActionsTest, AFileItCannotReadIsSaidAfterInfoAndSetAside) {
  dir.write("values.json", "{not json");
  start_bridge();
  // Starting alone says nothing yet; the same check after show_values() finds the warning.
  EXPECT_EQ(warnings(), std::vector<std::string>{});
  EXPECT_EQ(calls_during([&] { bridge_->show_values(); }), std::vector<Call>{listed("")});
  EXPECT_EQ(warnings(),
            std::vector<std::string>{"WARNING:brenlow:Could not read " +
                                     (dir.path / "values.json").string() +
                                     ": it is not JSON; it is kept as " +
                                     (dir.path / "values.json.bad-1").string() +
                                     " and brenlow starts with no value states"});
  // Said once: the next info says nothing more.
  bridge_->show_values();
  EXPECT_EQ(warnings().size(), 1u);
}

}  // namespace
}  // namespace brenlow::host
