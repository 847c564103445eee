// CockpitNames: the cockpit's names as X-Plane has them, its entries and
// runs, the late look-ups.

#include "xplane/core/cockpit_names.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "protocol/protocol.h"
#include "src/testing/temp_dir.h"
#include "xplane/core/bounded_log.h"
#include "xplane/core/fake_sim.h"

namespace brenlow::xplane {
namespace {

namespace fs = std::filesystem;

// Checks CockpitNames against a temporary aircraft folder and a fake sim. A test registers
// commands and datarefs in the sim, has cockpit() write an .acf and one object, then calls
// aircraft_loaded() and settle(), which steps frames until the reading is over. The result is
// compared through texts(), the group names and the log. The order matters: a name registered
// after settle() can be met only by a late look-up, which the second test drives by setting the
// sim's clock by hand.
struct CockpitNamesTest : ::testing::Test {
  CockpitNamesTest() { fs::create_directories(dir.path / "Acme"); }

  void cockpit(const std::string& manipulators) {
    // This .acf lists no objects, so the object below is reached through its name, which is the
    // .acf's stem followed by "_cockpit".
    std::ofstream(dir.path / "Acme" / "Acme.acf") << "I\n1200 Version\nACF\n";
    // The three header lines are what HeaderCheck asks for; without them the manipulators after
    // them would not be read. The temporary stream closes at the end of the statement, so the file
    // is complete before a load begins.
    std::ofstream(dir.path / "Acme" / "Acme_cockpit.obj") << "A\n800\nOBJ\n" << manipulators;
  }
  // Steps frames until the reading is taken and its look-ups done.
  void settle() {
    // Real time, not the sim's clock: a reading that never ends fails the expectations after ten
    // seconds instead of hanging the test.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
      names.step();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (names.busy() && std::chrono::steady_clock::now() < until);
  }
  std::vector<std::string> texts(bool commands, std::string_view group) const {
    std::vector<std::string> out;
    for (const CockpitEntry* e : names.found().entries(commands, group)) out.push_back(e->text());
    return out;
  }

  // Built in this order and destroyed in reverse: names uses sim and log, and the folder goes
  // last, after whatever may still read from it.
  test::TempDir dir;
  FakeSim sim;
  detail::BoundedLog log{sim};
  CockpitNames names{sim, log};
};

TEST_F(CockpitNamesTest, EntriesByTooltipThenNameAndOnlyWhatXplaneHas) {
  sim.add_command("acme/ap/hdg_up");
  sim.add_command("acme/ap/hdg_dn");
  sim.add_command("acme/elec/horn");
  sim.add_command("sim/electrical/battery_1_toggle");
  // Eight elements make [0] a valid index and [9] one past the end, so only the first of the two
  // battery switches below becomes an entry.
  sim.add_typed_dataref("sim/cockpit2/electrical/battery_on", Sim::kTypeIntArray, 8);
  sim.add_typed_dataref("acme/lt/panel", Sim::kTypeFloatArray, 4);
  sim.add_typed_dataref("acme/lt/dome", Sim::kTypeInt);
  sim.set_read_only("acme/lt/dome");
  sim.add_typed_dataref("acme/lt/gone", Sim::kTypeInt);
  sim.orphan("acme/lt/gone");
  sim.add_typed_dataref("acme/lt/text", Sim::kTypeData, 40);
  cockpit(
      "ATTR_manip_command_knob rotate_small acme/ap/hdg_up acme/ap/hdg_dn HDG bug\n"
      "ATTR_manip_command button sim/electrical/battery_1_toggle battery\n"
      "ATTR_manip_command button acme/elec/horn\n"
      "ATTR_manip_command button acme/elec/absent Absent\n"
      "ATTR_manip_toggle hand 1 0 sim/cockpit2/electrical/battery_on[0] Battery master\n"
      "ATTR_manip_toggle hand 1 0 sim/cockpit2/electrical/battery_on[9] Beyond the array\n"
      "ATTR_manip_axis_knob rotate_small 0 1 0.1 0.1 acme/lt/panel Panel\n"
      "ATTR_manip_toggle hand 1 0 acme/lt/dome Dome\n"
      "ATTR_manip_toggle hand 1 0 acme/lt/dome Dome light\n"
      "ATTR_manip_toggle hand 1 0 acme/lt/gone Orphaned\n"
      "ATTR_manip_toggle hand 1 0 acme/lt/text Bytes\n");
  names.aircraft_loaded(dir.path / "Acme" / "Acme.acf");
  settle();
  const std::string sep(protocol::WORDS_SEPARATOR);
  // The order ignores case, as "battery" comes before "HDG bug", and an entry without a tooltip
  // comes after those with one. The absent command is left out.
  EXPECT_EQ(texts(true, protocol::COCKPIT_GROUP),
            (std::vector<std::string>{"battery" + sep + "sim/electrical/battery_1_toggle",
                                      "HDG bug" + sep + "acme/ap/hdg_dn",
                                      "HDG bug" + sep + "acme/ap/hdg_up", "acme/elec/horn"}));
  // The array named without an index is listed as its element [0]. The orphaned dataref, the byte
  // dataref and the index beyond the array are gone, while dome stays twice because its tooltips
  // differ.
  EXPECT_EQ(texts(false, protocol::COCKPIT_GROUP),
            (std::vector<std::string>{"Battery master" + sep + "sim/cockpit2/electrical/battery_on[0]",
                                      "Dome" + sep + "acme/lt/dome",
                                      "Dome light" + sep + "acme/lt/dome",
                                      "Panel" + sep + "acme/lt/panel[0]"}));
  EXPECT_TRUE(names.found().datarefs[0].writable);
  EXPECT_FALSE(names.found().datarefs[1].writable);
  EXPECT_EQ(names.found().groups(true), std::vector<std::string>{"(this cockpit)"});
  // The log counts what the object names, before any look-up: absent is among the 5 commands, and
  // dome, named by two switches, is one of the 6 datarefs.
  EXPECT_EQ(sim.logs.back(), "cockpit: 1 object, 11 switches, 5 commands, 6 datarefs");

  // Another load forgets it all.
  cockpit("");
  names.aircraft_loaded(dir.path / "Acme" / "Acme.acf");
  settle();
  EXPECT_TRUE(names.found().groups(true).empty());
  EXPECT_TRUE(names.found().groups(false).empty());
}

TEST_F(CockpitNamesTest, RunsOf150AndTheLateLookUps) {
  std::string lines;
  for (int i = 0; i < 320; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "acme/sw/s%03d", i);
    lines += std::string("ATTR_manip_command button ") + name + " Switch " + name + "\n";
    // Only the first 300 exist at the load, exactly two runs of 150; the last 20 are left for the
    // late look-up.
    if (i < 300) sim.add_command(name);
  }
  cockpit(lines);
  names.aircraft_loaded(dir.path / "Acme" / "Acme.acf");
  settle();
  EXPECT_EQ(names.found().groups(true),
            (std::vector<std::string>{"(this cockpit) (1)", "(this cockpit) (2)"}));
  EXPECT_EQ(texts(true, "(this cockpit) (1)").size(), 150u);
  EXPECT_EQ(texts(true, "(this cockpit) (2)").size(), 150u);
  EXPECT_TRUE(texts(true, "(this cockpit)").empty());
  EXPECT_TRUE(texts(true, "(this cockpit) (3)").empty());

  // The aircraft's plugin makes the rest a second later: found 2 s after the
  // load, and nothing changes at 10 s.
  const std::uint64_t before = names.generation();
  for (int i = 300; i < 320; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "acme/sw/s%03d", i);
    sim.add_command(name);
  }
  sim.clock = 1.9;
  names.step();
  EXPECT_EQ(names.generation(), before);
  sim.clock = 2.0;
  names.step();
  // One step for all 20 new commands together, not one for each.
  EXPECT_EQ(names.generation(), before + 1);
  EXPECT_EQ(names.found().groups(true).size(), 3u);
  EXPECT_EQ(texts(true, "(this cockpit) (3)").back(),
            "Switch acme/sw/s319" + std::string(protocol::WORDS_SEPARATOR) + "acme/sw/s319");
  sim.clock = 10.0;
  names.step();
  EXPECT_EQ(names.generation(), before + 1);
}

}  // namespace
}  // namespace brenlow::xplane
