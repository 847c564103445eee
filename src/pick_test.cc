// End-to-end test of picking and learning through the real brenlow program,
// on its fixed ports: the fake Touch Portal running a host script on 12136,
// the simulated aircraft (brenlow-sim's, speaking brenlow.xpl's hello) on
// 5050, the program's listener on 5051.

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <algorithm>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "plugin.h"
#include "testing/fake_host.h"
#include "testing/subprocess.h"
#include "testing/temp_dir.h"
#include "tools/host_script.h"
#include "tools/sim_aircraft.h"

namespace brenlow {
namespace {

using namespace std::chrono_literals;

// The groups arrive once the aircraft is heard; a group picked while editing
// an action fills that instance's name list (the switches' names come in
// several parts), each name beside its words; the pick actions send as their
// text twins, with the name of the entry picked (a bare name as buttons made
// before); when the aircraft's cockpit is read its names change and the
// lists follow, the cockpit's group right after the learned one, its entries
// the switches' tooltips first; learning shows what the pilot flipped, and
// the learned names, beside their words, are the "(learned)" group.
constexpr const char* SCRIPT = R"(
expect running_status running within 5000
expect choices xp.pick.command.group is (learned)|sim/fuel|sim/lights within 5000
expect choices xp.pick.toggle.group is (learned)|sim/cockpit2/electrical|sim/cockpit2/switches within 3000
expect choices xp.pick.set.group has sim/cockpit2/switches within 3000
pick xp.pick.command sim/lights as cmd1
expect choices xp.pick.command.name@cmd1 is sim/lights/beacon_lights_toggle — Beacon lights toggle|sim/lights/landing_lights_toggle — Landing lights toggle|sim/lights/nav_lights_toggle — Nav lights toggle|sim/lights/taxi_lights_toggle — Taxi lights toggle within 3000
pick xp.pick.toggle sim/cockpit2/switches as tog1
expect choices xp.pick.toggle.name@tog1 has sim/cockpit2/switches/custom_switch_39 within 3000
expect choices xp.pick.toggle.name@tog1 has sim/cockpit2/switches/avionics_power_on — Avionics power switch - boolean within 3000
pick xp.pick.set sim/nowhere as set1
expect choices xp.pick.set.name@set1 is - within 3000
press xp.pick.command @cmd1 1
hold xp.pick.command sim/lights/landing_lights_toggle 250
toggle xp.pick @tog1 1
set xp.pick sim/cockpit2/electrical/battery_on[1] 1
press xp.pick.command (learned)
press xp.command brenlow_sim/cockpit/read
expect choices xp.pick.command.group is (learned)|(this cockpit)|sim/fuel|sim/lights within 3000
expect choices xp.pick.set.group is (learned)|(this cockpit)|sim/cockpit2/electrical|sim/cockpit2/switches within 3000
pick xp.pick.command (this cockpit) as cmd2
expect choices xp.pick.command.name@cmd2 is Beacon light switch — sim/lights/beacon_lights_toggle|Fuel pump - left — sim/fuel/fuel_pump_1_on|sim/fuel/fuel_pump_1_off within 3000
press xp.pick.command @cmd2 2
hold xp.pick.command @cmd2 3 100
pick xp.pick.set (this cockpit) as set2
expect choices xp.pick.set.name@set2 has sim/cockpit2/electrical/battery_on[1] within 3000
set xp.pick @set2 2 0
expect learn OFF within 1000
press xp.learn Start
expect learn ON within 3000
expect learned.command sim/lights/beacon_lights_toggle within 3000
expect learned.dataref sim/cockpit2/switches/avionics_power_on within 3000
expect learned.value 1 within 3000
pick xp.pick.toggle (learned) as tog2
expect choices xp.pick.toggle.name@tog2 is sim/cockpit2/switches/avionics_power_on — Avionics power switch - boolean within 3000
toggle xp.pick @tog2 1
press xp.learn Stop
expect learn OFF within 3000
page second
expect resent learned.command within 3000
close
)";

TEST(PickProgramTest, PicksFromTheAircraftsListsPressesAndLearns) {
  std::istringstream in(SCRIPT);
  const tools::Script script = tools::parse_script(in);
  ASSERT_TRUE(script.errors.empty()) << script.errors.front();
  test::TempDir dir;
  dir.write("version.json", R"({"touchportal_plugin": "0.0.1"})");

  std::mutex mutex;
  std::vector<std::string> sim_lines;
  asio::io_context io;
  tools::SimAircraftConfig sim_config;
  sim_config.speaks_xp = true;
  tools::SimAircraft sim(io, sim_config, [&](std::string_view line) {
    std::scoped_lock lock(mutex);
    sim_lines.emplace_back(line);
  });
  std::thread sim_thread([&] { io.run(); });

  test::FakeHost host(TP_PORT);
  std::vector<std::string> printed;
  tools::ScriptRunner runner(host, [&](std::string_view line) {
    std::scoped_lock lock(mutex);
    printed.emplace_back(line);
  });
  test::Subprocess program({BRENLOW_PROGRAM}, dir.path.string(),
                           (dir.path / "stdout.txt").string(),
                           (dir.path / "stderr.txt").string());
  if (runner.wait_for_plugin()) {
    for (const auto& step : script.steps) runner.run(step);
  }
  EXPECT_EQ(program.wait(5s), 0);
  sim.stop();
  sim_thread.join();

  std::scoped_lock lock(mutex);
  std::string transcript;
  for (const auto& line : printed) transcript += line + "\n";
  EXPECT_EQ(runner.failures(), 0) << transcript;
  // What reached the aircraft from the pick actions, in order (a held
  // command's repeats once); the placeholder pressed sent nothing.
  std::vector<std::string> received;
  for (const auto& line : sim_lines) {
    const auto at = line.find(" <- {\"xp_");
    if (at == std::string::npos || line.find("xp_find") != std::string::npos) continue;
    std::string datagram = line.substr(at + 4);
    if (const auto note = datagram.find("}  ("); note != std::string::npos)
      datagram.resize(note + 1);
    if (received.empty() || received.back() != datagram) received.push_back(datagram);
  }
  EXPECT_EQ(
      received,
      (std::vector<std::string>{
          R"({"xp_command": "sim/lights/beacon_lights_toggle"})",
          R"({"xp_command": "sim/lights/landing_lights_toggle", "hold": true})",
          R"({"xp_command": "sim/lights/landing_lights_toggle", "hold": false})",
          R"({"xp_dataref": "sim/cockpit2/switches/avionics_power_on", "toggle": true})",
          R"({"xp_dataref": "sim/cockpit2/electrical/battery_on[1]", "set": 1})",
          R"({"xp_command": "brenlow_sim/cockpit/read"})",
          R"({"xp_command": "sim/fuel/fuel_pump_1_on"})",
          R"({"xp_command": "sim/fuel/fuel_pump_1_off", "hold": true})",
          R"({"xp_command": "sim/fuel/fuel_pump_1_off", "hold": false})",
          R"({"xp_dataref": "sim/cockpit2/electrical/battery_on[1]", "set": 0})",
          R"({"xp_learn": true})",
          R"({"xp_dataref": "sim/cockpit2/switches/avionics_power_on", "toggle": true})",
          R"({"xp_learn": false})",
      }));
}

}  // namespace
}  // namespace brenlow
