// Tests of the mapping file as a pilot meets it: the shipped example copied
// as it is, JSON mistakes named with their place, and the names a row may
// use.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/action_dispatch.h"
#include "host/touch_portal_states.h"
#include "xplane/core/fake_sim.h"
#include "xplane/core/mapping.h"
#include "xplane/core/peer.h"
#include "xplane/core/pilot_names.h"

namespace brenlow::xplane {
namespace {

std::string read_example() {
  std::ifstream in(BRENLOW_XPLANE_EXAMPLE_MAPPING);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

/// A peer over stock X-Plane, with the datagrams it sent.
struct StockPeer {
  StockPeer() : peer(sim, [this](std::string_view d) { sent.emplace_back(d); }) {}
  FakeSim sim = FakeSim::stock();
  std::vector<std::string> sent;
  Peer peer;
};

// mapping.example.json copied as mapping.json: on stock aircraft every
// command does what the built-in table does and every switch reports what it
// reports, whatever the switches read, and nothing else is sent.
TEST(MappingFileForPilots, ExampleCopiedChangesNothingForStockAircraft) {
  const std::string example = read_example();
  ASSERT_FALSE(example.empty()) << BRENLOW_XPLANE_EXAMPLE_MAPPING;
  // Stock aircraft by file name and ICAO code, and one of neither.
  const std::vector<std::pair<std::string, std::string>> aircraft = {
      {"Cessna_172SP.acf", "C172"},
      {"Baron_58.acf", "BE58"},
      {"Cirrus_SR22.acf", "SR22"},
      {"KingAir_C90B.acf", "BE9L"},
      {"", ""}};
  // The datarefs the built-in table reads.
  std::vector<std::string> read;
  for (const ComponentRow& row : builtin_mapping().components) {
    for (const DatarefName& d : row.read)
      read.push_back(d.index < 0 ? d.name : d.name + "[" + std::to_string(d.index) + "]");
  }
  for (const auto& [file, icao] : aircraft) {
    StockPeer builtin;
    StockPeer copied;
    EXPECT_EQ(copied.peer.load_mapping(example), 0);
    for (StockPeer* p : {&builtin, &copied}) {
      p->peer.resolve(file, icao);
      p->peer.tick();
    }
    EXPECT_EQ(copied.peer.profile(), "") << file;
    EXPECT_EQ(copied.peer.mapping_problems(), 0) << file;
    EXPECT_EQ(copied.sent, builtin.sent) << file;
    for (double value : {1.0, 0.6, 2.0, 3.0, 4.0, 0.0}) {
      for (StockPeer* p : {&builtin, &copied}) {
        p->sent.clear();
        for (const auto& name : read) p->sim.value(name) = value;
        p->sim.clock += 1;
        p->peer.tick();
      }
      EXPECT_EQ(copied.sent, builtin.sent) << file << " reading " << value;
    }
    for (std::string_view command : COMMAND_NAMES) {
      for (StockPeer* p : {&builtin, &copied}) {
        p->sim.calls.clear();
        p->sent.clear();
        // Twice, as a held START's repeats come.
        for (int i = 0; i < 2; ++i) {
          p->peer.handle_datagram(R"({"command": ")" + std::string(command) + R"("})");
          p->sim.clock += 0.1;
          p->peer.tick();
        }
        p->peer.release();
      }
      EXPECT_EQ(copied.sim.calls, builtin.sim.calls) << file << " " << command;
      EXPECT_EQ(copied.sent, builtin.sent) << file << " " << command;
    }
  }
}

/// The log lines of applying `text` over the built-in table.
std::vector<std::string> lines_of(std::string_view text) {
  Mapping mapping = builtin_mapping();
  std::vector<std::string> lines;
  apply_mapping_file(mapping, text,
                     [&lines](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

// A file that is not JSON: where the mistake is, and which of the usual ones.
TEST(MappingFileForPilots, JsonMistakesNamedWithTheirPlace) {
  const std::string used = "; the built-in table is used";
  struct Case {
    const char* text;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"{\"commands\": {\n  \"a\": 1,\n}}",
       "line 2, column 9: a comma after the last item; remove it (JSON allows none "
       "before } or ])"},
      {"{\"states\": [1, 2, ]}",
       "line 1, column 17: a comma after the last item; remove it (JSON allows none "
       "before } or ])"},
      {"{\"commands\": {\"a\": 1\n   \"b\": 2}}",
       "line 2, column 4: a comma missing before this item"},
      {"{\"commands\": {\"a\": {\"x\": 1}\n\t\"b\": 2}}",
       "line 2, column 2: a comma missing before this item"},
      {"{\"a\": [10 20]}", "line 1, column 11: a comma missing before this item"},
      {"{\n  // the pump\n  \"a\": 1}",
       "line 2, column 3: a comment, which JSON does not have; write a note as a key "
       "starting with _ (\"_note\": \"...\")"},
      {"{\"a\": 1 /* x */}",
       "line 1, column 9: a comment, which JSON does not have; write a note as a key "
       "starting with _ (\"_note\": \"...\")"},
      {"# notes\n{}",
       "line 1, column 1: a comment, which JSON does not have; write a note as a key "
       "starting with _ (\"_note\": \"...\")"},
      {"{'commands': {}}",
       "line 1, column 2: single quotes; JSON's names and texts take \""},
      {"{commands: {}}", "line 1, column 2: a name without its double quotes (\"name\")"},
      {"{\"commands\": {\"a\": 1}",
       "line 1, column 22: the text ends before it is "
       "complete (a closing } or ] missing?)"},
      {"{\"commands\": {}}}",
       "line 1, column 17: more after the end (a } or ] too many?)"},
      // Columns count characters, not bytes.
      {"{\"_é\": \"ü\",}",
       "line 1, column 11: a comma after the last item; remove it "
       "(JSON allows none before } or ])"},
      {"{\"_a\": \"\xff\"}",
       "line 1, column 9: a byte that is not UTF-8 text; save the file as UTF-8"},
      // Others in the parser's words.
      {"{\"a\": tru}",
       "line 1, column 10: syntax error while parsing value - invalid "
       "literal; last read: '\"a\": tru}'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lines_of(c.text),
              std::vector<std::string>{"mapping: not valid JSON at " + c.line + used})
        << c.text;
  }
}

// A row may name a command by its Touch Portal action id, a switch by its
// state id, as Touch Portal's side of brenlow has them.
TEST(MappingFileForPilots, TouchPortalsIdsNameTheSameRows) {
  for (const auto& action : host::action_map()) {
    const auto command = command_index(action.command);
    ASSERT_TRUE(command) << action.command;
    std::string_view id = action.action_id;
    EXPECT_EQ(command_by_pilot_name(id), command) << id;
    id.remove_prefix(std::string_view("brenlow.").size());
    EXPECT_EQ(command_by_pilot_name(id), command) << id;
  }
  EXPECT_EQ(command_by_pilot_name(host::MAGNETOS_START_PRESS),
            command_index("magnetos_start"));
  for (std::size_t i = 0; i < COMPONENT_NAMES.size(); ++i) {
    std::string_view id = host::component_state_id(COMPONENT_NAMES[i]);
    EXPECT_EQ(component_by_pilot_name(COMPONENT_NAMES[i]), i);
    EXPECT_EQ(component_by_pilot_name(id), i) << id;
    id.remove_prefix(std::string_view("brenlow.state.").size());
    EXPECT_EQ(component_by_pilot_name(id), i) << id;
  }
  // Both in one file, in a profile too: the rows are those of the design's names.
  FakeSim sim = FakeSim::stock();
  sim.add_command("acme/prop_max");
  sim.add_dataref("acme/map_shown", false, 1);
  Peer peer(sim, [](std::string_view) {});
  EXPECT_EQ(peer.load_mapping(R"({"aircraft": {"icao:ACME": {
      "commands": {"propeller_high": {"once": "acme/prop_max"}},
      "components": {"brenlow.state.sim_map": {"read": "acme/map_shown"}}}}})"),
            0);
  peer.resolve("", "ACME");
  sim.calls.clear();
  peer.handle_datagram(R"({"command": "propeller_high_rpm"})");
  EXPECT_EQ(sim.calls, std::vector<std::string>{"once acme/prop_max"});
}

// An unknown name: one line, with the nearest known name when one is near.
TEST(MappingFileForPilots, UnknownNamesGetTheNearestKnownOne) {
  struct Case {
    const char* section;
    const char* name;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"commands", "propeller_hi",
       R"(unknown command name "propeller_hi" (did you mean "propeller_high"?))"},
      {"commands", "Beacon_Lights_On",
       R"(unknown command name "Beacon_Lights_On" (did you mean "beacon_lights_on"?))"},
      {"commands", "brenlow.landing_light_on",
       R"(unknown command name "brenlow.landing_light_on" (did you mean "landing_lights_on"?))"},
      {"commands", "magnetos_start_release",
       R"(unknown command name "magnetos_start_release" (did you mean "magnetos_start_press"?))"},
      {"commands", "flaps", R"(unknown command name "flaps")"},
      {"commands", "sim/lights/beacon_lights_on",
       R"(unknown command name "sim/lights/beacon_lights_on")"},
      {"components", "sim_map_visibl",
       R"(unknown component "sim_map_visibl" (did you mean "sim_map_visible"?))"},
      {"components", "fuelpump",
       R"(unknown component "fuelpump" (did you mean "fuel_pump"?))"},
      {"components", "rpm", R"(unknown component "rpm")"},
  };
  for (const auto& c : cases) {
    const std::string text =
        std::string(R"({")") + c.section + R"(": {")" + c.name + R"(": {}}})";
    EXPECT_EQ(lines_of(text),
              std::vector<std::string>{"mapping: " + std::string(c.line) + "; ignored"})
        << c.name;
  }
}

}  // namespace
}  // namespace brenlow::xplane
