// Tests of the mapping: that it covers brenlow's names, the conversions, and
// the mapping file (its errors and the shipped example).

#include "xplane/core/mapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/action_dispatch.h"
#include "host/state_catalogue.h"
#include "host/touch_portal_states.h"
#include "simlink/state_translation.h"
#include "xplane/core/fake_sim.h"
#include "xplane/core/peer.h"

namespace brenlow::xplane {
namespace {

// The table covers exactly the command names brenlow sends and the
// components it shows, each with something to do or read.
TEST(Mapping, CoversBrenlowsNames) {
  // Both sides become sets, so a command sent by several actions counts once and the order of the
  // two tables plays no part.
  std::set<std::string_view> sent;
  for (const auto& a : host::action_map()) sent.insert(a.command);
  // Set equality fails in both directions: for a name that brenlow sends and the table lacks, and
  // for a name in the table that nothing sends.
  EXPECT_EQ(sent, std::set<std::string_view>(COMMAND_NAMES.begin(), COMMAND_NAMES.end()));
  // The number is pinned separately because two sets that lost the same name would still compare
  // equal. Adding or removing a command means changing it here too.
  EXPECT_EQ(sent.size(), 56u);

  // The same two-way comparison for components, but over state ids: the names in COMPONENT_NAMES
  // are turned into ids first, since the catalogue holds ids and not component names.
  std::set<std::string_view> shown;
  for (const auto& s : host::state_catalogue()) {
    // These two ids are taken out before the comparison because COMPONENT_NAMES has no entry that
    // feeds them. Left in, they would make `shown` larger than `fed`.
    if (s.id != "brenlow.state.running_status" &&
        s.id != "brenlow.state.version_status") {
      shown.insert(s.id);
    }
  }
  std::set<std::string_view> fed;
  for (auto name : COMPONENT_NAMES) {
    // ASSERT and not EXPECT: a name that find_component does not know ends the test here, before
    // an id is made from it.
    ASSERT_TRUE(simlink::find_component(name)) << name << " is no component of brenlow's";
    fed.insert(host::component_state_id(name));
  }
  EXPECT_EQ(fed, shown);
  EXPECT_EQ(fed.size(), 22u);

  // Rows are matched to names by position: commands[i] belongs to COMMAND_NAMES[i] and
  // components[i] to COMPONENT_NAMES[i]. Reordering a name list without its rows would attach rows
  // to the wrong names.
  const Mapping m = builtin_mapping();
  for (std::size_t i = 0; i < COMMAND_NAMES.size(); ++i) {
    EXPECT_FALSE(m.commands[i].empty()) << COMMAND_NAMES[i];
  }
  for (std::size_t i = 0; i < COMPONENT_NAMES.size(); ++i) {
    // Tested as an equivalence: a kRecord component must have no dataref to read, and a component
    // with another conversion must have at least one. A row that breaks either half fails.
    EXPECT_EQ(m.components[i].read.empty(),
              m.components[i].conversion == Conversion::kRecord)
        << COMPONENT_NAMES[i];
  }
}

// What each component reports for a value read, at the boundaries.
TEST(Mapping, Conversions) {
  const Mapping m = builtin_mapping();
  // The lambda returns a copy of the row, so the changes to `unswapped` and `view_type` below
  // leave `m` as it was. The name must be one from COMPONENT_NAMES, since the index is
  // dereferenced without a test.
  auto row = [&m](std::string_view name) { return m.components[*component_index(name)]; };
  ComponentRow unswapped = row("magnetos");
  unswapped.swap_left_right = false;
  ComponentRow view_type = row("sim_views");
  // With values listed here, a raw value in the list reports 1032 and another one 1026: 1018 gives
  // 1032, 1026 gives 1026. The unchanged row reads 0 and 1 instead, giving 1026 and 1032.
  view_type.external_values = {1017, 1018};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    ComponentRow row;
    double raw;
    bool holding;
    std::optional<double> reported;
  };
  // Neighbouring cases sit on either side of a limit: a switch at 0.999 is off and at 1 is on,
  // while the parking brake turns over at 0.5. `holding` makes the magnetos report 4 in place of
  // the 3 read, but leaves the fuel pump's 0 alone. Values that are not finite report nothing
  // instead of a number.
  const std::vector<Case> cases = {
      {"switch off", row("beacon_lights"), 0, false, 0},
      {"switch just below on", row("beacon_lights"), 0.999, false, 0},
      {"switch on", row("beacon_lights"), 1, false, 1},
      {"fuel pump auto shows on", row("fuel_pump"), 2, false, 1},
      {"negative switch", row("avionics"), -1, false, 0},
      {"parking brake below half", row("parking_brake"), 0.49, false, 0},
      {"parking brake at half", row("parking_brake"), 0.5, false, 1},
      {"magnetos off", row("magnetos"), 0, false, 0},
      {"X-Plane's left is brenlow's 2", row("magnetos"), 1, false, 2},
      {"X-Plane's right is brenlow's 1", row("magnetos"), 2, false, 1},
      {"magnetos both", row("magnetos"), 3, false, 3},
      {"magnetos start", row("magnetos"), 4, false, 4},
      {"magnetos unknown passes", row("magnetos"), 7, false, 7},
      {"starter held shows start", row("magnetos"), 3, true, 4},
      {"held start on a switch changes nothing", row("fuel_pump"), 0, true, 0},
      {"swap turned off", unswapped, 1, false, 1},
      {"swap turned off, right", unswapped, 2, false, 2},
      {"flap up", row("flap"), 0, false, 0},
      {"flap third rounds to 2 decimals", row("flap"), 0.333, false, 0.33},
      {"flap two thirds rounds up", row("flap"), 0.667, false, 0.67},
      {"flap float noise", row("flap"), static_cast<double>(0.5f + 1e-7f), false, 0.5},
      {"flap tiny negative is 0", row("flap"), -0.001, false, 0},
      {"flap full", row("flap"), 1, false, 1},
      {"cockpit view", row("sim_views"), 0, false, 1026},
      {"outside view", row("sim_views"), 1, false, 1032},
      {"view type inside", view_type, 1026, false, 1026},
      {"view type outside", view_type, 1018, false, 1032},
      {"record on", row("sim_map_visible"), 1, false, 1},
      {"not a number", row("flap"), nan, false, std::nullopt},
      {"infinite", row("beacon_lights"), std::numeric_limits<double>::infinity(), false,
       std::nullopt},
  };
  for (const auto& c : cases) {
    auto reported = convert(c.row, c.raw, c.holding);
    // Compared exactly, without a tolerance, so the flap's rounding has to end on the double
    // nearest to 0.33 or 0.67 and not merely close to it.
    EXPECT_EQ(reported, c.reported) << c.what;
    if (reported) {
      // -0.0 == 0.0 is true, so the comparison above cannot tell them apart. A flap at -0.001
      // rounds to zero from below and could keep its minus sign, which would then show up in the
      // number sent.
      EXPECT_FALSE(std::signbit(*reported)) << c.what;
    }
  }
}

/// A peer over stock X-Plane with a mapping file; the fuel pump reads 1 and
/// the key LEFT.
struct MappedPeer {
  // The callback given to `peer` captures `this`, so a MappedPeer has to stay where it was built:
  // a copied or moved one would still append to the first object's `sent`. Build it in place, as
  // the tests do.
  explicit MappedPeer(std::string_view text, FakeSim fake = FakeSim::stock())
      : sim(std::move(fake)),
        peer(sim, [this](std::string_view d) { sent.emplace_back(d); }) {
    // Set before the first tick so that the reports differ from zero. The key at 1 also shows
    // whether the swap is in force: with it the magnetos report 2, without it 1.
    sim.value("sim/cockpit2/engine/actuators/fuel_pump_on[0]") = 1;
    sim.value("sim/cockpit2/engine/actuators/ignition_key[0]") = 1;
    // The order matters: load_mapping logs the faults in the text, resolve looks the names up in
    // the sim and logs those it lacks, and tick sends the values. Expected log lists in the tests
    // rely on text faults coming before lookup faults.
    peer.load_mapping(text);
    peer.resolve();
    peer.tick();
  }
  // Looks through everything sent since `sent` was last cleared, so a true result may come from an
  // earlier tick. A test about one particular tick has to clear `sent` first.
  bool sent_update(std::string_view component, std::string_view state) const {
    // The whole datagram is compared, spaces included, and the state stands unquoted as a number.
    // A change in how the peer formats its JSON would make this return false, not just a change in
    // the value.
    const std::string d = R"({"type": "state_update", "component": ")" +
                          std::string(component) + R"(", "state": )" +
                          std::string(state) + "}";
    return std::find(sent.begin(), sent.end(), d) != sent.end();
  }
  std::vector<std::string> calls_for(std::string_view command) {
    // Cleared first so that the result holds the calls of this one command and none from earlier
    // ones or from the constructor.
    sim.calls.clear();
    peer.handle_datagram(R"({"command": ")" + std::string(command) + R"("})");
    // Ends a held command at once, so a hold shows both its halves: magnetos_start gives "begin
    // ..." and then "end ...", or a first write and its release write. Without this, the hold
    // would carry over into the next command.
    peer.release();
    return sim.calls;
  }

  // The order of the members matters: `peer` uses `sim` and its callback writes to `sent`, so both
  // are declared before it. They are then built before `peer` and destroyed after it.
  FakeSim sim;
  std::vector<std::string> sent;
  Peer peer;
};

// Each fault of a mapping file: the log lines (a line ending in '*' is a
// prefix), and the built-in rows still in force.
// What Log.txt says once a resolve leaves one problem of the file in all.
constexpr const char* ONE_IN_ALL = "mapping: 1 problem in all (above)";

// Each case runs on a stock sim, then checks the log and that the built-in fuel pump and magneto
// rows still act and report.
TEST(MappingFile, ErrorsLeaveTheBuiltInRows) {
  // `text` is the complete mapping file and `logs` the full list of lines in order; an extra line
  // fails the case just as a missing one does.
  struct Case {
    std::string text;
    std::vector<std::string> logs;
  };
  // The ending for a known name whose row is faulty. An unknown name or key outside a row ends in
  // "; ignored" instead, as there is no built-in row to keep.
  const std::string bad = "; the built-in row stays";
  // The column of a JSON error is counted from 1 and points just past a text that breaks off:
  // `{"commands": ` has 13 characters, so column 14, and an empty text gives column 1. One bad
  // alternative discards its whole row: with alternative 2 at fault, nothing is logged about
  // "acme/pump_on" from alternative 1, which the stock sim lacks. The "in all" line appears in the
  // cases where resolve finds a name missing.
  const std::vector<Case> cases = {
      {R"({"commands": )", {"mapping: not valid JSON at line 1, column 14: *"}},
      {"", {"mapping: not valid JSON at line 1, column 1: *"}},
      {R"([1])",
       {"mapping: the file must hold one JSON object; the built-in table is used"}},
      {R"({"command": {}})",
       {R"(mapping: unknown key "command" (expected "commands", "components", "states" and "aircraft"); ignored)"}},
      {R"({"commands": []})", {R"(mapping: "commands" must be an object; ignored)"}},
      {R"({"commands": {"fuel_pump_onn": {"once": "x"}}})",
       {R"(mapping: unknown command name "fuel_pump_onn" (did you mean "fuel_pump_on"?); ignored)"}},
      {R"({"components": {"fuel_pumps": {}}})",
       {R"(mapping: unknown component "fuel_pumps" (did you mean "fuel_pump"?); ignored)"}},
      {R"({"commands": {"fuel_pump_on": "acme/pump_on"}})",
       {"mapping: fuel_pump_on: must be a list of alternatives" + bad}},
      {R"({"commands": {"fuel_pump_on": []}})",
       {"mapping: fuel_pump_on: the list of alternatives is empty" + bad}},
      {R"({"commands": {"fuel_pump_on": [{"once": "acme/pump_on"}, {"once": 5}]}})",
       {R"(mapping: fuel_pump_on: alternative 2: "once" must name a command)" + bad}},
      {R"({"commands": {"fuel_pump_on": [{"once": "a", "write": "b", "value": 1}]}})",
       {"mapping: fuel_pump_on: alternative 1: an alternative has more than one action" +
        bad}},
      {R"({"commands": {"fuel_pump_on": [{"onse": "a"}]}})",
       {R"(mapping: fuel_pump_on: alternative 1: unknown key "onse")" + bad}},
      {R"({"commands": {"fuel_pump_on": [{"_note": "a"}]}})",
       {"mapping: fuel_pump_on: alternative 1: an alternative needs one of once, write, "
        "toggle, record, nothing, hold, hold_write" +
        bad}},
      {R"({"commands": {"fuel_pump_on": [{"write": "acme/pump[", "value": 1}]}})",
       {R"(mapping: fuel_pump_on: alternative 1: not a dataref name: "acme/pump[")" +
        bad}},
      {R"({"commands": {"fuel_pump_on": [{"write": "acme/pump[-1]", "value": 1}]}})",
       {R"(mapping: fuel_pump_on: alternative 1: not a dataref name: "acme/pump[-1]")" +
        bad}},
      // The index as the protocol writes it: no leading zeros.
      {R"({"commands": {"fuel_pump_on": [{"write": "acme/pump[01]", "value": 1}]}})",
       {R"(mapping: fuel_pump_on: alternative 1: not a dataref name: "acme/pump[01]")" +
        bad}},
      {R"({"commands": {"fuel_pump_on": [{"write": "acme/pump", "value": "1"}]}})",
       {R"(mapping: fuel_pump_on: alternative 1: "value" must be a number)" + bad}},
      {R"({"commands": {"fuel_pump_on": [{"once": "acme/pump", "value": 1}]}})",
       {R"(mapping: fuel_pump_on: alternative 1: "value" belongs to write, toggle or hold_write)" +
        bad}},
      {R"({"commands": {"fuel_pump_on": [{"hold": "acme/pump"}]}})",
       {"mapping: fuel_pump_on: alternative 1: hold is for magnetos_start only" + bad}},
      {R"({"commands": {"fuel_pump_on": [{"toggle": "acme/pump", "value": 1}]}})",
       {R"(mapping: fuel_pump_on: alternative 1: toggle needs "unless": a dataref or "record")" +
        bad}},
      {R"({"commands": {"fuel_pump_on": [{"toggle": "acme/t", "unless": "record", "value": 1}]}})",
       {"mapping: fuel_pump_on: alternative 1: this command has no record of its own" +
        bad}},
      {R"({"commands": {"fuel_pump_on": [{"record": true}]}})",
       {"mapping: fuel_pump_on: alternative 1: this command has no record of its own" +
        bad}},
      {R"({"commands": {"fuel_pump_on": [{"nothing": 1}]}})",
       {R"(mapping: fuel_pump_on: alternative 1: "nothing" must be true)" + bad}},
      {R"({"commands": {"magnetos_start": [{"hold_write": "acme/key", "value": 4, "release_value": "3"}]}})",
       {R"(mapping: magnetos_start: alternative 1: "release_value" must be a number)" +
        bad}},
      {R"({"components": {"magnetos": {"swap_left_right": "no"}}})",
       {R"(mapping: magnetos: "swap_left_right" must be true or false)" + bad}},
      {R"({"components": {"fuel_pump": {"swap_left_right": false}}})",
       {R"(mapping: fuel_pump: "swap_left_right" is for magnetos)" + bad}},
      {R"({"components": {"fuel_pump": {"read": []}}})",
       {R"(mapping: fuel_pump: "read" must be a dataref name or a list of them)" + bad}},
      {R"({"components": {"fuel_pump": {"read": [3]}}})",
       {R"(mapping: fuel_pump: "read" must list dataref names)" + bad}},
      {R"({"components": {"fuel_pump": {"raed": "acme/pump"}}})",
       {R"(mapping: fuel_pump: unknown key "raed" for fuel_pump)" + bad}},
      {R"({"components": {"fuel_pump": []}})",
       {"mapping: fuel_pump: must be an object" + bad}},
      // Valid rows naming what this X-Plane does not have: found out at resolve.
      {R"({"commands": {"fuel_pump_on": [{"once": "acme/pump_on"}, {"write": "acme/pump[0]", "value": 1}]}})",
       {R"(mapping: fuel_pump_on: not in this X-Plane: command "acme/pump_on", dataref "acme/pump[0]"; the built-in row is used)",
        ONE_IN_ALL}},
      {R"({"components": {"fuel_pump": {"read": "acme/pump[0]"}}})",
       {R"(mapping: fuel_pump: not in this X-Plane: dataref "acme/pump[0]"; the built-in row is used)",
        ONE_IN_ALL}},
      {R"({"components": {"magnetos": {"read": "acme/key", "swap_left_right": false}}})",
       {R"(mapping: magnetos: not in this X-Plane: dataref "acme/key"; the built-in row is used)",
        ONE_IN_ALL}},
      {R"({"commands": {"magnetos_start": {"hold": "acme/starter"}}})",
       {R"(mapping: magnetos_start: not in this X-Plane: command "acme/starter"; the built-in row is used)",
        ONE_IN_ALL}},
      // A key twice in one object: the last one counts, and it is said.
      {R"({"commands": {"fuel_pump_on": {"once": "acme/pump_on"}}, "commands": {}})",
       {R"(mapping: the key "commands" appears twice in one object; the last one is used)"}},
      {R"({"commands": {"fuel_pump_on": {"once": "acme/pump_on"}, "fuel_pump_on": 1}})",
       {R"(mapping: the key "fuel_pump_on" appears twice in one object; the last one is used)",
        "mapping: fuel_pump_on: must be a list of alternatives" + bad}},
      // At most 8 alternatives are looked up.
      {R"({"components": {"fuel_pump": {"read": ["a/1", "a/2", "a/3", "a/4", "a/5", "a/6", "a/7", "a/8", "a/9"]}}})",
       {"mapping: fuel_pump: more than 8 alternatives; the first 8 are used",
        R"(mapping: fuel_pump: not in this X-Plane: dataref "a/1", dataref "a/2", dataref "a/3", dataref "a/4", dataref "a/5", dataref "a/6", dataref "a/7", dataref "a/8"; the built-in row is used)",
        "mapping: 2 problems in all (above)"}},
      // One line per problem (rows in the order of their names).
      {R"({"commands": {"x": 1, "fuel_pump_on": 2}, "components": {"y": {}}})",
       {"mapping: fuel_pump_on: must be a list of alternatives" + bad,
        R"(mapping: unknown command name "x"; ignored)",
        R"(mapping: unknown component "y"; ignored)"}},
  };
  for (const auto& c : cases) {
    MappedPeer p(c.text);
    // Has to be an ASSERT: the loop below indexes the log by the expected lines and would run past
    // its end if there were fewer of them.
    ASSERT_EQ(p.sim.logs.size(), c.logs.size()) << c.text;
    for (std::size_t i = 0; i < c.logs.size(); ++i) {
      const std::string& want = c.logs[i];
      // A trailing '*' is used for JSON syntax errors: the position is checked, but the parser's
      // own description after it is left free.
      if (want.ends_with('*')) {
        EXPECT_TRUE(p.sim.logs[i].starts_with(want.substr(0, want.size() - 1)))
            << c.text << "\n  logged: " << p.sim.logs[i];
      } else {
        EXPECT_EQ(p.sim.logs[i], want) << c.text;
      }
    }
    // Checks what the command does, not just what the log claims: the built-in row must be the one
    // that runs.
    EXPECT_EQ(p.calls_for("fuel_pump_on"),
              (std::vector<std::string>{"once sim/fuel/fuel_pump_1_on"}))
        << c.text;
    // The pair also proves that the start is a real hold: begun by the command and ended by the
    // release in calls_for.
    EXPECT_EQ(p.calls_for("magnetos_start"),
              (std::vector<std::string>{"begin sim/starters/engage_starter_1",
                                        "end sim/starters/engage_starter_1"}))
        << c.text;
    // Sent by the tick in the constructor. calls_for clears the sim's calls but not `sent`, so the
    // report is still there after the commands above.
    EXPECT_TRUE(p.sent_update("fuel_pump", "1")) << c.text;
    // The key reads 1 and the built-in swap makes it 2. The case that sets swap_left_right to
    // false with a missing dataref must give 2 as well: when a row falls back, its other settings
    // go with it.
    EXPECT_TRUE(p.sent_update("magnetos", "2")) << c.text;
  }
}

std::string example_file() {
  // If the file cannot be opened, the function returns an empty string and no error. The mapping
  // then fails to load as JSON and the tests using it fail on their expected rows, so check the
  // path first.
  std::ifstream in(BRENLOW_XPLANE_EXAMPLE_MAPPING);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Stock X-Plane with the datarefs that the example's states read.
FakeSim stock_with_state_datarefs() {
  FakeSim sim = FakeSim::stock();
  sim.add_dataref("sim/cockpit2/engine/indicators/engine_speed_rpm", true);
  sim.add_dataref("sim/cockpit2/engine/indicators/oil_temperature_deg_C", true);
  sim.add_dataref("sim/cockpit2/annunciators/low_voltage", false);
  // At 1 this selector reads as LEFT, while the aircraft's own one is set to 4 and reads as BOTH.
  // The text reported therefore tells which of the two datarefs was used.
  sim.add_dataref("sim/cockpit2/fuel/fuel_tank_selector", false, 1);
  return sim;
}

// Unlike a component's state, the value is a quoted text, even when it looks like a number.
// Nothing is escaped here, so pass names and texts without quotes or backslashes.
std::string value_report(std::string_view name, std::string_view text) {
  return R"({"type": "xp_value", "name": ")" + std::string(name) + R"(", "value": ")" +
         std::string(text) + R"("})";
}

// The shipped example is valid, and its rows act on the aircraft it names
// when it has their names and fall back to X-Plane's own when it has not.
TEST(MappingFile, ExampleApplies) {
  FakeSim acme = stock_with_state_datarefs();
  // Set to 4 against the stock selector's 1, so that a fallback to X-Plane's own dataref would be
  // visible as LEFT.
  acme.add_dataref("acme/fuel/selector", false, 4);
  for (const char* c :
       {"acme/electrical/fuel_pump_switch_up", "acme/electrical/fuel_pump_switch_down",
        "acme/electrical/fuel_pump_switch_toggle"}) {
    acme.add_command(c);
  }
  // At 1 the switch already counts as on, which is the condition for fuel_pump_toggle to make no
  // call further down. At 0 that check would no longer hold.
  acme.add_dataref("acme/electrical/fuel_pump_switch", false, 1);
  MappedPeer custom(example_file(), std::move(acme));
  // The constructor has already resolved once without an aircraft. Its lines are dropped so that
  // the comparison below sees just what choosing the aircraft logs.
  custom.sim.logs.clear();
  // The mapping is not loaded again: resolve can be repeated with another aircraft on the file
  // already loaded. A tick has to follow before values from the new rows are sent.
  custom.peer.resolve("Acme_Single.acf", "ACME");
  custom.peer.tick();
  // A single line in the log also means that the rows in force found their names, because a row
  // that did not would add a line of its own.
  EXPECT_EQ(
      custom.sim.logs,
      (std::vector<std::string>{
          R"(aircraft "Acme_Single.acf" (ICAO "ACME"): profile "Acme_Single.acf")"}));
  EXPECT_EQ(custom.calls_for("fuel_pump_on"),
            (std::vector<std::string>{"once acme/electrical/fuel_pump_switch_up"}));
  EXPECT_EQ(custom.calls_for("fuel_pump_toggle"), (std::vector<std::string>{}))
      << "the switch is already on";
  // A hold_write makes two writes, the value when the command comes and the release value when it
  // ends: 4 and then 3. The second one comes from the release in calls_for.
  EXPECT_EQ(custom.calls_for("magnetos_start"),
            (std::vector<std::string>{
                "write sim/cockpit2/engine/actuators/ignition_key[0] = 4",
                "write sim/cockpit2/engine/actuators/ignition_key[0] = 3"}));
  // `sent` still holds what the constructor's tick sent before an aircraft was chosen, so these
  // lines prove that a report was made, not that no other value was sent earlier.
  EXPECT_TRUE(custom.sent_update("magnetos", "1")) << "the swap is off";
  EXPECT_TRUE(custom.sent_update("fuel_pump", "1"));
  const auto sent = [](const MappedPeer& p, const std::string& datagram) {
    return std::find(p.sent.begin(), p.sent.end(), datagram) != p.sent.end();
  };
  EXPECT_TRUE(sent(custom, value_report("fuel_selector", "BOTH")))
      << "the aircraft's own";
  EXPECT_TRUE(sent(custom, value_report("rpm", "0")));
  EXPECT_TRUE(sent(custom, value_report("oil_temp", "0.0")));
  EXPECT_TRUE(sent(custom, value_report("low_voltage", "OFF")));
  EXPECT_TRUE(sent(custom, value_report("fuel_pump_2", "OFF")));

  // The twin's profile, by its ICAO code.
  custom.sent.clear();
  // The log is emptied for the same reason as `sent`: the check below that BOTH is absent would
  // otherwise find the single's report from the first half of the test.
  custom.sim.logs.clear();
  // Just the element [1] is changed, so rpm_right and rpm_left must differ. Both reading the same
  // element would give two equal values.
  custom.sim.value("sim/cockpit2/engine/indicators/engine_speed_rpm[1]") = 2400;
  // No profile has this file name, so the code decides, and "acm2" matches "icao:ACM2" although
  // the case differs.
  custom.peer.resolve("Acme Twin.acf", "acm2");
  custom.peer.tick();
  EXPECT_EQ(custom.sim.logs,
            (std::vector<std::string>{
                R"(aircraft "Acme Twin.acf" (ICAO "acm2"): profile "icao:ACM2")"}));
  EXPECT_TRUE(sent(custom, value_report("rpm_right", "2400")));
  EXPECT_TRUE(sent(custom, value_report("rpm_left", "0")));
  EXPECT_FALSE(sent(custom, value_report("fuel_selector", "BOTH")))
      << "the single's only";

  // The single's rows on a stock aircraft of the same file name.
  MappedPeer stock(example_file(), stock_with_state_datarefs());
  stock.sim.logs.clear();
  // The file name matches although its case differs, and the empty code plays no part. The profile
  // is chosen by name alone, whether or not the sim has the aircraft's datarefs and commands.
  stock.peer.resolve("acme_single.ACF", "");
  stock.peer.tick();
  // No problem is logged although the acme names are missing: a row counts as resolved when one of
  // its alternatives is found, and the stock names serve as that alternative.
  EXPECT_EQ(stock.sim.logs,
            (std::vector<std::string>{
                R"(aircraft "acme_single.ACF" (ICAO ""): profile "Acme_Single.acf")"}));
  EXPECT_TRUE(sent(stock, value_report("fuel_selector", "LEFT"))) << "X-Plane's own";
  EXPECT_EQ(stock.calls_for("fuel_pump_on"),
            (std::vector<std::string>{"once sim/fuel/fuel_pump_1_on"}));
  EXPECT_EQ(stock.calls_for("fuel_pump_toggle"),
            (std::vector<std::string>{"once sim/fuel/fuel_pump_1_tog"}));
}

// The "states" section: good rows are reported once resolved, each bad row is
// one log line and the others still apply.
TEST(MappingFile, StatesSection) {
  struct Case {
    std::string states;
    std::vector<std::string> logs;
    std::vector<std::string> values;  // "<name>=<text>", in the order of names
  };
  // Exactly the longest name allowed. The case that appends one more "z" has 41 bytes and must be
  // refused.
  const std::string name40(40, 'z');
  std::string many = "{";
  // Makes 65 states, s00 to s64, one over the limit. The zero in front keeps the order of names
  // equal to the order of numbers, so the one cut off is s64; as "s7", a name would sort after
  // "s64" and be cut too.
  for (int i = 0; i < 65; ++i) {
    many += std::string(i > 0 ? ", " : "") + "\"s" + (i < 10 ? "0" : "") +
            std::to_string(i) + R"(": {"read": "acme/sel"})";
  }
  many += "}";
  std::vector<std::string> many_values;
  // Stops at s63: the states within the limit must still be reported, each as 1, the value of
  // acme/sel.
  for (int i = 0; i < 64; ++i)
    many_values.push_back("s" + std::string(i < 10 ? "0" : "") + std::to_string(i) +
                          "=1");
  // acme/rpm is 2450.2 and acme/sel is 1. Scaling comes before rounding and before the comparison
  // with on_at: 2450.2 * 0.001 with one decimal is 2.5, 1 * 0.5 is below 1 and gives OFF, and
  // 2450.2 * 0.0004 = 0.98 rounds to 1 and finds "ONE". Keys that begin with "_" are accepted as
  // notes, in the section, in a state and among its texts.
  const std::vector<Case> cases = {
      {R"({"rpm": {"read": "acme/rpm"}})", {}, {"rpm=2450"}},
      {R"({"rpm": {"read": ["acme/none", "acme/rpm"], "decimals": 2}})",
       {},
       {"rpm=2450.20"}},
      {R"({"sel": {"read": "acme/sel", "text": {"0": "OFF", "1": "BOTH ⚡", "_c": 1}}})",
       {},
       {"sel=BOTH ⚡"}},
      {R"({"on": {"read": "acme/sel", "on_at": 1, "_note": "x"}, "_c": 1})",
       {},
       {"on=ON"}},
      {"{\"" + name40 + R"(": {"read": "acme/rpm", "decimals": 6}})",
       {},
       {name40 + "=2450.200000"}},
      // The value is scaled before any format.
      {R"({"rpm": {"read": "acme/rpm", "scale": 0.001, "decimals": 1}})",
       {},
       {"rpm=2.5"}},
      {R"({"rpm": {"read": "acme/rpm", "scale": -1}})", {}, {"rpm=-2450"}},
      {R"({"on": {"read": "acme/sel", "scale": 0.5, "on_at": 1}})", {}, {"on=OFF"}},
      {R"({"sel": {"scale": 0.0004, "read": "acme/rpm", "text": {"1": "ONE"}}})",
       {},
       {"sel=ONE"}},
      {R"({"a": {"read": "acme/rpm", "scale": "2"}})",
       {R"(mapping: state a: "scale" must be a number (1 keeps the value as it is); ignored)"},
       {}},
      {R"({"a": {"read": "acme/rpm", "scale": null}})",
       {R"(mapping: state a: "scale" must be a number (1 keeps the value as it is); ignored)"},
       {}},
      {R"({"rpm": {"read": "acme/none"}})",
       {R"(mapping: state rpm: not in this X-Plane: dataref "acme/none"; not reported)",
        "mapping: 1 problem in all (above)"},
       {}},
      {R"({"RPM": {"read": "acme/rpm"}, "rpm": {"read": "acme/rpm"}})",
       {R"(mapping: state name "RPM" must be 1 to 40 bytes of a-z 0-9 _; ignored)"},
       {"rpm=2450"}},
      {"{\"" + name40 + R"(z": {"read": "acme/rpm"}})",
       {"mapping: state name \"" + name40 +
        "z\" must be 1 to 40 bytes of a-z 0-9 _; ignored"},
       {}},
      {R"({"": {"read": "acme/rpm"}})",
       {R"(mapping: state name "" must be 1 to 40 bytes of a-z 0-9 _; ignored)"},
       {}},
      {R"({"a": 1, "rpm": {"read": "acme/rpm"}})",
       {"mapping: state a: must be an object; ignored"},
       {"rpm=2450"}},
      {R"({"a": {"decimals": 1}})", {R"(mapping: state a: needs "read"; ignored)"}, {}},
      {R"({"a": {"read": []}})",
       {R"(mapping: state a: "read" must be a dataref name or a list of them; ignored)"},
       {}},
      {R"({"a": {"read": ["acme/rpm", 3]}})",
       {R"(mapping: state a: "read" must list dataref names; ignored)"},
       {}},
      {R"({"a": {"read": "acme/rpm[4096]"}})",
       {R"(mapping: state a: not a dataref name: "acme/rpm[4096]"; ignored)"},
       {}},
      {R"({"a": {"read": "acme/rpm", "decimals": 7}})",
       {R"(mapping: state a: "decimals" must be a whole number from 0 to 6; ignored)"},
       {}},
      {R"({"a": {"read": "acme/rpm", "decimals": 1.5}})",
       {R"(mapping: state a: "decimals" must be a whole number from 0 to 6; ignored)"},
       {}},
      {R"({"a": {"read": "acme/rpm", "decimals": -1}})",
       {R"(mapping: state a: "decimals" must be a whole number from 0 to 6; ignored)"},
       {}},
      {R"({"a": {"read": "acme/rpm", "on_at": "1"}})",
       {R"(mapping: state a: "on_at" must be a number; ignored)"},
       {}},
      {R"({"a": {"read": "acme/rpm", "text": {}}})",
       {R"(mapping: state a: "text" must map whole numbers to texts; ignored)"},
       {}},
      {R"({"a": {"read": "acme/rpm", "text": ["OFF"]}})",
       {R"(mapping: state a: "text" must map whole numbers to texts; ignored)"},
       {}},
      {R"({"a": {"read": "acme/rpm", "text": {"1.5": "x"}}})",
       {R"(mapping: state a: "text": "1.5" is not a whole number; ignored)"},
       {}},
      {R"({"a": {"read": "acme/rpm", "text": {"1": 2}}})",
       {R"(mapping: state a: "text": the text of 1 must be text of at most 128 bytes; ignored)"},
       {}},
      {R"({"a": {"read": "acme/rpm", "text": {"1": ")" + std::string(129, 'x') + "\"}}}",
       {R"(mapping: state a: "text": the text of 1 must be text of at most 128 bytes; ignored)"},
       {}},
      {R"({"a": {"read": "acme/rpm", "decimals": 1, "on_at": 1}})",
       {R"(mapping: state a: give one of "decimals", "on_at" and "text"; ignored)"},
       {}},
      {R"({"a": {"reed": "acme/rpm"}})",
       {R"(mapping: state a: unknown key "reed"; ignored)"},
       {}},
      {"[]", {R"(mapping: "states" must be an object; ignored)"}, {}},
      {many,
       {R"(mapping: more than 64 states; "s64" and the ones after it are ignored)"},
       many_values},
  };
  for (const auto& c : cases) {
    FakeSim sim = FakeSim::stock();
    // The fraction .2 makes the number of decimals visible: 2450 with none, 2450.20 with two.
    sim.add_typed_dataref("acme/rpm", Sim::kTypeFloat, 1, 2450.2);
    sim.add_typed_dataref("acme/sel", Sim::kTypeInt, 1, 1);
    MappedPeer p(R"({"states": )" + c.states + "}", std::move(sim));
    // The text of the case is cut to 200 characters in the message, since the case with 65 states
    // would otherwise fill the output.
    EXPECT_EQ(p.sim.logs, c.logs) << c.states.substr(0, 200);
    std::vector<std::string> values;
    const std::string head = R"({"type": "xp_value", "name": ")";
    for (const auto& d : p.sent) {
      // Component updates come through the same callback and are skipped here, leaving the reports
      // of states.
      if (!d.starts_with(head)) continue;
      const auto middle = d.find(R"(", "value": ")");
      // Turns `"name": "rpm", "value": "2450"` into "rpm=2450". The separator searched for is 13
      // characters long, and the last 2 are the closing quote and brace. Changing the datagram's
      // form means changing these numbers.
      values.push_back(d.substr(head.size(), middle - head.size()) + "=" +
                       d.substr(middle + 13, d.size() - middle - 13 - 2));
    }
    // Not sorted before comparing, so this also requires that the states are sent in the order of
    // their names.
    EXPECT_EQ(values, c.values) << c.states.substr(0, 200);
    // A fault in a state must not disturb the components, so the fuel pump's report is checked in
    // the faulty cases too.
    EXPECT_TRUE(p.sent_update("fuel_pump", "1")) << c.states.substr(0, 200);
  }

  // A file loaded again (a reload) replaces the earlier one whole: a state
  // it no longer has is no longer reported.
  FakeSim sim = FakeSim::stock();
  sim.add_typed_dataref("acme/rpm", Sim::kTypeFloat, 1, 2450.2);
  MappedPeer p(R"({"states": {"a": {"read": "acme/rpm"}, "b": {"read": "acme/rpm"}}})",
               std::move(sim));
  // Emptied before the reload so that the count at the end covers one tick.
  p.sent.clear();
  p.peer.load_mapping(R"({"states": {"b": {"read": "acme/rpm", "on_at": 1}}})");
  p.peer.resolve();
  p.peer.tick();
  // The last datagram is b in its new format: the states follow the components, and the ON shows
  // that b's row was replaced too, since its old one would have sent 2450.
  EXPECT_EQ(
      std::vector<std::string>(p.sent.end() - 1, p.sent.end()),
      (std::vector<std::string>{R"({"type": "xp_value", "name": "b", "value": "ON"})"}));
  // 22 + 1 = 23. The components are sent again after a resolve although their values did not
  // change, and there is no room left for a report of "a".
  EXPECT_EQ(p.sent.size(), 23u) << "22 components and b";
}

// A reload: the new file in place of the old one from the next resolve; a
// file that is no JSON object leaves the last good one in force, one
// problem; a file gone puts the built-in table back, no problem.
TEST(MappingFile, ReloadKeepsTheLastGoodFile) {
  FakeSim sim = FakeSim::stock();
  // The command exists in this sim, so the first file's row resolves and can be told apart from
  // the built-in one, which calls sim/fuel/fuel_pump_1_on.
  sim.add_command("acme/pump_on");
  MappedPeer p(R"({"commands": {"fuel_pump_on": {"once": "acme/pump_on"}}})",
               std::move(sim));
  // The steps below compare against this starting point. If the first file were not in force, "the
  // last good one stays" could not be shown, so the test stops here.
  ASSERT_EQ(p.calls_for("fuel_pump_on"), std::vector<std::string>{"once acme/pump_on"});
  // The steps run on one peer in the order listed, and each starts from what the one before left.
  // Moving or inserting a step can change the expected log and row of those after it.
  struct Step {
    std::string text;  // empty: the file is gone
    std::string log;   // a line ending in '*' is a prefix
    std::string pump_on;
    int problems;
  };
  // A text that is not a JSON object keeps the old mapping, but an object with bad rows replaces
  // it: after "acme/nothing" the built-in command runs, not the earlier acme/pump_on. With two bad
  // rows the first line logged is fuel_pump_off's, because rows are taken in the order of their
  // names.
  const std::vector<Step> steps = {
      {"{ \"commands\": ", "mapping: not valid JSON at line 1, column 15: *",
       "once acme/pump_on", 1},
      {"[]", "mapping: the file must hold one JSON object; the last good mapping stays",
       "once acme/pump_on", 1},
      {"[1", "mapping: not valid JSON at line 1, column 3: *", "once acme/pump_on", 1},
      // Log.txt's last count of problems was 1: the count now.
      {"", "mapping: no problems now", "once sim/fuel/fuel_pump_1_on", 0},
      {R"({"commands": {"fuel_pump_on": {"once": "acme/nothing"}}})",
       R"(mapping: fuel_pump_on: not in this X-Plane: command "acme/nothing"; the built-in row is used)",
       "once sim/fuel/fuel_pump_1_on", 1},
      {R"({"commands": {"fuel_pump_on": 1, "fuel_pump_off": 2}})",
       "mapping: fuel_pump_off: must be a list of alternatives; the built-in row stays",
       "once sim/fuel/fuel_pump_1_on", 2},
      {"{}", "", "once sim/fuel/fuel_pump_1_on", 0},
      {R"({"commands": {"fuel_pump_on": {"once": "acme/pump_on"}}})", "",
       "once acme/pump_on", 0},
  };
  for (const Step& step : steps) {
    p.sim.logs.clear();
    // An absent file and an empty one are different things: load_mapping with an empty text
    // reports invalid JSON at column 1, whereas forget_mapping drops the loaded mapping without a
    // fault.
    if (step.text.empty()) {
      p.peer.forget_mapping();
    } else {
      p.peer.load_mapping(step.text);
    }
    // Loading or forgetting takes effect with this call; the commands below would otherwise still
    // use the rows resolved before.
    p.peer.resolve();
    if (step.log.empty()) {
      EXPECT_EQ(p.sim.logs, std::vector<std::string>{}) << step.text;
    } else {
      // The lines below read logs[0], so an empty log has to stop the test here.
      ASSERT_FALSE(p.sim.logs.empty()) << step.text;
      const std::string& want = step.log;
      // Just the first line is compared, since a count of the problems or a second row's fault may
      // follow it.
      EXPECT_TRUE(want.ends_with('*')
                      ? p.sim.logs[0].starts_with(want.substr(0, want.size() - 1))
                      : p.sim.logs[0] == want)
          << step.text << "\n  logged: " << p.sim.logs[0];
    }
    EXPECT_EQ(p.calls_for("fuel_pump_on"), std::vector<std::string>{step.pump_on})
        << step.text;
    // The count covers both kinds of problem: faults in the text, such as the two bad rows, and
    // names that resolve did not find, such as acme/nothing.
    EXPECT_EQ(p.peer.mapping_problems(), step.problems) << step.text;
  }
}

// A profile without rows is enough here, as the choice depends on the names.
Profile named(std::string name) {
  Profile p;
  p.name = std::move(name);
  return p;
}

// Which profile the user's aircraft gets: its file name's, else its ICAO
// code's, names compared without ASCII case.
TEST(MappingFile, ProfileChoice) {
  // The cases refer to these by index, so keep the order and add new ones at the end. The third
  // has its prefix in upper case and its code in lower case, to show that neither part depends on
  // case.
  const std::vector<Profile> profiles = {named("Baron_58.acf"), named("icao:BE58"),
                                         named("ICAO:c172"), named("icao:A320"),
                                         named("Cessna_172SP_floats.acf")};
  // `chosen` is the index of the profile that applies. `passed_over` is the index of one that
  // matched the ICAO code but lost to a match of the file name, and is empty when there was no
  // such contest.
  struct Case {
    std::string file;
    std::string icao;
    std::optional<std::size_t> chosen;
    std::optional<std::size_t> passed_over;
  };
  // For "Cessna_172SP_floats.acf" with C172, profiles 4 and 2 both match, so 4 is chosen and 2
  // passed over. A file called "icao:BE58" gets nothing: an entry with that prefix is matched with
  // the code, not with the file name.
  const std::vector<Case> cases = {
      {"Baron_58.acf", "", 0, std::nullopt},
      {"baron_58.ACF", "XXXX", 0, std::nullopt},
      {"Baron_58.acf", "BE58", 0, 1},  // both match: the file name wins
      {"Cessna_172SP.acf", "C172", 2, std::nullopt},
      {"Cessna_172SP.acf", "c172", 2, std::nullopt},
      {"Cessna_172SP_floats.acf", "C172", 4, 2},
      {"King Air.acf", "be58", 1, std::nullopt},
      {"Cirrus_SR22.acf", "SR22", std::nullopt, std::nullopt},
      {"", "", std::nullopt, std::nullopt},
      {"", "A320", 3, std::nullopt},
      // Whole names only.
      {"Baron_58", "BE5", std::nullopt, std::nullopt},
      {"Baron_58.acf.bak", "A3200", std::nullopt, std::nullopt},
      {"icao:BE58", "", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // Starts at 99, which is no index in the list, so a call that left it untouched would fail.
    // choose_profile must clear it even when nothing was passed over.
    std::optional<std::size_t> passed_over = 99;
    EXPECT_EQ(choose_profile(profiles, c.file, c.icao, &passed_over), c.chosen)
        << c.file << " " << c.icao;
    EXPECT_EQ(passed_over, c.passed_over) << c.file << " " << c.icao;
  }
  // With no profiles there is nothing to choose. The call also shows that the last argument may be
  // left out.
  EXPECT_EQ(choose_profile({}, "Baron_58.acf", "BE58"), std::nullopt);
}

// A profile lies over the top-level rows, which lie over the built-in table.
TEST(MappingFile, ProfilesLieOverTheTopLevel) {
  // The profile for Baron_58.acf gives parking_brake an on_at but no "read", so the dataref has to
  // come from the top-level row. Settings of a component are laid over one by one, while its "rpm"
  // state and fuel_pump_on row take the place of the top-level ones.
  const std::string file = R"({
    "commands": {"fuel_pump_on": {"once": "acme/pump_on"},
                 "fuel_pump_off": {"once": "acme/pump_off"}},
    "components": {"parking_brake": {"read": "acme/brake", "on_at": 0.9}},
    "states": {"rpm": {"read": "acme/rpm"}, "volts": {"read": "acme/volts", "decimals": 1}},
    "aircraft": {
      "Baron_58.acf": {"commands": {"fuel_pump_on": {"once": "baron/pump_on"}},
                       "components": {"parking_brake": {"on_at": 0.2}},
                       "states": {"rpm": {"read": "acme/rpm", "decimals": 2},
                                  "gear": {"read": "baron/gear", "on_at": 1}}},
      "icao:BE58": {"commands": {"fuel_pump_off": {"once": "be58/pump_off"}}},
      "Never_Loaded.acf": {"commands": {"fuel_pump_on": {"once": "no/such/command"}},
                           "components": {"parking_brake": {"read": "no/brake"}}}
    }})";
  FakeSim sim = FakeSim::stock();
  for (const char* c :
       {"acme/pump_on", "acme/pump_off", "baron/pump_on", "be58/pump_off"})
    sim.add_command(c);
  // 0.5 lies between the two limits, so the report shows which one applied: on with the profile's
  // 0.2, off with the top level's 0.9.
  sim.add_dataref("acme/brake", false, 0.5);
  // 2450.25 reads "2450" with the top-level format and "2450.25" with the two decimals of the
  // profile.
  sim.add_dataref("acme/rpm", false, 2450.25);
  sim.add_dataref("acme/volts", false, 28);
  sim.add_dataref("baron/gear", false, 1);
  // Set: a component that fell to its built-in row would show 1.
  sim.value("sim/cockpit2/controls/parking_brake_ratio") = 1;
  MappedPeer p(file, std::move(sim));
  // An empty log although one profile names a command and a dataref that this sim lacks: a
  // profile's names are looked up when its aircraft is chosen, not when the file is loaded.
  EXPECT_EQ(p.sim.logs, std::vector<std::string>{});
  // `aircraft` holds the file name and the ICAO code; without a value, resolve is called with no
  // arguments. `profile` is the empty string where none applies.
  struct Case {
    std::optional<std::pair<std::string, std::string>> aircraft;
    std::vector<std::string> logs;
    std::string profile;
    std::string pump_on, pump_off, brake;
    std::vector<std::string> values;
  };
  // The cases share one peer and their order counts: "no problems now" in the last one follows
  // from the two problems of the case before. In the first case both profiles match but are not
  // merged, so fuel_pump_off runs the top level's acme/pump_off and not be58/pump_off.
  const std::vector<Case> cases = {
      {std::pair{"Baron_58.acf", "BE58"},
       {R"(aircraft "Baron_58.acf" (ICAO "BE58"): profile "Baron_58.acf" (its file name wins over "icao:BE58"))"},
       "Baron_58.acf",
       "once baron/pump_on",
       "once acme/pump_off",
       "1",
       {value_report("gear", "ON"), value_report("rpm", "2450.25"),
        value_report("volts", "28.0")}},
      {std::pair{"Baron_58_Turbo.acf", "be58"},
       {R"(aircraft "Baron_58_Turbo.acf" (ICAO "be58"): profile "icao:BE58")"},
       "icao:BE58",
       "once acme/pump_on",
       "once be58/pump_off",
       "0",
       {value_report("rpm", "2450"), value_report("volts", "28.0")}},
      {std::pair{"Cessna_172SP.acf", "C172"},
       {R"(aircraft "Cessna_172SP.acf" (ICAO "C172"): no aircraft profile (mapping.json's rows for all aircraft))"},
       "",
       "once acme/pump_on",
       "once acme/pump_off",
       "0",
       {value_report("rpm", "2450"), value_report("volts", "28.0")}},
      // A profile's row this X-Plane cannot resolve: the top level's, then
      // the built-in one.
      {std::pair{"Never_Loaded.acf", ""},
       {R"(aircraft "Never_Loaded.acf" (ICAO ""): profile "Never_Loaded.acf")",
        R"(mapping: fuel_pump_on: not in this X-Plane: command "no/such/command"; the top-level row is used)",
        R"(mapping: parking_brake: not in this X-Plane: dataref "no/brake"; the top-level row is used)",
        "mapping: 2 problems in all (above)"},
       "Never_Loaded.acf",
       "once acme/pump_on",
       "once acme/pump_off",
       "0",
       {value_report("rpm", "2450"), value_report("volts", "28.0")}},
      {std::nullopt,
       {"mapping: no problems now"},
       "",
       "once acme/pump_on",
       "once acme/pump_off",
       "0",
       {value_report("rpm", "2450"), value_report("volts", "28.0")}},
  };
  for (const auto& c : cases) {
    const std::string what = c.aircraft ? c.aircraft->first : "no aircraft";
    p.sim.logs.clear();
    // Needed for each case: a parking_brake report left from an earlier aircraft would satisfy the
    // check below even if this one sent the opposite.
    p.sent.clear();
    if (c.aircraft) {
      p.peer.resolve(c.aircraft->first, c.aircraft->second);
    } else {
      p.peer.resolve();
    }
    p.peer.tick();
    EXPECT_EQ(p.sim.logs, c.logs) << what;
    // The name comes back as the file writes it, "icao:BE58" for the code "be58", not as the sim
    // gave it.
    EXPECT_EQ(p.peer.profile(), c.profile) << what;
    EXPECT_TRUE(p.sent_update("parking_brake", c.brake)) << what;
    std::vector<std::string> values;
    for (const auto& d : p.sent) {
      if (d.find("xp_value") != std::string::npos) values.push_back(d);
    }
    // Sorted so that the order of sending does not matter here. The list must still match in full,
    // so a state from another aircraft's profile would be noticed.
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, c.values) << what;
    EXPECT_EQ(p.calls_for("fuel_pump_on"), std::vector<std::string>{c.pump_on}) << what;
    EXPECT_EQ(p.calls_for("fuel_pump_off"), std::vector<std::string>{c.pump_off}) << what;
  }
}

// Each fault of the "aircraft" section is one line and one problem; the
// profile's valid rows still apply.
TEST(MappingFile, AircraftSectionErrors) {
  const std::string named_as =
      R"(: a profile is named after an .acf file ("Baron_58.acf") or "icao:" and a code ("icao:BE58"); ignored)";
  // A faulty row in a profile does not fall straight to the built-in table: whatever lies under it
  // stays, which may be a top-level row. Hence a different ending from the one for top-level rows.
  const std::string beneath = "; ignored (the row beneath it stays)";
  std::string many = "{";
  // Makes 257 profiles, a1000.acf to a1256.acf. Starting at 1000 gives the numbers equal length,
  // so the order of names is the order of numbers and the first one over the limit of 256 is
  // a1256.acf.
  for (int i = 0; i < 257; ++i)
    many += (i > 0 ? ", \"a" : "\"a") + std::to_string(1000 + i) + R"(.acf": {})";
  many += "}";
  struct Case {
    std::string aircraft;
    std::vector<std::string> logs;
  };
  // Entries are taken in the order of their names, where capitals come before small letters.
  // "BARON_58.ACF" is therefore kept and "Baron_58.acf" reported as its duplicate, although the
  // file lists them the other way round. For the same reason "aircraft" is reported before
  // "comands".
  const std::vector<Case> cases = {
      {"[]", {R"(mapping: "aircraft" must be an object; ignored)"}},
      {R"({"Baron_58": {}})", {R"(mapping: aircraft "Baron_58")" + named_as}},
      {R"({".acf": {}})", {R"(mapping: aircraft ".acf")" + named_as}},
      {R"({"icao:": {}})", {R"(mapping: aircraft "icao:")" + named_as}},
      {R"({"icao:C 172": {}})", {R"(mapping: aircraft "icao:C 172")" + named_as}},
      {R"({"Baron_58.acf": {}, "BARON_58.ACF": {}})",
       {R"(mapping: aircraft "Baron_58.acf": the same name as "BARON_58.ACF" (names compare without case); ignored)"}},
      {R"({"Baron_58.acf": []})",
       {R"(mapping: aircraft "Baron_58.acf": must be an object; ignored)"}},
      {R"({"Baron_58.acf": {"comands": {}, "aircraft": {}}})",
       {R"(mapping: aircraft "Baron_58.acf": unknown key "aircraft" (expected "commands", "components" and "states"); ignored)",
        R"(mapping: aircraft "Baron_58.acf": unknown key "comands" (expected "commands", "components" and "states"); ignored)"}},
      {R"({"Baron_58.acf": {"commands": {"fuel_pump_on": "x", "fuel_pump_of": {}, "fuel_pump_off": {"once": "acme/off"}}}})",
       {R"(mapping: aircraft "Baron_58.acf": unknown command name "fuel_pump_of" (did you mean "fuel_pump_off"?); ignored)",
        R"(mapping: aircraft "Baron_58.acf": fuel_pump_on: must be a list of alternatives)" +
            beneath}},
      {R"({"Baron_58.acf": {"components": {"fuel_pump": {"on_at": "x"}}, "commands": {"fuel_pump_off": {"once": "acme/off"}}}})",
       {R"(mapping: aircraft "Baron_58.acf": fuel_pump: "on_at" must be a number)" +
        beneath}},
      {R"({"Baron_58.acf": {"states": {"RPM": {"read": "acme/rpm"}, "rpm": 1}}})",
       {R"(mapping: aircraft "Baron_58.acf": state name "RPM" must be 1 to 40 bytes of a-z 0-9 _; ignored)",
        R"(mapping: aircraft "Baron_58.acf": state rpm: must be an object; ignored)"}},
      {many,
       {R"(mapping: more than 256 aircraft profiles; "a1256.acf" and the ones after it are ignored)"}},
  };
  for (const auto& c : cases) {
    const std::string text = R"({"aircraft": )" + c.aircraft + "}";
    FakeSim sim = FakeSim::stock();
    // Present in the sim so that a profile's good row resolves. Were it missing, the fallback
    // would look the same as a good row lost to its faulty neighbours.
    sim.add_command("acme/off");
    MappedPeer p(text, std::move(sim));
    EXPECT_EQ(p.sim.logs, c.logs) << c.aircraft.substr(0, 100);
    // One line is one problem in these cases. That holds because no aircraft is chosen yet, so
    // resolve adds neither missing names nor a line with the total.
    EXPECT_EQ(p.peer.mapping_problems(), static_cast<int>(c.logs.size()))
        << c.aircraft.substr(0, 100);
    // Chosen after the log was checked, so lines about the aircraft do not mix with those about
    // the file. Cases without a usable Baron_58.acf or BE58 profile simply run on the built-in
    // rows.
    p.peer.resolve("Baron_58.acf", "BE58");
    EXPECT_EQ(p.calls_for("fuel_pump_on"),
              std::vector<std::string>{"once sim/fuel/fuel_pump_1_on"})
        << c.aircraft.substr(0, 100);
    // The profile's good row beside its bad ones.
    if (text.find("acme/off") != std::string::npos) {
      EXPECT_EQ(p.calls_for("fuel_pump_off"), std::vector<std::string>{"once acme/off"})
          << c.aircraft.substr(0, 100);
    }
    // No tick follows the resolve with the aircraft, so this is the report from the constructor's
    // tick, made while no profile applied.
    EXPECT_TRUE(p.sent_update("fuel_pump", "1")) << c.aircraft.substr(0, 100);
  }
}

// A state's text for a value read, per format, at the boundaries.
TEST(MappingFile, StateFormats) {
  // Sets the number of decimals and leaves the format at its default, which is the one for plain
  // numbers.
  auto decimals = [](int n) {
    StateRow row;
    row.decimals = n;
    return row;
  };
  StateRow on_at;
  on_at.format = StateFormat::kOnAt;
  on_at.on_at = 0.5;
  StateRow text;
  text.format = StateFormat::kText;
  // 2 is left out on purpose of the cases below: a whole number without a text gives "UNKNOWN". A
  // negative key is allowed, and the keys need not be in order.
  text.texts = {{0, "OFF"}, {1, "LEFT"}, {3, "RIGHT"}, {-1, "BACK"}};
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    StateRow row;
    double raw;
    std::optional<std::string> shown;
  };
  // A result that rounds to zero loses its minus sign, so -0.4 gives "0" and -0.001 gives "0.00",
  // but -0.006 still gives "-0.01". For texts the value is rounded to the nearest whole number
  // first: 1.4 and 0.6 both find "LEFT". 1e30 is too large for an ordinary integer and gives
  // "UNKNOWN", while an infinity gives no text at all.
  const std::vector<Case> cases = {
      {decimals(0), 2450.4, "2450"},
      {decimals(0), 2450.6, "2451"},
      {decimals(1), 12.5, "12.5"},
      {decimals(1), 12.46, "12.5"},
      {decimals(0), -1, "-1"},
      {decimals(0), -0.0, "0"},
      {decimals(0), -0.4, "0"},
      {decimals(2), -0.001, "0.00"},
      {decimals(2), -0.006, "-0.01"},
      {decimals(6), 0.1, "0.100000"},
      {decimals(0), 1e20, "1" + std::string(20, '0')},
      {decimals(0), 1e300, std::nullopt},  // longer than a state's text
      {decimals(3), nan, std::nullopt},
      {on_at, 0.5, "ON"},
      {on_at, 0.49, "OFF"},
      {on_at, inf, std::nullopt},
      {text, 1.4, "LEFT"},
      {text, 0.6, "LEFT"},
      {text, -0.4, "OFF"},
      {text, -1.2, "BACK"},
      {text, 2, "UNKNOWN"},
      {text, 1e30, "UNKNOWN"},
      {text, -inf, std::nullopt},
  };
  for (const auto& c : cases) {
    // format_state is handed a bare pointer without a length, so the buffer must hold
    // MAX_STATE_TEXT characters. A text that would not fit gives no result, as with 1e300.
    std::array<char, MAX_STATE_TEXT> out{};
    const auto size = format_state(c.row, c.raw, out.data());
    std::optional<std::string> shown;
    // The text is taken by the size returned and not up to a terminating zero.
    if (size) shown = std::string(out.data(), *size);
    EXPECT_EQ(shown, c.shown) << c.raw << " format " << static_cast<int>(c.row.format);
  }
}

}  // namespace
}  // namespace brenlow::xplane
