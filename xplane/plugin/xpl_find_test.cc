// brenlow.xpl lists X-Plane's names on request, in the fake X-Plane's engine
// in this process: the groups and a group's names asked over UDP and read in
// parts, from X-Plane 12's dataref list or from X-Plane 11's DataRefs.txt,
// and a Disable while the catalogue is half built.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tools/xplane_host/aircraft.h"
#include "xplane/plugin/xpl_in_process.h"

namespace brenlow::xplane {
namespace {

using brenlow::xplane_host::parse_dataref_declaration;
using nlohmann::json;

class XplFindTest : public XplInProcess {
 protected:
  /// Made-up lists in X-Plane's formats, in the fake X-Plane's folder.
  void write_lists(const std::string& commands, const std::string& datarefs) const {
    const auto plugins = dir_.path / "X-Plane/Resources/plugins";
    std::filesystem::create_directories(plugins);
    std::ofstream(plugins / "Commands.txt", std::ios::binary) << commands;
    std::ofstream(plugins / "DataRefs.txt", std::ios::binary) << datarefs;
  }
  /// Asks for `request` and runs frames until its last part came (at most
  /// 3 s); the items of every part, in order.
  std::vector<std::string> ask(const Udp& states, const std::string& request) {
    brenlow_.send(request);
    std::vector<std::string> items;
    int parts = -1;
    int seen = 0;
    for (int frame = 0; frame < 180 && seen != parts; ++frame) {
      frames(1);
      while (auto d = states.receive()) {
        if (!d->starts_with(R"({"type": "xp_found")")) continue;
        EXPECT_LE(d->size(), 1024u);
        const json part = json::parse(*d);
        EXPECT_EQ(part["part"], ++seen) << *d;
        parts = part["parts"];
        for (const auto& item : part.contains("names") ? part["names"] : part["groups"])
          items.push_back(item);
      }
    }
    EXPECT_EQ(seen, parts) << request << "\n" << all_lines();
    return items;
  }
  /// Runs frames until brenlow.xpl says another catalogue is in force (at
  /// most 3 s); whether it did.
  bool catalogue_changed(const Udp& states) {
    for (int frame = 0; frame < 180; ++frame) {
      frames(1);
      while (auto d = states.receive()) {
        if (d->starts_with(R"({"type": "xp_catalogue", "generation": )")) return true;
      }
    }
    return false;
  }
  static bool has(const std::vector<std::string>& items, const std::string& item) {
    return std::find(items.begin(), items.end(), item) != items.end();
  }
};

TEST_F(XplFindTest, GroupsAndNamesOverUdpFromEitherXPlane) {
  struct Case {
    int xplane_version;
    bool from_list;  // X-Plane 12's list, not DataRefs.txt
  };
  const Case cases[] = {{12, true}, {11, false}};
  for (const Case& c : cases) {
    Udp states(5051);
    ASSERT_TRUE(states.bound()) << "port 5051 is taken";
    write_lists(
        "sim/lights/beacon_lights_on          Beacon lights on.\n"
        "sim/lights/beacon_lights_off\tBeacon lights off.\r\n"
        "acme/panel/horn                      The horn.\n",
        "2 1200 made up for a test\n"
        "sim/cockpit2/electrical/battery_on\tint[8]\ty\tboolean\tBatteries.\n"
        "sim/cockpit2/electrical/generator_on\tint[8]\ty\tboolean\tGenerators.\n"
        "only/in/the/file\tfloat\ty\tratio\tNot in X-Plane 12's list.\n");
    HostConfig config;
    config.xplane_version = c.xplane_version;
    load(config);
    // Commands.txt's, and those of the built-in mapping that X-Plane has.
    const auto groups = ask(states, R"({"xp_find": "commands"})");
    EXPECT_TRUE(std::is_sorted(groups.begin(), groups.end()));
    for (const char* group : {"acme/panel", "sim/lights", "sim/starters"})
      EXPECT_TRUE(has(groups, group)) << group;
    const auto lights = ask(states, R"({"xp_find": "commands", "group": "sim/lights"})");
    ASSERT_GE(lights.size(), 2u);
    EXPECT_EQ(lights[0], "sim/lights/beacon_lights_off");
    EXPECT_EQ(lights[1], "sim/lights/beacon_lights_on");
    const auto electrical =
        ask(states, R"({"xp_find": "datarefs", "group": "sim/cockpit2/electrical"})");
    for (const char* name : {"sim/cockpit2/electrical/battery_on[0]",
                             "sim/cockpit2/electrical/battery_on[7]",
                             "sim/cockpit2/electrical/generator_on[7]"})
      EXPECT_TRUE(has(electrical, name)) << c.xplane_version << " " << name;
    EXPECT_FALSE(has(electrical, "sim/cockpit2/electrical/battery_on[8]"));
    const auto dataref_groups = ask(states, R"({"xp_find": "datarefs"})");
    EXPECT_EQ(has(dataref_groups, "only/in/the"), !c.from_list) << c.xplane_version;
    EXPECT_EQ(has(dataref_groups, "sim/time"), c.from_list) << c.xplane_version;

    // A dataref another plugin registers later: X-Plane 12 lists it, and
    // brenlow is told to ask again.
    ASSERT_TRUE(
        xplane_->register_dataref(*parse_dataref_declaration("acme/late/switch=ints:2")));
    EXPECT_EQ(catalogue_changed(states), c.from_list) << c.xplane_version;
    const std::vector<std::string> late =
        c.from_list
            ? std::vector<std::string>{"acme/late/switch[0]", "acme/late/switch[1]"}
            : std::vector<std::string>{};
    EXPECT_EQ(ask(states, R"({"xp_find": "datarefs", "group": "acme/late"})"), late);
    unload();
    EXPECT_EQ(xplane_->problems(), 0) << all_lines();
    lines_.clear();
  }
}

// Disabled while the catalogue is half built, enabled again: built afresh,
// and the request is answered.
TEST_F(XplFindTest, DisableWhileHalfBuiltThenEnableAgain) {
  Udp states(5051);
  ASSERT_TRUE(states.bound()) << "port 5051 is taken";
  std::string commands;
  for (int i = 0; i < 15000; ++i)
    commands += "acme/c" + std::to_string(i) + " A command.\n";
  write_lists(commands, "");
  load();
  brenlow_.send(R"({"xp_find": "commands"})");
  frames(3);
  EXPECT_EQ(count("brenlow: catalogue: "), 0);  // not built yet
  unload();
  load();
  EXPECT_TRUE(has(ask(states, R"({"xp_find": "commands"})"), "acme (100)"));
  EXPECT_EQ(count("brenlow: catalogue: "), 1) << all_lines();
  unload();
  EXPECT_EQ(xplane_->problems(), 0) << all_lines();
}

// Learning goes on over the catalogue that follows a late dataref, its
// words with what it learns; an orphaned dataref is gone from the next
// catalogue.
TEST_F(XplFindTest, LearningCarriedOverABuildAndOrphansGone) {
  Udp states(5051);
  ASSERT_TRUE(states.bound()) << "port 5051 is taken";
  write_lists("test/trim_up\tTrim up\n",
              "2 1200 made up for a test\n"
              "acme/panel/switch\tint\ty\tboolean\tThe panel's switch.\n");
  HostConfig config;
  config.xplane_version = 12;
  config.datarefs = {{"acme/panel/switch", xplmType_Int, 1, true, false}};
  load(config);
  std::vector<std::string> heard;
  const auto listen = [&](int n) {
    for (int i = 0; i < n; ++i) {
      frames(1);
      while (auto d = states.receive()) {
        if (d->find(R"("xp_learn)") != std::string::npos ||
            d->starts_with(R"({"type": "xp_catalogue")"))
          heard.push_back(*d);
      }
    }
  };
  brenlow_.send(R"({"xp_learn": true})");
  listen(300);  // the catalogue, then the baseline
  ASSERT_TRUE(
      xplane_->register_dataref(*parse_dataref_declaration("acme/late/knob=float")));
  listen(60);
  xplane_->flip_dataref("acme/panel/switch", 1);
  xplane_->flip_command("test/trim_up");  // told at once, the dataref at its read
  listen(3);
  ASSERT_GE(heard.size(), 3u) << all_lines();
  EXPECT_EQ(heard[0], R"({"type": "xp_learning", "on": true, "ready": false})");
  EXPECT_EQ(heard[1], R"({"type": "xp_learning", "on": true, "ready": true})");
  EXPECT_EQ(heard[2], R"({"type": "xp_catalogue", "generation": 2})");
  EXPECT_EQ(
      std::vector<std::string>(heard.begin() + 3, heard.end()),
      (std::vector<std::string>{
          R"({"type": "xp_learned", "kind": "command", "name": "test/trim_up", "words": "Trim up"})",
          R"j({"type": "xp_learned", "kind": "dataref", "name": "acme/panel/switch", "value": 1, "words": "The panel's switch. (boolean)"})j"}))
      << all_lines();
  EXPECT_TRUE(has(ask(states, R"({"xp_find": "datarefs"})"), "acme/late"));

  // The aircraft's plugin unloads with it: its dataref is not listed again.
  ASSERT_TRUE(xplane_->orphan("acme/panel/switch"));
  xplane_->load_aircraft("Baron_58.acf", "BE58");
  EXPECT_TRUE(catalogue_changed(states));
  EXPECT_FALSE(has(ask(states, R"({"xp_find": "datarefs"})"), "acme/panel"));
  unload();
  EXPECT_EQ(xplane_->problems(), 0) << all_lines();
}

}  // namespace
}  // namespace brenlow::xplane
