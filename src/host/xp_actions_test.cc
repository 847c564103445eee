// Tests of the X-Plane actions: what each message sends, what each fault logs.

#include "host/xp_actions.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "host/action_dispatch.h"
#include "testing/bridge_fixture.h"

namespace brenlow::host {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Checks what X-Plane action messages put on the wire and in the log, by giving hand-built Touch
// Portal messages to onAction and onHold and comparing the results with exact text. Small helpers
// build the JSON; the fixture starts the bridge, and the datagrams are read back from its peer and
// the warnings from its captured log. The first test runs a table of cases over one bridge, so
// held commands, received datagrams and logged warnings carry over from case to case and the
// table's order matters. The second pins the order of the informational lines for a toggle and a
// hold.
json message(std::string_view type, std::string_view id, json data) {
  // The JSON library turns a braced list into an object when each element is a pair that starts
  // with a string, as here. The data argument must arrive as an array, even for a single field,
  // because data_field returns null for anything else and the action would then be refused as
  // having a missing field.
  return {{"type", type}, {"pluginId", "brenlow"}, {"actionId", id}, {"data", data}};
}
// The value is taken as JSON and not as text, so that a case can also pass what the handlers
// reject: the number 2 or an empty array, since name_text and value_field accept strings only.
json field(std::string_view id, json value) { return {{"id", id}, {"value", value}}; }
// Numbers are passed as text because value_field parses strings and refuses JSON numbers. The
// order of the fields has no effect, as data_field searches by id; the order of the warnings comes
// from the handler's checks instead: name, step, min, max, ends.
json step_message(std::string_view name, std::string_view step, std::string_view min,
                  std::string_view max, std::string_view ends) {
  // The type is fixed to "action" because a step cannot be held: it is not in NAMED_ACTIONS, so
  // onHold would log its id and return.
  return message("action", "brenlow.xp.dataref.step",
                 {field("brenlow.xp.dataref.step.name", name),
                  field("brenlow.xp.dataref.step.step", step),
                  field("brenlow.xp.dataref.step.min", min),
                  field("brenlow.xp.dataref.step.max", max),
                  field("brenlow.xp.dataref.step.ends", ends)});
}

// Adds to the bridge fixture a view of its log that holds the warnings alone, so that
// informational lines cannot disturb the comparison of a case's faults.
class XpActionsTest : public test::BridgeFixture {
 protected:
  // Returns the warnings since the log's capture began, not those of one case; a caller that wants
  // only the new ones must note the count beforehand and drop that many from the front.
  std::vector<std::string> warnings() const {
    // A local copy, so the filtering below leaves the captured log as it was.
    auto lines = logs.stderr_lines();
    // The filter looks at the start of each line, which gives the forged-line case its force: were
    // the newline in that name logged unescaped, its second half would begin with "WARNING:" and
    // count as an extra warning.
    std::erase_if(lines, [](const std::string& l) { return !l.starts_with("WARNING:"); });
    return lines;
  }
};

// Each down case that holds a command is followed directly by the up that releases it. Keep such
// pairs together and in order: an up for a command that is not held sends nothing, so its expected
// datagram would never come.
TEST_F(XpActionsTest, ActionsSendTheirDatagramOrWarnOfTheBadField) {
  // Well over the 100 bytes that quoted_for_log shows. The byte at index 100 is a plain 'n' and
  // not a UTF-8 continuation byte, so the cut is not moved back and the warning shows exactly 100
  // letters, then the dots.
  const std::string long_name(300, 'n');
  // A space, the three UTF-8 bytes of an em dash and a space: the separator between a picked
  // entry's name and its words. Some expected warnings append dash.substr(1), which drops the
  // first space because the literal before it already ends in one. The ordinary hyphen in
  // "Avionics - main" is not a separator.
  const std::string dash = " \xE2\x80\x94 ";
  struct Case {
    // The whole message as a handler receives it; its type also decides below which handler is
    // called.
    json message;
    // Compared as exact text, so key order, spacing and number format count too: the typed " 3 "
    // must go out as 3.
    std::string sent;                        // empty: nothing is sent
    // In the order the handler reports them. The default lets a case that should log no warning
    // leave the list out, and that empty list is still checked.
    std::vector<std::string> warnings = {};  // after "WARNING:brenlow:Ignoring "
  } cases[] = {
      {message("action", "brenlow.xp.command",
               {field("brenlow.xp.command.name", "sim/lights/landing_lights_toggle")}),
       R"({"xp_command": "sim/lights/landing_lights_toggle"})"},
      // Spaces around a name are trimmed.
      {message("action", "brenlow.xp.command",
               {field("brenlow.xp.command.name", "  sim/x \t")}),
       R"({"xp_command": "sim/x"})"},
      {message("action", "brenlow.xp.command",
               {field("brenlow.xp.command.name", "sim/x[1]")}),
       "",
       {R"(brenlow.xp.command: brenlow.xp.command.name is not a valid X-Plane command name: "sim/x[1]")"}},
      {message("action", "brenlow.xp.command", json::array()),
       "",
       {"brenlow.xp.command: brenlow.xp.command.name is missing"}},
      // Fields are found by id, in any order, among others.
      {message("action", "brenlow.xp.dataref.set",
               {field("other", "1"), field("brenlow.xp.dataref.set.value", "-0.5"),
                field("brenlow.xp.dataref.set.name", "sim/cockpit2/switches/x[4095]")}),
       R"({"xp_dataref": "sim/cockpit2/switches/x[4095]", "set": -0.5})"},
      {message("action", "brenlow.xp.dataref.set",
               {field("brenlow.xp.dataref.set.name", "sim/y"),
                field("brenlow.xp.dataref.set.value", " 3 ")}),
       R"({"xp_dataref": "sim/y", "set": 3})"},
      {message("action", "brenlow.xp.dataref.set",
               {field("brenlow.xp.dataref.set.name", "sim/y"),
                field("brenlow.xp.dataref.set.value", "abc")}),
       "",
       {R"(brenlow.xp.dataref.set: brenlow.xp.dataref.set.value is not a finite number: "abc")"}},
      {message("action", "brenlow.xp.dataref.set",
               {field("brenlow.xp.dataref.set.name", "sim/y"),
                field("brenlow.xp.dataref.set.value", "1e400")}),
       "",
       {R"(brenlow.xp.dataref.set: brenlow.xp.dataref.set.value is not a finite number: "1e400")"}},
      // Touch Portal sends text; a JSON number is not what it sends.
      {message("action", "brenlow.xp.dataref.set",
               {field("brenlow.xp.dataref.set.name", "sim/y"),
                field("brenlow.xp.dataref.set.value", 2)}),
       "",
       {"brenlow.xp.dataref.set: brenlow.xp.dataref.set.value is not a finite number: "
        "2"}},
      // Both faults of one action are told.
      {message("action", "brenlow.xp.dataref.set",
               {field("brenlow.xp.dataref.set.name", "sim/y[4096]"),
                field("brenlow.xp.dataref.set.value", "")}),
       "",
       {R"(brenlow.xp.dataref.set: brenlow.xp.dataref.set.name is not a valid X-Plane dataref name: "sim/y[4096]")",
        R"(brenlow.xp.dataref.set: brenlow.xp.dataref.set.value is not a finite number: "")"}},
      {message(
           "action", "brenlow.xp.dataref.toggle",
           {field("brenlow.xp.dataref.toggle.name", "sim/cockpit/switches/anti_ice")}),
       R"({"xp_dataref": "sim/cockpit/switches/anti_ice", "toggle": true})"},
      // A rejected text cannot split the log line, and a long one is cut.
      {message("action", "brenlow.xp.dataref.toggle",
               {field("brenlow.xp.dataref.toggle.name", "a\nWARNING:forged \"x\"")}),
       "",
       {R"(brenlow.xp.dataref.toggle: brenlow.xp.dataref.toggle.name is not a valid X-Plane dataref name: "a\nWARNING:forged "x"")"}},
      {message("action", "brenlow.xp.dataref.toggle",
               {field("brenlow.xp.dataref.toggle.name", long_name)}),
       "",
       {"brenlow.xp.dataref.toggle: brenlow.xp.dataref.toggle.name is not a valid "
        "X-Plane "
        "dataref name: \"" +
        std::string(100, 'n') + "...\""}},
      {message("action", "brenlow.xp.dataref.toggle",
               {field("brenlow.xp.dataref.toggle.name", json::array())}),
       "",
       {"brenlow.xp.dataref.toggle: brenlow.xp.dataref.toggle.name is not a valid "
        "X-Plane "
        "dataref name: []"}},
      // A knob: the step, its range and its ends.
      {step_message("sim/cockpit2/autopilot/heading_dial_deg_mag_pilot", "-1", "0", "360",
                    "wrap"),
       R"({"xp_dataref": "sim/cockpit2/autopilot/heading_dial_deg_mag_pilot", )"
       R"("step": -1, "min": 0, "max": 360, "wrap": true})"},
      {step_message(" sim/baro ", "0.01", "-1.5", "29.92", " stop "),
       R"({"xp_dataref": "sim/baro", "step": 0.01, "min": -1.5, "max": 29.92, "wrap": false})"},
      {step_message("sim/hdg", "1", "360", "0", "wrap"),
       "",
       {"brenlow.xp.dataref.step: brenlow.xp.dataref.step.min must be below "
        "brenlow.xp.dataref.step.max: 360 is not below 0"}},
      {step_message("sim/hdg", "1", "5", "5", "stop"),
       "",
       {"brenlow.xp.dataref.step: brenlow.xp.dataref.step.min must be below "
        "brenlow.xp.dataref.step.max: 5 is not below 5"}},
      {step_message("sim/hdg[x]", "inf", "0", "360", "loop"),
       "",
       {R"(brenlow.xp.dataref.step: brenlow.xp.dataref.step.name is not a valid X-Plane dataref name: "sim/hdg[x]")",
        R"(brenlow.xp.dataref.step: brenlow.xp.dataref.step.step is not a finite number: "inf")",
        R"(brenlow.xp.dataref.step: brenlow.xp.dataref.step.ends is not wrap or stop: "loop")"}},
      {message("action", "brenlow.xp.dataref.step",
               {field("brenlow.xp.dataref.step.name", "sim/hdg")}),
       "",
       {"brenlow.xp.dataref.step: brenlow.xp.dataref.step.step is missing",
        "brenlow.xp.dataref.step: brenlow.xp.dataref.step.min is missing",
        "brenlow.xp.dataref.step: brenlow.xp.dataref.step.max is missing",
        "brenlow.xp.dataref.step: brenlow.xp.dataref.step.ends is missing"}},
      // The held command: down holds it, up lets it go.
      {message("down", "brenlow.xp.command",
               {field("brenlow.xp.command.name", " sim/trim/up ")}),
       R"({"xp_command": "sim/trim/up", "hold": true})"},
      {message("up", "brenlow.xp.command",
               {field("brenlow.xp.command.name", "sim/trim/up")}),
       R"({"xp_command": "sim/trim/up", "hold": false})"},
      {message("down", "brenlow.xp.command",
               {field("brenlow.xp.command.name", "sim trim")}),
       "",
       {R"(brenlow.xp.command down: brenlow.xp.command.name is not a valid X-Plane command name: "sim trim")"}},
      // One warning per press: told at its down, not again at its up.
      {message("up", "brenlow.xp.command",
               {field("brenlow.xp.command.name", "sim trim")}),
       ""},
      {message("up", "brenlow.xp.command", json::array()), ""},
      // Another action's hold is only logged.
      {message("down", "brenlow.beacon_lights_on", json::array()), ""},
      // The pick actions do as their text twins with the picked name, group
      // and all fields as Touch Portal sends them; a list's placeholder or
      // nothing picked is no name.
      {message(
           "action", "brenlow.xp.pick.command",
           {field("brenlow.xp.pick.command.group", "sim/lights"),
            field("brenlow.xp.pick.command.name", "sim/lights/beacon_lights_toggle")}),
       R"({"xp_command": "sim/lights/beacon_lights_toggle"})"},
      {message("action", "brenlow.xp.pick.command",
               {field("brenlow.xp.pick.command.group", "(learned)"),
                field("brenlow.xp.pick.command.name", "")}),
       "",
       {R"(brenlow.xp.pick.command: brenlow.xp.pick.command.name is not a valid X-Plane command name: "")"}},
      {message("action", "brenlow.xp.pick.command",
               {field("brenlow.xp.pick.command.name", "(learned)")}),
       "",
       {R"~(brenlow.xp.pick.command: brenlow.xp.pick.command.name is not a valid X-Plane command name: "(learned)")~"}},
      {message("action", "brenlow.xp.pick.toggle",
               {field("brenlow.xp.pick.toggle.group", "sim/cockpit2/switches"),
                field("brenlow.xp.pick.toggle.name", "sim/cockpit2/switches/x[2]")}),
       R"({"xp_dataref": "sim/cockpit2/switches/x[2]", "toggle": true})"},
      {message("action", "brenlow.xp.pick.toggle",
               {field("brenlow.xp.pick.toggle.name", "(X-Plane is not answering)")}),
       "",
       {R"~(brenlow.xp.pick.toggle: brenlow.xp.pick.toggle.name is not a valid X-Plane dataref name: "(X-Plane is not answering)")~"}},
      {message("action", "brenlow.xp.pick.set",
               {field("brenlow.xp.pick.set.name", "sim/a/b/c"),
                field("brenlow.xp.pick.set.value", "0.5")}),
       R"({"xp_dataref": "sim/a/b/c", "set": 0.5})"},
      {message("action", "brenlow.xp.pick.set",
               {field("brenlow.xp.pick.set.name", "(top level)"),
                field("brenlow.xp.pick.set.value", "x")}),
       "",
       {R"~(brenlow.xp.pick.set: brenlow.xp.pick.set.name is not a valid X-Plane dataref name: "(top level)")~",
        R"(brenlow.xp.pick.set: brenlow.xp.pick.set.value is not a finite number: "x")"}},
      // The picked command, held.
      {message("down", "brenlow.xp.pick.command",
               {field("brenlow.xp.pick.command.name", "sim/starters/engage_starter_1")}),
       R"({"xp_command": "sim/starters/engage_starter_1", "hold": true})"},
      {message("up", "brenlow.xp.pick.command",
               {field("brenlow.xp.pick.command.name", "sim/starters/engage_starter_1")}),
       R"({"xp_command": "sim/starters/engage_starter_1", "hold": false})"},
      {message("down", "brenlow.xp.pick.command",
               {field("brenlow.xp.pick.command.name", "(learned)")}),
       "",
       {R"~(brenlow.xp.pick.command down: brenlow.xp.pick.command.name is not a valid X-Plane command name: "(learned)")~"}},
      // An entry beside its words: the name is where its group puts it (in
      // the cockpit's groups after the last dash, else before the first); a
      // text action's field is a name as typed.
      {message("action", "brenlow.xp.pick.toggle",
               {field("brenlow.xp.pick.toggle.group", "sim/cockpit2/switches (2)"),
                field("brenlow.xp.pick.toggle.name",
                      "sim/cockpit2/switches/x[2]" + dash + "Avionics - main")}),
       R"({"xp_dataref": "sim/cockpit2/switches/x[2]", "toggle": true})"},
      {message("action", "brenlow.xp.pick.set",
               {field("brenlow.xp.pick.set.name", "Battery" + dash + "sim/a/b[1]"),
                field("brenlow.xp.pick.set.value", "1"),
                field("brenlow.xp.pick.set.group", "(this cockpit)")}),
       R"({"xp_dataref": "sim/a/b[1]", "set": 1})"},
      {message("down", "brenlow.xp.pick.command",
               {field("brenlow.xp.pick.command.group", "(this cockpit) (3)"),
                field("brenlow.xp.pick.command.name",
                      "HDG bug (+)" + dash + "acme/ap/hdg_up")}),
       R"({"xp_command": "acme/ap/hdg_up", "hold": true})"},
      {message("up", "brenlow.xp.pick.command",
               {field("brenlow.xp.pick.command.group", "(this cockpit) (3)"),
                field("brenlow.xp.pick.command.name",
                      "HDG bug (+)" + dash + "acme/ap/hdg_up")}),
       R"({"xp_command": "acme/ap/hdg_up", "hold": false})"},
      {message("action", "brenlow.xp.pick.command",
               {field("brenlow.xp.pick.command.group", "sim/lights"),
                field("brenlow.xp.pick.command.name",
                      "Beacon lights" + dash + "sim/lights/beacon_lights_toggle")}),
       "",
       {R"(brenlow.xp.pick.command: brenlow.xp.pick.command.name is not a valid X-Plane command name: "Beacon lights )" +
        dash.substr(1) + R"(sim/lights/beacon_lights_toggle")"}},
      {message("action", "brenlow.xp.command",
               {field("brenlow.xp.command.name", "sim/lights/x" + dash + "Words")}),
       "",
       {R"(brenlow.xp.command: brenlow.xp.command.name is not a valid X-Plane command name: "sim/lights/x )" +
        dash.substr(1) + R"(Words")"}},
      // Learning on and off.
      {message("action", "brenlow.xp.learn", {field("brenlow.xp.learn.do", "Start")}),
       R"({"xp_learn": true})"},
      {message("action", "brenlow.xp.learn", {field("brenlow.xp.learn.do", "Stop")}),
       R"({"xp_learn": false})"},
      {message("action", "brenlow.xp.learn", {field("brenlow.xp.learn.do", "Go")}),
       "",
       {R"(brenlow.xp.learn: brenlow.xp.learn.do is not Start or Stop: "Go")"}},
      {message("action", "brenlow.xp.learn", json::array()),
       "",
       {"brenlow.xp.learn: brenlow.xp.learn.do is missing"}},
  };

  // Set before the bridge starts. The interval is far longer than the 5 s a case may wait, so a
  // command held by a down case adds no repeat datagram that would upset the counts below.
  config.hold_repeat_interval = 60s;  // no repeats in between
  auto& bridge = start_bridge();
  // Collects the expected datagrams of all cases so far. Its size is the total the peer must have
  // received, and its contents are the full sequence compared at the end.
  std::vector<std::string> sent;
  for (const auto& c : cases) {
    // Adds the message to any failure in this pass, as the cases share the same assertions and
    // could not be told apart by line.
    SCOPED_TRACE(c.message.dump());
    // Must be read before the handler runs, because the log keeps the warnings of earlier cases.
    const auto warned_before = warnings().size();
    // The case is const, and reading a missing key of a const JSON object is not allowed;
    // message() puts "type" in each one.
    if (c.message["type"] == "action") {
      onAction(bridge, c.message);
    } else {
      // Both down and up come here. A refusal at down names the action with its type appended, as
      // in "brenlow.xp.command down", which is why those expected warnings differ from the ones
      // for a plain action.
      onHold(bridge, c.message);
    }
    // A case that sends nothing is not waited for here; a stray datagram from it is left for the
    // comparison after the loop.
    if (!c.sent.empty()) {
      // Added before the wait so that the count includes this datagram: the first sending case
      // waits for 1, the second for 2.
      sent.push_back(c.sent);
      // Has to be an ASSERT: on a timeout it ends the test, while going on could call back() on an
      // empty list or compare an older datagram.
      ASSERT_TRUE(peer.wait_for_count(sent.size(), 5s));
      EXPECT_EQ(peer.texts().back(), c.sent);
    }
    // Leaves only this case's warnings. With 2 logged before and 4 now, the first 2 are dropped
    // and the last 2 compared.
    auto warned = warnings();
    // The cast is there because iterator offsets are signed while size() is unsigned.
    warned.erase(warned.begin(),
                 warned.begin() + static_cast<std::ptrdiff_t>(warned_before));
    std::vector<std::string> expected;
    // The prefix shared by the refusals is added here, so the table holds only the part that
    // differs.
    for (const auto& w : c.warnings) expected.push_back("WARNING:brenlow:Ignoring " + w);
    // Whole lists are compared, so an unexpected, missing, repeated or reordered warning fails,
    // also in cases that send a datagram.
    EXPECT_EQ(warned, expected);
  }
  // The last cases expect no datagram and so never waited; without this pause, one sent by mistake
  // could arrive after the check below.
  std::this_thread::sleep_for(50ms);  // nothing more arrives
  // Catches what the checks in the loop can miss, such as a datagram from a case that should send
  // nothing, and confirms the order of the whole run.
  EXPECT_EQ(peer.texts(), sent);
}

// Follows one toggle, then a down and two ups of the same command, to show that the action id is
// logged before the outcome and that a second up is reported and not treated as a release.
TEST_F(XpActionsTest, LogsTheActionIdThenWhatWasSent) {
  auto& bridge = start_bridge();
  // Yields two lines: the id, then the line send_logged writes once the plugin reports the
  // datagram as sent.
  onAction(bridge, message("action", "brenlow.xp.dataref.toggle",
                           {field("brenlow.xp.dataref.toggle.name", "sim/a")}));
  onHold(bridge, message("down", "brenlow.xp.command",
                         {field("brenlow.xp.command.name", "sim/b")}));
  onHold(bridge, message("up", "brenlow.xp.command",
                         {field("brenlow.xp.command.name", "sim/b")}));
  // Nothing is held any more. onHold keeps no record of what is down and passes any valid name on
  // to release_xp_command, so it is the plugin that has to notice and log that there is nothing to
  // release.
  onHold(bridge, message("up", "brenlow.xp.command",
                         {field("brenlow.xp.command.name", "sim/b")}));
  auto lines = lines_after_start();
  // Keeps only the lines that carry the "Debug Plugin:" text at INFO level, so that other output
  // of the running bridge does not matter.
  std::erase_if(lines, [](const std::string& l) {
    return !l.starts_with("INFO:brenlow:Debug Plugin:");
  });
  // Two lines for each of the four calls, eight in all. Comparing the full list fixes their order
  // as well as their wording, so a change to one of these log texts must be made here too.
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "INFO:brenlow:Debug Plugin: the action ID sent by the user to Touch "
                "Portal:brenlow.xp.dataref.toggle",
                "INFO:brenlow:Debug Plugin: Success: the message has been sent to "
                R"(Xplane:{"xp_dataref": "sim/a", "toggle": true})",
                "INFO:brenlow:Debug Plugin: the action ID sent by the user to Touch "
                "Portal:brenlow.xp.command",
                "INFO:brenlow:Debug Plugin: X-Plane command held: sim/b",
                "INFO:brenlow:Debug Plugin: the action ID sent by the user to Touch "
                "Portal:brenlow.xp.command",
                "INFO:brenlow:Debug Plugin: X-Plane command released: sim/b",
                "INFO:brenlow:Debug Plugin: the action ID sent by the user to Touch "
                "Portal:brenlow.xp.command",
                "INFO:brenlow:Debug Plugin: X-Plane command not held, nothing to "
                "release: sim/b",
            }));
}

}  // namespace
}  // namespace brenlow::host
