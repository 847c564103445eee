// End-to-end test of the value states through the real brenlow program, on
// its fixed ports: the fake Touch Portal running a host script on 12136, the
// simulated aircraft (brenlow-sim's, which takes watch lists in parts and
// answers xp_watching) on 5050, the program's listener on 5051. States are
// defined, follow the aircraft, come back from values.json when Touch Portal
// starts the program again, and one is removed.

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "plugin.h"
#include "simlink/values_file.h"
#include "testing/fake_host.h"
#include "testing/subprocess.h"
#include "testing/temp_dir.h"
#include "tools/host_script.h"
#include "tools/sim_aircraft.h"

namespace brenlow {
namespace {

using namespace std::chrono_literals;

constexpr const char* SCRIPT = R"(
expect running_status running within 5000
expect choices xp.value.remove.state is - within 3000
value sim/cockpit2/engine/indicators/engine_speed_rpm[0] - number 0 1 0.5 -
expect choices xp.value.remove.state is engine_speed_rpm_0 within 3000
expect xp.engine_speed_rpm_0 0 within 3000
set xp.dataref sim/cockpit2/engine/indicators/engine_speed_rpm[0] 2400.4
expect xp.engine_speed_rpm_0 2400 within 3000
value pick sim/cockpit2/fuel/fuel_tank_selector selector texts 0 1 0.5 0=OFF,1=LEFT,3=RIGHT
expect xp.selector OFF within 3000
set xp.dataref sim/cockpit2/fuel/fuel_tank_selector 3
expect xp.selector RIGHT within 3000
value sim/cockpit2/electrical/bus_volts[0] volts number 1 0.1 0.5 -
set xp.dataref sim/cockpit2/electrical/bus_volts[0] 284
expect xp.volts 28.4 within 3000
restart
expect choices xp.value.remove.state is engine_speed_rpm_0|selector|volts within 5000
expect xp.engine_speed_rpm_0 2400 within 3000
expect xp.selector RIGHT within 3000
expect xp.volts 28.4 within 3000
remove value selector
expect choices xp.value.remove.state is engine_speed_rpm_0|volts within 3000
page second
expect resent xp.volts within 3000
close
)";

TEST(ValuesProgramTest, DefinesFollowsRestartsAndRemoves) {
  std::istringstream in(SCRIPT);
  const tools::Script script = tools::parse_script(in);
  ASSERT_TRUE(script.errors.empty()) << script.errors.front();
  test::TempDir dir;
  dir.write("version.json", R"({"touchportal_plugin": "0.0.1"})");

  std::mutex mutex;
  asio::io_context io;
  tools::SimAircraftConfig sim_config;
  sim_config.speaks_xp = true;
  std::vector<std::string> sim_lines;
  tools::SimAircraft sim(io, sim_config, [&](std::string_view line) {
    std::scoped_lock lock(mutex);
    sim_lines.emplace_back(line);
  });
  std::thread sim_thread([&] { io.run(); });

  const auto start = [&](const char* name) {
    return std::make_unique<test::Subprocess>(
        std::vector<std::string>{BRENLOW_PROGRAM}, dir.path.string(),
        (dir.path / (std::string(name) + ".out")).string(),
        (dir.path / (std::string(name) + ".err")).string());
  };
  test::FakeHost host(TP_PORT);
  std::vector<std::string> printed;
  std::unique_ptr<test::Subprocess> second;
  tools::ScriptRunner::Options options;
  options.start_plugin = [&] {
    second = start("second");
    return true;
  };
  tools::ScriptRunner runner(
      host,
      [&](std::string_view line) {
        std::scoped_lock lock(mutex);
        printed.emplace_back(line);
      },
      options);
  auto first = start("first");
  if (runner.wait_for_plugin()) {
    for (const auto& step : script.steps) runner.run(step);
  }
  EXPECT_EQ(first->wait(5s), 0);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->wait(5s), 0);
  sim.stop();
  sim_thread.join();

  std::scoped_lock lock(mutex);
  std::string transcript;
  for (const auto& line : printed) transcript += line + "\n";
  EXPECT_EQ(runner.failures(), 0) << transcript;
  // The removed state went from Touch Portal; values.json keeps the others.
  const auto lines = host.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       R"({"type":"removeState","id":"brenlow.state.xp.selector"})"),
            1);
  const auto kept = simlink::read_values_file(dir.path / "settings");
  ASSERT_EQ(kept.values.size(), 2u);
  EXPECT_EQ(kept.values[0].state, "engine_speed_rpm_0");
  EXPECT_EQ(kept.values[1].state, "volts");
  // The aircraft confirmed each list in one part.
  std::size_t confirmed = 0;
  for (const auto& line : sim_lines) confirmed += line.find("xp_watching") != line.npos;
  EXPECT_GE(confirmed, 4u);
  EXPECT_EQ(test::read_file(dir.path / "second.err").find("did not confirm"),
            std::string::npos);
}

}  // namespace
}  // namespace brenlow
