// Tests of host scripts: the parser's steps and errors, and the runner against
// a stand-in plugin on an ephemeral loop-back port.

#include "tools/host_script.h"

#include <gtest/gtest.h>

#include <asio/connect.hpp>
#include <asio/read_until.hpp>
#include <asio/streambuf.hpp>
#include <asio/write.hpp>
#include <sstream>

namespace brenlow::tools {
namespace {

using namespace std::chrono_literals;
using test::FakeHost;
using Kind = ScriptStep::Kind;

// Checks the script parser on good and bad lines, then drives a ScriptRunner against a plugin
// played by the test itself. The runner tests share a fixture that holds the host, the runner and
// a blocking socket on the plugin's side. A test runs a step, reads the JSON line that the step
// sent, and writes back what a plugin would answer. Lines must be read in the order they were
// sent, because an unread one would be taken for the next answer. Failed expectations are part of
// the tests, so the runner's failure count is checked as well.
TEST(HostScriptParser, ReadsSteps) {
  std::istringstream in(
      "# a comment\n"
      "\n"
      "press beacon_lights_on\n"
      "  press   brenlow.propeller_high   # the full id, a trailing comment\n"
      "hold magnetos_start_press 1500\r\n"
      "wait 0\n"
      "expect magnetos BOTH within 2000\n"
      "expect brenlow.state.flap Flap_10 within 600000\n"
      "info\n"
      "close\n"
      "slide flaps 35\n"
      "expect slider brenlow.connector.flaps 033 within 2000\n");
  // The comment line and the blank line give no step, so twelve lines make ten steps.
  const Script script = parse_script(in);
  EXPECT_TRUE(script.errors.empty());
  // ASSERT stops the test here if the count is wrong; the indexing below would otherwise run past
  // the end.
  ASSERT_EQ(script.steps.size(), 10u);
  const auto& s = script.steps;
  EXPECT_EQ(s[0].kind, Kind::kPress);
  EXPECT_EQ(s[0].action_id, "brenlow.beacon_lights_on");
  EXPECT_EQ(s[0].line, 3);
  EXPECT_EQ(s[1].action_id, "brenlow.propeller_high");
  // The kept text has its runs of spaces reduced to one and the trailing comment removed.
  EXPECT_EQ(s[1].text, "press brenlow.propeller_high");
  EXPECT_EQ(s[2].kind, Kind::kHold);
  EXPECT_EQ(s[2].action_id, "brenlow.magnetos_start_press");
  // This line ends in "\r\n"; a carriage return left on the number would make it a bad duration.
  EXPECT_EQ(s[2].duration, 1500ms);
  EXPECT_EQ(s[3].kind, Kind::kWait);
  // 0 is the lowest duration accepted, and the 600000 of the flap line is the highest.
  EXPECT_EQ(s[3].duration, 0ms);
  EXPECT_EQ(s[4].kind, Kind::kExpect);
  // A short state name gets "brenlow.state." in front, while the flap line, which gives the whole
  // id, keeps it as it is.
  EXPECT_EQ(s[4].state_id, "brenlow.state.magnetos");
  EXPECT_EQ(s[4].value, "BOTH");
  EXPECT_EQ(s[4].duration, 2000ms);
  EXPECT_EQ(s[5].state_id, "brenlow.state.flap");
  EXPECT_EQ(s[6].kind, Kind::kInfo);
  EXPECT_EQ(s[7].kind, Kind::kClose);
  EXPECT_EQ(s[8].kind, Kind::kSlide);
  EXPECT_EQ(s[8].connector_id, "brenlow.connector.flaps");
  EXPECT_EQ(s[8].value, "35");
  EXPECT_EQ(s[9].kind, Kind::kExpectSlider);
  EXPECT_EQ(s[9].connector_id, "brenlow.connector.flaps");
  EXPECT_EQ(s[9].value, "33");  // as Touch Portal's number shows
  EXPECT_EQ(s[9].duration, 2000ms);
}

// Covers both ways to name a picked entry: by its name, where the parser fills in the group, and
// by "@INSTANCE N", where group and name stay open until the step runs.
TEST(HostScriptParser, ReadsPickAndLearnSteps) {
  std::istringstream in(
      "pick xp.pick.toggle sim/cockpit2/switches as i1\n"
      "expect choices brenlow.xp.pick.toggle.name@i1 has sim/a/b/c within 100\n"
      "expect choices xp.pick.command.group is (learned)|sim/lights within 200\n"
      "hold xp.pick.command sim/lights/x 300\n"
      "set xp.pick sim/a/b/c[2] 0.5\n"
      "press xp.learn Stop\n"
      "expect learned.value 0.5 within 100\n"
      // A group and entries with spaces; entries picked by their place.
      "pick xp.pick.set (this cockpit) (2) as c1\n"
      "expect choices xp.pick.set.name@c1 is Battery \xE2\x80\x94 sim/a|sim/b within "
      "100\n"
      "set xp.pick @c1 2 0.5\n"
      "hold xp.pick.command @c2 1 300\n");
  const Script script = parse_script(in);
  // The streamed text is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(script.errors.empty()) << script.errors.front();
  ASSERT_EQ(script.steps.size(), 11u);
  const auto& s = script.steps;
  EXPECT_EQ(s[0].kind, Kind::kPick);
  EXPECT_EQ(s[0].action_id, "brenlow.xp.pick.toggle");
  // The pick step reuses connector_id for the list that the group is picked in.
  EXPECT_EQ(s[0].connector_id, "brenlow.xp.pick.toggle.group");
  EXPECT_EQ(s[0].value, "sim/cockpit2/switches");
  EXPECT_EQ(s[0].instance_id, "i1");
  EXPECT_EQ(s[1].kind, Kind::kExpectChoices);
  EXPECT_EQ(s[1].state_id, "brenlow.xp.pick.toggle.name");
  EXPECT_EQ(s[1].instance_id, "i1");
  // "has" looks for one entry and leaves exact false; the next step's "is" compares the whole
  // list.
  EXPECT_FALSE(s[1].exact);
  EXPECT_TRUE(s[2].exact);
  // A list written without "@" belongs to no instance, so the id stays empty.
  EXPECT_EQ(s[2].instance_id, "");
  EXPECT_EQ(s[2].value, "(learned)|sim/lights");
  // Picked names come with their group, as the lists gave them.
  EXPECT_EQ(s[3].kind, Kind::kHold);
  EXPECT_EQ(s[3].duration, 300ms);
  EXPECT_EQ(s[3].data,
            nlohmann::json::parse(
                R"([{"id": "brenlow.xp.pick.command.group", "value": "sim/lights"},
                               {"id": "brenlow.xp.pick.command.name", "value": "sim/lights/x"}])"));
  EXPECT_EQ(s[4].action_id, "brenlow.xp.pick.set");
  // The index [2] stays with the name but not with the group: sim/a/b/c[2] is filed under sim/a/b.
  // The value follows as typed, still a string.
  EXPECT_EQ(s[4].data, nlohmann::json::parse(
                           R"([{"id": "brenlow.xp.pick.set.group", "value": "sim/a/b"},
                               {"id": "brenlow.xp.pick.set.name", "value": "sim/a/b/c[2]"},
                               {"id": "brenlow.xp.pick.set.value", "value": "0.5"}])"));
  EXPECT_EQ(s[5].data,
            nlohmann::json::parse(R"([{"id": "brenlow.xp.learn.do", "value": "Stop"}])"));
  EXPECT_EQ(s[6].state_id, "brenlow.state.learned.value");
  // The words between the action and "as" are put together again, so a group may contain spaces
  // and brackets.
  EXPECT_EQ(s[7].value, "(this cockpit) (2)");
  EXPECT_EQ(s[7].instance_id, "c1");
  // Entries may hold spaces too, because the parser finds "within" by counting from the end of the
  // line.
  EXPECT_EQ(s[8].value, "Battery \xE2\x80\x94 sim/a|sim/b");
  EXPECT_EQ(s[8].duration, 100ms);
  // The entry and its group are the instance's when the step runs.
  EXPECT_EQ(s[9].action_id, "brenlow.xp.pick.set");
  EXPECT_EQ(s[9].instance_id, "c1");
  EXPECT_EQ(s[9].entry, 2);
  // Just the value is known at this point. Group and name are missing on purpose, since they
  // depend on the lists the plugin sends later.
  EXPECT_EQ(s[9].data, nlohmann::json::parse(
                           R"([{"id": "brenlow.xp.pick.set.value", "value": "0.5"}])"));
  EXPECT_EQ(s[10].kind, Kind::kHold);
  EXPECT_EQ(s[10].entry, 1);
  // In "@c2 1 300" the 1 is the entry and the 300 the duration.
  EXPECT_EQ(s[10].duration, 300ms);
}

// Pins the exact error text for each bad line. The cases include numbers just outside the range,
// such as 600001 and -1, one too large for any integer type here, and words that are right for one
// step but wrong for another.
TEST(HostScriptParser, RejectsBadLines) {
  // In "hold xp.pick.command @i1 2" the 2 is read as the entry, so it is the duration that is
  // missing, and the usage shows the "@INSTANCE N" form. A bare "@" is refused as an entry because
  // it names no instance.
  const struct {
    const char* line;
    const char* error;
  } cases[] = {
      {"push beacon_lights_on",
       "line 7: unknown step push: press, hold, set, toggle, step, wait, expect, slide, "
       "show, pick, page, info or close"},
      {"pick xp.pick.command sim/lights",
       "line 7: usage: pick xp.pick.command|xp.pick.toggle|xp.pick.set GROUP as "
       "INSTANCE"},
      {"pick xp.command sim/lights as i1",
       "line 7: usage: pick xp.pick.command|xp.pick.toggle|xp.pick.set GROUP as "
       "INSTANCE"},
      {"expect choices xp.pick.set.name@i1 holds x within 100",
       "line 7: usage: expect choices LIST[@INSTANCE] is|has ENTRIES within MS"},
      {"expect choices xp.pick.set.value is 1 within 100",
       "line 7: unknown list xp.pick.set.value"},
      {"expect choices xp.pick.set.group is x within soon",
       "line 7: bad duration soon: milliseconds, 0 to 600000"},
      {"hold xp.pick.command sim/x", "line 7: usage: hold xp.pick.command NAME MS"},
      {"hold xp.pick.command @i1 2",
       "line 7: usage: hold xp.pick.command @INSTANCE N MS"},
      {"toggle xp.pick @i1 first",
       "line 7: bad entry @i1 first: @INSTANCE and a number, 1 to 1000"},
      {"press xp.pick.command @ 1",
       "line 7: bad entry @ 1: @INSTANCE and a number, 1 to 1000"},
      {"set xp.pick sim/x", "line 7: usage: set xp.pick NAME VALUE"},
      {"press xp.learn Begin", "line 7: usage: press xp.learn Start|Stop"},
      {"expect learned.dataref", "line 7: usage: expect STATE VALUE within MS"},
      {"step xp.dataref sim/hdg 1 0 360",
       "line 7: usage: step xp.dataref NAME STEP MIN MAX wrap|stop"},
      {"press xp.command", "line 7: usage: press xp.command NAME"},
      {"hold xp.command sim/starters/engage_starter_1",
       "line 7: usage: hold xp.command NAME MS"},
      {"hold xp.command sim/starters/engage_starter_1 soon",
       "line 7: bad duration soon: milliseconds, 0 to 600000"},
      {"set xp.dataref sim/x", "line 7: usage: set xp.dataref NAME VALUE"},
      {"set xp.command sim/x 1", "line 7: usage: set xp.dataref NAME VALUE"},
      {"toggle xp.dataref", "line 7: usage: toggle xp.dataref NAME"},
      {"show xp_dataref sim/x 0", "line 7: usage: show xp_dataref NAME MIN MAX"},
      {"show flaps", "line 7: usage: show xp_dataref NAME MIN MAX"},
      {"slide xp_dataref sim/x 0 1",
       "line 7: usage: slide xp_dataref NAME MIN MAX VALUE"},
      {"slide xp_dataref sim/x 0 1 100.5",
       "line 7: bad slider value 100.5: a whole number, 0 to 100"},
      {"expect slider xp_dataref sim/x 0 1 50 within",
       "line 7: usage: expect slider xp_dataref NAME MIN MAX VALUE within MS"},
      {"expect xp.RPM 1000 within 2000", "line 7: unknown state xp.RPM"},
      {"expect xp. 1000 within 2000", "line 7: unknown state xp."},
      {"expect resent magneto within 2000", "line 7: unknown state magneto"},
      {"expect resent magnetos in 2000", "line 7: usage: expect resent STATE within MS"},
      {"page", "line 7: usage: page NAME"},
      {"slide flaps", "line 7: usage: slide SLIDER VALUE"},
      {"slide flap 35", "line 7: unknown slider flap"},
      {"slide flaps 101", "line 7: bad slider value 101: a whole number, 0 to 100"},
      {"slide flaps -1", "line 7: bad slider value -1: a whole number, 0 to 100"},
      {"slide flaps 35.5", "line 7: bad slider value 35.5: a whole number, 0 to 100"},
      {"expect slider flaps 33 in 2000",
       "line 7: usage: expect slider SLIDER VALUE within MS"},
      {"expect slider gear 33 within 2000", "line 7: unknown slider gear"},
      {"expect slider flaps up within 2000",
       "line 7: bad slider value up: a whole number, 0 to 100"},
      {"press", "line 7: usage: press ACTION"},
      {"press beacon_lights_on now", "line 7: usage: press ACTION"},
      {"press beacon_light_on", "line 7: unknown action beacon_light_on"},  // a typo
      {"press brenlow.state.magnetos", "line 7: unknown action brenlow.state.magnetos"},
      {"hold beacon_lights_on 500",  // Touch Portal holds only On Hold actions
       "line 7: brenlow.beacon_lights_on cannot be held: only "
       "brenlow.magnetos_start_press and brenlow.xp.command have an On Hold"},
      {"hold magnetos_start_press", "line 7: usage: hold ACTION MS"},
      {"hold magnetos_start_press 1.5",
       "line 7: bad duration 1.5: milliseconds, 0 to 600000"},
      {"wait -1", "line 7: bad duration -1: milliseconds, 0 to 600000"},
      {"wait 600001", "line 7: bad duration 600001: milliseconds, 0 to 600000"},
      {"wait 99999999999999999999",
       "line 7: bad duration 99999999999999999999: milliseconds, 0 to 600000"},
      {"wait 1s", "line 7: bad duration 1s: milliseconds, 0 to 600000"},
      {"expect magnetos BOTH 2000", "line 7: usage: expect STATE VALUE within MS"},
      {"expect magnetos BOTH in 2000", "line 7: usage: expect STATE VALUE within MS"},
      {"expect magneto BOTH within 2000", "line 7: unknown state magneto"},
      {"expect magnetos BOTH within soon",
       "line 7: bad duration soon: milliseconds, 0 to 600000"},
      {"close now", "line 7: usage: close"},
      {"press \x1b[2Jbeacon",
       "line 7: unknown action \\x1b[2Jbeacon"},  // no terminal control
  };
  for (const auto& c : cases) {
    // 7 is an arbitrary line number that must come back at the start of the error.
    const ParsedLine parsed = parse_script_line(c.line, 7);
    EXPECT_EQ(parsed.error, c.error) << c.line;
    EXPECT_FALSE(parsed.step) << c.line;
  }
  // A script with an error keeps the good steps but reports the line.
  std::istringstream in("press beacon_lights_on\nwait soon\n");
  // Here the number comes from parse_script's own count: the bad wait is the second line.
  const Script script = parse_script(in);
  EXPECT_EQ(script.errors, std::vector<std::string>{
                               "line 2: bad duration soon: milliseconds, 0 to 600000"});
}

// A stand-in plugin: a blocking client on the runner's host.
class ScriptRunnerTest : public ::testing::Test {
 protected:
  // The runner's output goes into printed so that tests can compare it. The close timeout is short
  // because one test waits for it to run out, while five seconds to connect leaves room for a slow
  // machine.
  ScriptRunnerTest()
      : runner(host, [this](std::string_view line) { printed.emplace_back(line); },
               {.connect_timeout = 5s, .close_timeout = 200ms}) {}

  // Connects as the plugin and does the pairing. The "info" answer must be read here, or the first
  // read_line of a test would return it. A failed ASSERT leaves this helper but not the test that
  // called it.
  void connect_and_pair() {
    plugin.connect({asio::ip::make_address_v4("127.0.0.1"), host.port()});
    send(R"({"type":"pair","id":"brenlow"})");
    ASSERT_EQ(nlohmann::json::parse(read_line())["type"], "info");
  }
  // The newline ends a message. The temporary string may be passed directly because write returns
  // only after all of it has been handed over.
  void send(const std::string& line) { asio::write(plugin, asio::buffer(line + "\n")); }
  // read_until may take in more than one line; the rest stays in input for the next call, which is
  // why the buffer is a member. It blocks until a line comes, and throws if the connection ends
  // first.
  std::string read_line() {
    asio::read_until(plugin, input, '\n');
    std::string line;
    std::getline(std::istream(&input), line);
    return line;
  }
  static ScriptStep step(const std::string& text) {
    auto parsed = parse_script_line(text, 1);
    EXPECT_TRUE(parsed.step) << parsed.error;
    return parsed.step.value_or(ScriptStep{});
  }

  // The order of the members matters: host and printed are built before the runner that uses them,
  // and io before the socket. Destruction goes the other way, so the socket closes before the
  // runner goes.
  FakeHost host;
  std::vector<std::string> printed;  // the runner prints on one thread at a time
  ScriptRunner runner;
  asio::io_context io;
  asio::ip::tcp::socket plugin{io};
  asio::streambuf input;
};

// A state's value comes first from its creation and then from updates, and an expectation holds
// just for the latest one.
TEST_F(ScriptRunnerTest, ExpectsHoldOnlyForTheValueSeen) {
  connect_and_pair();
  ASSERT_TRUE(runner.wait_for_plugin());
  // No update follows, so the OFF expected next can come only from defaultValue.
  send(
      R"({"type":"createState","id":"brenlow.state.magnetos","desc":"Magnetos State","defaultValue":"OFF"})");
  EXPECT_TRUE(runner.run(step("expect magnetos OFF within 5000")));
  EXPECT_FALSE(runner.run(step("expect magnetos BOTH within 50")));
  // The first 13 characters hold the time, which changes from run to run, so they are copied from
  // the line itself and the comparison covers the rest.
  EXPECT_EQ(printed.back(),
            printed.back().substr(0, 13) +
                "host FAILED (line 1): magnetos is OFF, not BOTH, after 50 ms");
  EXPECT_EQ(runner.failures(), 1);

  EXPECT_TRUE(runner.run(step("press magnetos_both")));
  // A press without fields still sends "data", as an empty array.
  EXPECT_EQ(nlohmann::json::parse(read_line()),
            (nlohmann::json{{"type", "action"},
                            {"pluginId", "brenlow"},
                            {"actionId", "brenlow.magnetos_both"},
                            {"data", nlohmann::json::array()}}));
  send(R"({"type":"stateUpdate","id":"brenlow.state.magnetos","value":"BOTH"})");
  EXPECT_TRUE(runner.run(step("expect magnetos BOTH within 5000")));
  // The count is still 1: expectations that hold add nothing to it.
  EXPECT_EQ(runner.failures(), 1);

  const auto table = runner.state_table();
  // The table has rows for states the plugin has not created; these show "-", as beacon_lights
  // does below.
  ASSERT_EQ(table.size(), 16u);
  EXPECT_NE(table[7].find("magnetos               BOTH"), std::string::npos) << table[7];
  EXPECT_NE(table[0].find("beacon_lights          -"), std::string::npos) << table[0];
}

// The host names a slider to the plugin by a short id before its first move. Afterwards the plugin
// may move it by either id, and both must reach the same slider.
TEST_F(ScriptRunnerTest, SlidesAndFollowsTheSliderByEitherId) {
  connect_and_pair();
  ASSERT_TRUE(runner.wait_for_plugin());
  EXPECT_TRUE(runner.run(step("slide flaps 35")));
  // The long id is "pc_", the plugin's id, "_" and the slider's own id.
  EXPECT_EQ(nlohmann::json::parse(read_line()),
            (nlohmann::json{{"type", "shortConnectorIdNotification"},
                            {"pluginId", "brenlow"},
                            {"shortId", "sid1"},
                            {"connectorId", "pc_brenlow_brenlow.connector.flaps"}}));
  EXPECT_EQ(nlohmann::json::parse(read_line()),
            (nlohmann::json{{"type", "connectorChange"},
                            {"pluginId", "brenlow"},
                            {"connectorId", "brenlow.connector.flaps"},
                            {"value", 35},
                            {"data", nlohmann::json::array()}}));
  // The slider shows where the finger left it until the plugin moves it.
  EXPECT_FALSE(runner.run(step("expect slider flaps 33 within 50")));
  // 35 is what the slide step itself set, so the runner keeps a slider's value even when the
  // plugin has sent nothing.
  EXPECT_EQ(printed.back(), printed.back().substr(0, 13) +
                                "host FAILED (line 1): slider flaps is 35, not 33, "
                                "after 50 ms");
  // First the short id moves the slider to 33, then the long id moves it to 0, so each check needs
  // its own update to have arrived.
  send(R"({"type":"connectorUpdate","shortId":"sid1","value":33})");
  EXPECT_TRUE(runner.run(step("expect slider flaps 33 within 5000")));
  send(
      R"({"type":"connectorUpdate","connectorId":"pc_brenlow_brenlow.connector.flaps","value":0})");
  EXPECT_TRUE(runner.run(step("expect slider flaps 0 within 5000")));
  // The short id is named once.
  EXPECT_TRUE(runner.run(step("slide flaps 0")));
  // If the short id were announced again, that message would be read here and the type would
  // differ.
  EXPECT_EQ(nlohmann::json::parse(read_line())["type"], "connectorChange");
  EXPECT_EQ(runner.failures(), 1);
}

// Goes through steps that take any X-Plane name: commands, datarefs, a slider with its own data,
// notifications and the re-send of states after a page change. The parts build on each other,
// since the short id, the failure count and the state table carry over.
TEST_F(ScriptRunnerTest, DrivesAnyXplaneCommandDatarefAndSlider) {
  connect_and_pair();
  ASSERT_TRUE(runner.wait_for_plugin());
  using nlohmann::json;
  auto field = [](const char* id, const char* value) {
    return json{{"id", id}, {"value", value}};
  };
  auto action = [](const char* type, const char* id, json data) {
    return json{
        {"type", type}, {"pluginId", "brenlow"}, {"actionId", id}, {"data", data}};
  };
  // Press and hold send the same data; only the message's type differs.
  const json command_name =
      json::array({field("brenlow.xp.command.name", "sim/starters/engage_starter_1")});

  EXPECT_TRUE(runner.run(step("press xp.command sim/starters/engage_starter_1")));
  EXPECT_EQ(json::parse(read_line()),
            action("action", "brenlow.xp.command", command_name));
  EXPECT_TRUE(runner.run(step("hold xp.command sim/starters/engage_starter_1 0")));
  // A hold sends "down" and then "up", and a duration of 0 must still give both, in this order.
  EXPECT_EQ(json::parse(read_line()), action("down", "brenlow.xp.command", command_name));
  EXPECT_EQ(json::parse(read_line()), action("up", "brenlow.xp.command", command_name));
  // Values go as typed: the plugin judges them.
  EXPECT_TRUE(runner.run(step("set xp.dataref sim/a[1] abc")));
  EXPECT_EQ(json::parse(read_line()),
            action("action", "brenlow.xp.dataref.set",
                   json::array({field("brenlow.xp.dataref.set.name", "sim/a[1]"),
                                field("brenlow.xp.dataref.set.value", "abc")})));
  EXPECT_TRUE(runner.run(step("toggle xp.dataref sim/b")));
  EXPECT_EQ(json::parse(read_line()),
            action("action", "brenlow.xp.dataref.toggle",
                   json::array({field("brenlow.xp.dataref.toggle.name", "sim/b")})));

  EXPECT_TRUE(runner.run(step("step xp.dataref sim/hdg -5 0 360 wrap")));
  // The numbers travel as strings, in the order name, step, min, max, ends.
  EXPECT_EQ(json::parse(read_line()),
            action("action", "brenlow.xp.dataref.step",
                   json::array({field("brenlow.xp.dataref.step.name", "sim/hdg"),
                                field("brenlow.xp.dataref.step.step", "-5"),
                                field("brenlow.xp.dataref.step.min", "0"),
                                field("brenlow.xp.dataref.step.max", "360"),
                                field("brenlow.xp.dataref.step.ends", "wrap")})));

  // X-Plane's side: shown with entry.tp's defaults until the plugin sends;
  // notifications recorded.
  EXPECT_TRUE(runner.run(step("expect xplane.connected No within 0")));
  send(R"({"type":"showNotification","notificationId":"brenlow.xplane.silent",)"
       R"("title":"t","msg":"m","options":[{"id":"ok","title":"OK"}]})");
  send(R"({"type":"stateUpdate","id":"brenlow.state.xplane.connected","value":"Yes"})");
  // Seen in order: the notification before the state.
  EXPECT_TRUE(runner.run(step("expect xplane.connected Yes within 5000")));
  // The runner keeps the notification's id and leaves out its title, message and options.
  EXPECT_EQ(runner.notifications(), std::vector<std::string>{"brenlow.xplane.silent"});

  // A dataref slider: named once by its long id with its data, then moved.
  const std::string instance =
      "brenlow.connector.xp_dataref|brenlow.connector.xp_dataref.name=sim/p"
      "|brenlow.connector.xp_dataref.min=0|brenlow.connector.xp_dataref.max=2";
  EXPECT_TRUE(runner.run(step("show xp_dataref sim/p 0 2")));
  // Showing a slider announces it without moving it. Its long id carries the data as
  // "|field=value" parts, so the same slider with other data gets another long id.
  EXPECT_EQ(json::parse(read_line()), (json{{"type", "shortConnectorIdNotification"},
                                            {"pluginId", "brenlow"},
                                            {"shortId", "sid1"},
                                            {"connectorId", "pc_brenlow_" + instance}}));
  EXPECT_TRUE(runner.run(step("slide xp_dataref sim/p 0 2 25")));
  // The announcement was made by the show step, so the move comes first here. It uses the plain
  // slider id and sends the fields apart, in data.
  EXPECT_EQ(
      json::parse(read_line()),
      (json{{"type", "connectorChange"},
            {"pluginId", "brenlow"},
            {"connectorId", "brenlow.connector.xp_dataref"},
            {"value", 25},
            {"data", json::array({field("brenlow.connector.xp_dataref.name", "sim/p"),
                                  field("brenlow.connector.xp_dataref.min", "0"),
                                  field("brenlow.connector.xp_dataref.max", "2")})}}));
  send(R"({"type":"connectorUpdate","shortId":"sid1","value":40})");
  EXPECT_TRUE(runner.run(step("expect slider xp_dataref sim/p 0 2 40 within 5000")));
  // Another instance of the same slider (other data) is another slider.
  EXPECT_FALSE(runner.run(step("expect slider xp_dataref sim/p 0 1 40 within 50")));
  // The maximum is 1 here and not 2, so this is a slider that has had no value, and the 40 sent to
  // sid1 does not count for it.
  EXPECT_EQ(printed.back(), printed.back().substr(0, 13) +
                                "host FAILED (line 1): slider xp_dataref sim/p 0 1 is "
                                "not moved, not 40, after 50 ms");

  // An X-Plane state, and its re-send after a page change.
  send(
      R"({"type":"createState","id":"brenlow.state.xp.rpm","desc":"X-Plane: rpm","defaultValue":"0"})");
  send(R"({"type":"stateUpdate","id":"brenlow.state.xp.rpm","value":"1000"})");
  EXPECT_TRUE(runner.run(step("expect xp.rpm 1000 within 5000")));
  EXPECT_TRUE(runner.run(step("page (main)/engine.tml")));
  // The page step tells the plugin about the new page with a broadcast; the state's earlier update
  // no longer counts as a re-send.
  EXPECT_EQ(json::parse(read_line()), (json{{"type", "broadcast"},
                                            {"event", "pageChange"},
                                            {"pageName", "(main)/engine.tml"}}));
  EXPECT_FALSE(runner.run(step("expect resent xp.rpm within 50")));
  // The value is still 1000: what counts is that an update arrives after the page change, not that
  // the value differs.
  send(R"({"type":"stateUpdate","id":"brenlow.state.xp.rpm","value":"1000"})");
  EXPECT_TRUE(runner.run(step("expect resent xp.rpm within 5000")));
  // The two failures are the slider with the other maximum and the re-send that had not yet come.
  EXPECT_EQ(runner.failures(), 2);
  const auto table = runner.state_table();
  // The state created during the test adds a row at the end, after the 16 that a runner shows from
  // the start.
  ASSERT_EQ(table.size(), 17u);
  EXPECT_EQ(table.back(), "  xp.rpm                 1000");
  EXPECT_EQ(table[12], "  xplane.connected       Yes");
}

// The plugin side does not hang up, so the step waits out the 200 ms close timeout and then fails.
TEST_F(ScriptRunnerTest, CloseFailsWhenThePluginKeepsTheConnection) {
  connect_and_pair();
  ASSERT_TRUE(runner.wait_for_plugin());
  EXPECT_FALSE(runner.run(step("close")));
  // The request did go out: it has been waiting in the socket while the step ran, and is read only
  // now.
  EXPECT_EQ(nlohmann::json::parse(read_line())["type"], "closePlugin");
  EXPECT_EQ(runner.failures(), 1);
}

}  // namespace
}  // namespace brenlow::tools
