// The aircraft's own switches through the real brenlow.xpl in the fake
// X-Plane's engine, in this process: the made-up Acme Trainer's cockpit
// objects read on brenlow.xpl's thread, the group "(this cockpit)" in both
// kinds' lists with its names and tooltips, a switch pressed by the name its
// entry holds, learning a command only the cockpit names; Disable while a
// reading is under way on a folder with a FIFO in it.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tools/xplane_host/aircraft.h"
#include "tools/xplane_host/cockpit_aircraft.h"
#include "xplane/plugin/xpl_in_process.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace brenlow::xplane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
namespace host = brenlow::xplane_host;

class XplCockpit : public XplInProcess {
 protected:
  void load_trainer() {
    HostConfig config;
    config.aircraft_file =
        host::write_cockpit_aircraft(dir_.path / "Acme Trainer").string();
    config.aircraft_icao = host::COCKPIT_AIRCRAFT_ICAO;
    for (const auto name : host::COCKPIT_AIRCRAFT_COMMANDS)
      config.commands.emplace_back(name);
    for (const auto text : host::COCKPIT_AIRCRAFT_DATAREFS)
      config.datarefs.push_back(*host::parse_dataref_declaration(text));
    load(config);
    wait_for_cockpit();
  }
  // The reading runs on its own thread, in real time: frames until its line.
  void wait_for_cockpit() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (count("brenlow: cockpit: ") == 0 && std::chrono::steady_clock::now() < until) {
      frames(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    frames(2);  // its look-ups
  }
  struct Answer {
    std::vector<std::string> items;
    std::vector<std::string> words;
  };
  // Asks for `request` and runs frames until its last part came.
  Answer ask(const std::string& request) {
    brenlow_.send(request);
    Answer answer;
    int parts = -1;
    int seen = 0;
    for (int frame = 0; frame < 180 && seen != parts; ++frame) {
      frames(1);
      while (auto d = states_.receive()) {
        if (!d->starts_with(R"({"type": "xp_found")")) continue;
        const json part = json::parse(*d);
        ++seen;
        parts = part["parts"];
        for (const auto& item : part.contains("names") ? part["names"] : part["groups"])
          answer.items.push_back(item);
        if (part.contains("words")) {
          for (const auto& w : part["words"]) answer.words.push_back(w);
        }
      }
    }
    EXPECT_EQ(seen, parts) << request << "\n" << all_lines();
    return answer;
  }
  std::vector<std::string> learned() {
    std::vector<std::string> out;
    while (auto d = states_.receive()) {
      if (d->find("\"xp_learned\"") != std::string::npos) out.push_back(*d);
    }
    return out;
  }
  Udp states_{5051};
};

TEST_F(XplCockpit, TheCockpitsGroupPressedByItsEntryAndLearned) {
  ASSERT_TRUE(states_.bound()) << "port 5051 is taken";
  load_trainer();
  // The missing object, then what was read: the cockpit beside the .acf and
  // the panel (not its stray copy).
  EXPECT_EQ(count("brenlow: cockpit: 1 object is missing, not read (\"objects/wheel "
                  "fairings.obj\")"),
            1)
      << all_lines();
  EXPECT_EQ(count("brenlow: cockpit: 2 objects, "), 1) << all_lines();

  for (const char* kind : {"commands", "datarefs"}) {
    const Answer groups = ask(std::string(R"({"xp_find": ")") + kind + "\"}");
    EXPECT_EQ(groups.items.at(0), "(this cockpit)") << kind;
  }
  const Answer commands = ask(R"~({"xp_find": "commands", "group": "(this cockpit)"})~");
  // Sorted by tooltip (whatever the case), both commands of the knob, the
  // tooltip-less ones last; what this X-Plane lacks is not there.
  const std::vector<std::string> expected = {"sim/systems/avionics_on",
                                             "acme/trainer/beacon_toggle",
                                             "sim/flight_controls/landing_gear_down",
                                             "sim/flight_controls/landing_gear_up",
                                             "acme/trainer/hdg_dn",
                                             "acme/trainer/hdg_up",
                                             "sim/magnetos/magnetos_left_1",
                                             "sim/magnetos/magnetos_right_1",
                                             "sim/engines/mixture_max",
                                             "sim/lights/nav_lights_toggle",
                                             "sim/operation/pause_toggle",
                                             "sim/ice/pitot_heat0_tog",
                                             "acme/trainer/horn_test"};
  const std::vector<std::string> commands_words = {"Avionics",
                                                   "Beacon light # flashing",
                                                   "Gear lever",
                                                   "Gear lever",
                                                   "HDG bug",
                                                   "HDG bug",
                                                   "Magnetos",
                                                   "Magnetos",
                                                   "Mixture rich",
                                                   "Nav lights",
                                                   "Pause",
                                                   "Pitot heat",
                                                   ""};
  // sim/fuel/fuel_pump_1_on and _off exist too: between Magnetos and Mixture
  // rich by their tooltip "Fuel pump", after "Beacon light"...
  std::vector<std::string> want = expected;
  want.insert(want.begin() + 2, {"sim/fuel/fuel_pump_1_off", "sim/fuel/fuel_pump_1_on"});
  std::vector<std::string> want_words = commands_words;
  want_words.insert(want_words.begin() + 2, {"Fuel pump", "Fuel pump"});
  EXPECT_EQ(commands.items, want);
  EXPECT_EQ(commands.words, want_words);

  // The entry "Pitot heat — sim/ice/pitot_heat0_tog" pressed: brenlow sends
  // the part after the separator.
  const auto pitot =
      xplane_->aircraft().value("sim/cockpit2/ice/ice_pitot_heat_on_pilot");
  brenlow_.send(R"({"xp_command": "sim/ice/pitot_heat0_tog"})");
  frames(2);
  EXPECT_NE(xplane_->aircraft().value("sim/cockpit2/ice/ice_pitot_heat_on_pilot"), pitot);

  const Answer datarefs = ask(R"~({"xp_find": "datarefs", "group": "(this cockpit)"})~");
  for (const char* name :
       {"sim/cockpit2/electrical/battery_on[0]", "acme/trainer/panel_ratio[0]",
        "acme/trainer/efis_mode", "sim/cockpit2/engine/actuators/prop_ratio_all"})
    EXPECT_NE(std::find(datarefs.items.begin(), datarefs.items.end(), name),
              datarefs.items.end())
        << name;
  EXPECT_EQ(std::find(datarefs.items.begin(), datarefs.items.end(),
                      "acme/trainer/stray_switch"),
            datarefs.items.end());
  // In their ordinary groups too.
  const Answer acme = ask(R"({"xp_find": "commands", "group": "acme/trainer"})");
  EXPECT_EQ(acme.items.size(), 4u) << all_lines();

  // Learning: the beacon switch that only the cockpit names.
  brenlow_.send(R"({"xp_learn": true})");
  seconds(4);
  learned();
  xplane_->flip_command("acme/trainer/beacon_toggle");
  frames(2);
  const std::vector<std::string> heard = learned();
  ASSERT_EQ(heard.size(), 1u) << all_lines();
  EXPECT_EQ(json::parse(heard[0])["name"], "acme/trainer/beacon_toggle");
  brenlow_.send(R"({"xp_learn": false})");
  frames(2);
  unload();
  EXPECT_EQ(xplane_->problems(), 0) << all_lines();
}

#ifndef _WIN32
// A FIFO named .obj and a large object: Disable ends the reading at once,
// and nothing blocks on the FIFO.
TEST_F(XplCockpit, DisableWhileReadingAFolderWithAFifo) {
  const fs::path folder = dir_.path / "Odd";
  fs::create_directories(folder / "objects");
  std::ofstream(folder / "Odd.acf") << "I\n1200 Version\nACF\n";
  ASSERT_EQ(mkfifo((folder / "objects" / "pipe.obj").c_str(), 0600), 0);
  {
    std::ofstream big(folder / "objects" / "big.obj");
    big << "A\n800\nOBJ\n";
    for (int i = 0; i < 1500000; ++i) big << "VT 0 0 0 0 0 0 0 0\n";
  }
  HostConfig config;
  config.aircraft_file = (folder / "Odd.acf").string();
  load(config);
  const auto t0 = std::chrono::steady_clock::now();
  unload();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  EXPECT_EQ(xplane_->problems(), 0) << all_lines();

  // Left to finish, the FIFO is skipped with one line.
  lines_.clear();
  load(config);
  wait_for_cockpit();
  EXPECT_EQ(count("brenlow: cockpit: 1 entry named .obj is no file, not read "
                  "(\"objects/pipe.obj\")"),
            1)
      << all_lines();
  unload();
}
#endif

}  // namespace
}  // namespace brenlow::xplane
