// brenlow.xpl in the fake X-Plane's engine, in this process, frame by frame
// on simulated time: the Plugins menu and its status, the reload command, the
// aircraft profiles, what Stop leaves behind, and time-outs after a month of
// X-Plane's uptime. The test plays brenlow: it sends to 127.0.0.1:5050, where
// the plugin listens (the fixed ports' lock).

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "xplane/plugin/xpl_in_process.h"

namespace brenlow::xplane {
namespace {

TEST_F(XplInProcess, StatusTellsPortBrenlowProfileAndProblems) {
  write_mapping(R"({"commands": {"fuel_pump_on": 1},
    "aircraft": {"Cessna_172SP.acf": {}}})");
  std::optional<Udp> squatter(std::in_place, 5050);
  ASSERT_TRUE(squatter->bound()) << "port 5050 is taken";
  load();
  EXPECT_EQ(xplane_->menu_items("Plugins"), std::vector<std::string>{"brenlow"});
  EXPECT_EQ(xplane_->menu_items(MENU),
            (std::vector<std::string>{
                "Status: port 5050 taken, not heard from brenlow, profile "
                "Cessna_172SP.acf, 1 problem, see Log.txt",
                "Reload mapping.json"}));
  EXPECT_FALSE(xplane_->menu_item_enabled(std::string(MENU) + "/" + status()));
  EXPECT_TRUE(xplane_->menu_item_enabled(RELOAD_ITEM));

  // Nothing changes: not renamed again.
  const int renamed = count("host: menu Plugins/brenlow/Status");
  seconds(3);
  EXPECT_EQ(count("host: menu Plugins/brenlow/Status"), renamed);

  squatter.reset();
  seconds(5.5);  // the plugin tries the port again every 5 s
  EXPECT_EQ(
      status(),
      "Status: listening on 5050, not heard from brenlow, profile Cessna_172SP.acf, 1 "
      "problem, see Log.txt");
  brenlow_.send(R"({"command": "beacon_lights_on"})");
  frames(61);
  EXPECT_EQ(
      status(),
      "Status: listening on 5050, heard just now, profile Cessna_172SP.acf, 1 problem, "
      "see Log.txt");
  seconds(12);
  EXPECT_EQ(
      status(),
      "Status: listening on 5050, heard 12 s ago, profile Cessna_172SP.acf, 1 problem, "
      "see Log.txt");
  seconds(60);
  EXPECT_EQ(
      status(),
      "Status: listening on 5050, heard 1 min ago, profile Cessna_172SP.acf, 1 problem, "
      "see Log.txt");
  // At most once a second, however often it changes.
  EXPECT_LE(count("host: menu Plugins/brenlow/Status") - renamed, 2 + 8 + 60);

  const int disabled = count("host: menu Plugins/brenlow/Status: disabled");
  unload();
  EXPECT_EQ(count("host: menu Plugins/brenlow/Status: disabled"), disabled + 1)
      << all_lines();
  EXPECT_EQ(xplane_->menu_items("Plugins"), std::vector<std::string>{});
  EXPECT_EQ(xplane_->problems(), 0) << all_lines();
}

// The menu item and the command reload an edited file; one no longer valid,
// or gone, leaves the last good one in force.
TEST_F(XplInProcess, ReloadPicksUpTheEditedFile) {
  write_mapping(
      R"({"commands": {"beacon_lights_on": {"once": "sim/lights/nav_lights_on"}}})");
  load();
  struct Step {
    const char* what;
    std::string file;  // empty: deleted
    bool by_menu;
    std::string runs;  // what beacon_lights_on then runs
    std::string status;
  };
  const std::string no = "Status: listening on 5050, heard just now, no profile";
  const std::vector<Step> steps = {
      {"as loaded", "-", true, "sim/lights/nav_lights_on", no},
      {"edited",
       R"({"commands": {"beacon_lights_on": {"once": "sim/lights/taxi_lights_on"}}})",
       true, "sim/lights/taxi_lights_on", no},
      {"a profile", R"({"aircraft": {"icao:c172": {"commands":
         {"beacon_lights_on": {"once": "sim/lights/strobe_lights_on"}}}}})",
       false, "sim/lights/strobe_lights_on",
       "Status: listening on 5050, heard just now, profile icao:c172"},
      {"not JSON", "{\"commands\": ", false, "sim/lights/strobe_lights_on",
       "Status: listening on 5050, heard just now, profile icao:c172, 1 problem, see "
       "Log.txt"},
      {"deleted", "", true, "sim/lights/strobe_lights_on",
       "Status: listening on 5050, heard just now, profile icao:c172, 1 problem, see "
       "Log.txt"},
      {"back", "{}", false, "sim/lights/beacon_lights_on", no},
  };
  for (const Step& step : steps) {
    if (step.file.empty()) {
      std::filesystem::remove(plugin_folder() / "mapping.json");
    } else if (step.file != "-") {
      write_mapping(step.file);
    }
    if (std::string(step.what) != "as loaded") {
      ASSERT_TRUE(step.by_menu ? xplane_->click_menu(RELOAD_ITEM)
                               : xplane_->run_command("brenlow/reload_mapping"))
          << step.what;
    }
    frames(2);
    const int before = count("command once " + step.runs);
    brenlow_.send(R"({"command": "beacon_lights_on"})");
    frames(70);
    EXPECT_EQ(count("command once " + step.runs), before + 1) << step.what << "\n"
                                                              << all_lines();
    EXPECT_EQ(status(), step.status) << step.what;
  }
  EXPECT_EQ(count("brenlow: mapping: not valid JSON, the last good mapping stays: "), 1);
  EXPECT_EQ(count("brenlow: " + (plugin_folder() / "mapping.json").string() +
                  " is gone; the last good mapping stays"),
            1)
      << all_lines();
  unload();
  EXPECT_EQ(xplane_->problems(), 0) << all_lines();
}

// Reloading the mapping a thousand times, and the plugin twice, leaves no
// menu, item or handler behind and no hold unbalanced; START held at a
// reload is let go first.
TEST_F(XplInProcess, ReloadsLeaveNothingBehind) {
  write_mapping(
      R"({"states": {"rpm": {"read": "sim/cockpit2/engine/indicators/engine_speed_rpm[0]"}}})");
  load();
  for (int i = 0; i < 10; ++i) {
    brenlow_.send(R"({"command": "magnetos_start"})");
    frames(3);
  }
  ASSERT_EQ(count("begin sim/starters/engage_starter_1"), 1) << all_lines();
  ASSERT_TRUE(xplane_->run_command("brenlow/reload_mapping"));
  frames(1);
  EXPECT_EQ(count("end sim/starters/engage_starter_1"), 1) << all_lines();
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(i % 2 == 0 ? xplane_->run_command("brenlow/reload_mapping")
                           : xplane_->click_menu(RELOAD_ITEM));
    frames(1);
  }
  EXPECT_EQ(count("brenlow: mapping from "), 1002);
  for (int i = 0; i < 2; ++i) {
    unload();
    EXPECT_EQ(xplane_->menu_items("Plugins"), std::vector<std::string>{});
    ASSERT_TRUE(xplane_->load_plugin());
    frames(2);
    EXPECT_EQ(xplane_->menu_items("Plugins"), std::vector<std::string>{"brenlow"});
    EXPECT_EQ(xplane_->menu_items(MENU).size(), 2u);
  }
  ASSERT_TRUE(xplane_->run_command("brenlow/reload_mapping"));
  frames(1);
  unload();
  EXPECT_EQ(xplane_->menu_items("Plugins"), std::vector<std::string>{});
  // No handler of the plugin's is left to run.
  const int loads = count("brenlow: mapping from ");
  xplane_->run_command("brenlow/reload_mapping");
  frames(2);
  EXPECT_EQ(count("brenlow: mapping from "), loads);
  EXPECT_EQ(xplane_->problems(), 0) << all_lines();
}

// Another aircraft: its profile is chosen, and a command held by name is
// ended before the new aircraft's names are looked up.
TEST_F(XplInProcess, AircraftChangeChoosesItsProfileAndEndsHolds) {
  write_mapping(R"({"aircraft": {
    "Baron_58.acf": {"commands": {"beacon_lights_on": {"once": "sim/lights/taxi_lights_on"}}},
    "icao:BE58": {"commands": {"beacon_lights_on": {"once": "sim/lights/nav_lights_on"}}}}})");
  load();
  EXPECT_EQ(count(R"(brenlow: aircraft "Cessna_172SP.acf" (ICAO "C172"): no profile)"),
            1);
  brenlow_.send(R"({"xp_command": "test/trim_up", "hold": true})");
  frames(2);
  ASSERT_EQ(count("begin test/trim_up"), 1);
  xplane_->load_aircraft("Baron_58.acf", "BE58");
  frames(2);
  EXPECT_EQ(count("end test/trim_up"), 1) << all_lines();
  EXPECT_EQ(
      count(
          R"(brenlow: aircraft "Baron_58.acf" (ICAO "BE58"): profile "Baron_58.acf" (its file name wins over "icao:BE58"))"),
      1)
      << all_lines();
  brenlow_.send(R"({"command": "beacon_lights_on"})");
  frames(2);
  EXPECT_EQ(count("command once sim/lights/taxi_lights_on"), 1);
  xplane_->load_aircraft("King_Air.acf", "be58");
  frames(2);
  brenlow_.send(R"({"command": "beacon_lights_on"})");
  frames(62);
  EXPECT_EQ(count("command once sim/lights/nav_lights_on"), 1);
  EXPECT_EQ(status(), "Status: listening on 5050, heard just now, profile icao:BE58");
  unload();
  EXPECT_EQ(xplane_->problems(), 0) << all_lines();
}

// After 30 days of uptime X-Plane's float time steps by 0.25 s; a hold
// without repeats still ends 0.3 s after its last repeat, to the frame.
TEST_F(XplInProcess, TimeOutsKeepTheirPrecisionAfterAMonth) {
  HostConfig config;
  config.uptime = 30 * 86400.0;
  load(config);
  for (int trial = 0; trial < 8; ++trial) {
    frames(trial);  // at varying phases of X-Plane's coarse clock
    brenlow_.send(R"({"xp_command": "test/trim_up", "hold": true})");
    int frame = 0;
    while (count("begin test/trim_up") == trial) {
      frames(1);
      ASSERT_LT(++frame, 10);
    }
    int held = 0;
    while (count("end test/trim_up") == trial) {
      frames(1);
      ASSERT_LT(++held, 100);
    }
    // 0.3 s is 18 frames; X-Plane's own clock would make it 15 or 30.
    EXPECT_GE(held, 18) << trial;
    EXPECT_LE(held, 19) << trial;
  }
  unload();
  EXPECT_EQ(xplane_->problems(), 0) << all_lines();
}

}  // namespace
}  // namespace brenlow::xplane
