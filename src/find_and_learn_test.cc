// End-to-end test of find and learn through both real plugins on their fixed
// ports: the brenlow program between a fake Touch Portal (12136, running a
// host script) and the fake X-Plane (brenlow-xplane-host) that has loaded the
// real brenlow.xpl from a fake X-Plane folder holding X-Plane's lists of
// names. The pick actions' lists come from brenlow.xpl's catalogue, a pick
// action runs its command inside X-Plane, and learning names what the fake
// pilot flips, never what changes all the time, and leaves no handler behind.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "plugin.h"
#include "testing/fake_host.h"
#include "testing/subprocess.h"
#include "testing/temp_dir.h"
#include "tools/host_script.h"

namespace brenlow {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using test::read_file;

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

// X-Plane's lists, made up in its formats. Commands.txt: a name, spaces or a
// tab, what it does; a line that does not start with a name is skipped.
// test/trim_up is listed though this aircraft lacks it, as X-Plane's list
// names commands of every aircraft.
constexpr const char* COMMANDS_TXT =
    "sim/lights/landing_lights_on        Landing lights on.\n"
    "sim/lights/landing_lights_off       Landing lights off.\n"
    "test/horn\tSound the horn.\n"
    "test/trim_up                        Trim nose up.\n"
    "\n"
    "# not a name: skipped\n";
// DataRefs.txt (X-Plane 11): a header, then name, type, writable, unit and
// description, tab-separated; byte datarefs are not listed, arrays by element.
constexpr const char* DATAREFS_TXT =
    "2 1200 Sat Dec 19 2026 made up for the test\n"
    "sim/cockpit2/switches/avionics_power_on\tint\ty\tboolean\tAvionics on.\n"
    "sim/cockpit2/switches/beacon_on\tint\ty\tboolean\tBeacon on.\n"
    "test/count\tint\tn\tcount\tA counter.\n"
    "test/label\tbyte[40]\tn\ttext\tA label.\n"
    "test/panel\tfloat[2]\ty\tratio\tTwo knobs.\n";

class FindAndLearnTest : public ::testing::Test {
 protected:
  struct Flight {
    int failures = -1;               // the script's expects that did not hold
    std::string script;              // what the host script runner printed
    std::string xplane;              // the fake X-Plane's output
    std::string log;                 // brenlow's standard error
    std::optional<int> xplane_exit;  // none: it did not end in time
    std::optional<int> brenlow_exit;
  };

  void SetUp() override {
    dir.write("version.json", R"({"touchportal_plugin": "0.0.1"})");
    const auto plugins = dir.path / "X-Plane/Resources/plugins";
    std::filesystem::create_directories(plugins / "brenlow/lin_x64");
    std::filesystem::copy_file(BRENLOW_XPL, plugins / "brenlow/lin_x64/brenlow.xpl");
    std::ofstream(plugins / "Commands.txt", std::ios::binary) << COMMANDS_TXT;
  }

  void write_datarefs_txt() {
    std::ofstream(dir.path / "X-Plane/Resources/plugins/DataRefs.txt", std::ios::binary)
        << DATAREFS_TXT;
  }

  /// Runs the fake X-Plane (with `xplane_args`), then brenlow and the host
  /// script; ends X-Plane once brenlow has closed.
  Flight fly(const std::string& script_text,
             const std::vector<std::string>& xplane_args) {
    Flight flight;
    std::istringstream in(script_text);
    const tools::Script script = tools::parse_script(in);
    if (!script.errors.empty()) {
      ADD_FAILURE() << script.errors.front();
      return flight;
    }
    std::vector<std::string> command = {BRENLOW_XPLANE_HOST, "--root",
                                        (dir.path / "X-Plane").string()};
    command.insert(command.end(), xplane_args.begin(), xplane_args.end());
    const auto xplane_out = dir.path / "xplane.out";
    test::Subprocess xplane(command, dir.path.string(), xplane_out.string(),
                            (dir.path / "xplane.err").string());
    const auto deadline = Clock::now() + 10s;
    while (read_file(xplane_out).find("brenlow: listening on") == std::string::npos &&
           Clock::now() < deadline)
      std::this_thread::sleep_for(20ms);

    std::mutex mutex;
    test::FakeHost host(TP_PORT);
    tools::ScriptRunner runner(host, [&](std::string_view line) {
      std::scoped_lock lock(mutex);
      flight.script.append(line).append("\n");
    });
    test::Subprocess program({BRENLOW_PROGRAM}, dir.path.string(),
                             (dir.path / "stdout.txt").string(),
                             (dir.path / "stderr.txt").string());
    if (runner.wait_for_plugin()) {
      for (const auto& step : script.steps) runner.run(step);
    }
    flight.brenlow_exit = program.wait(5s);
    ::kill(xplane.pid(), SIGINT);
    flight.xplane_exit = xplane.wait(30s);
    std::scoped_lock lock(mutex);
    flight.failures = runner.failures();
    flight.xplane = read_file(xplane_out);
    flight.log = read_file(dir.path / "stderr.txt");
    return flight;
  }

  test::TempDir dir;
};

// X-Plane 12: the datarefs come from its dataref list (the fake's own and
// those added here). The pilot sounds the horn 1 s after learning starts and
// turns the second knob 4 s after (past the 3 s of baseline), by X-Plane's
// clock; test/clock changes every quarter second from the start: noise.
constexpr const char* PICK_AND_LEARN = R"(
expect running_status running within 5000
expect choices xp.pick.command.group has test within 5000
expect choices xp.pick.command.group has sim/lights within 1000
expect choices xp.pick.toggle.group has test within 1000
expect choices xp.pick.set.group has sim/cockpit2/switches within 1000
pick xp.pick.command test as horn
expect choices xp.pick.command.name@horn is test/horn — Sound the horn.|test/trim_up — Trim nose up. within 3000
pick xp.pick.set test as knob
expect choices xp.pick.set.name@knob is test/clock|test/panel[0]|test/panel[1] within 3000
pick xp.pick.toggle sim/nowhere as none
expect choices xp.pick.toggle.name@none is - within 3000
press xp.pick.command test/horn
press xp.learn Start
expect learn STARTING within 3000
expect learned.command test/horn within 5000
expect learn ON within 6000
expect learned.dataref test/panel[1] within 8000
expect learned.value 0.5 within 1000
wait 1000
press xp.learn Stop
expect learn OFF within 3000
pick xp.pick.command (learned) as learned_command
expect choices xp.pick.command.name@learned_command is test/horn — Sound the horn. within 2000
pick xp.pick.set (learned) as learned_dataref
expect choices xp.pick.set.name@learned_dataref is test/panel[1] within 2000
wait 1500
close
)";

TEST_F(FindAndLearnTest, PicksRunsAndLearnsThroughBrenlowXpl) {
  std::vector<std::string> args = {"--command", "test/horn",
                                   "--dataref", "test/clock=float",
                                   "--dataref", "test/panel=floats:2"};
  for (int quarter = 1; quarter <= 240; ++quarter)
    args.insert(args.end(), {"--flip", "test/clock=" + std::to_string(quarter) + "@" +
                                           std::to_string(quarter * 0.25)});
  args.insert(args.end(), {"--flip", "test/horn@learning+1", "--flip",
                           "test/panel[1]=0.5@learning+4"});
  const Flight flight = fly(PICK_AND_LEARN, args);

  EXPECT_EQ(flight.failures, 0) << flight.script << flight.log;
  EXPECT_EQ(flight.brenlow_exit, 0) << flight.log;
  // The pick action ran the command inside X-Plane, once; the pilot's flip
  // went through the handlers brenlow.xpl registered while learning.
  EXPECT_EQ(occurrences(flight.xplane, "command once test/horn"), 1) << flight.xplane;
  EXPECT_LT(flight.xplane.find("command once test/horn"),
            flight.xplane.find("host: flip test/horn"))
      << flight.xplane;
  EXPECT_NE(flight.xplane.find("commands watched"), std::string::npos) << flight.xplane;
  // The clock changed while brenlow.xpl watched and was never learned.
  const auto knob_turned = flight.xplane.find("host: flip test/panel[1]");
  ASSERT_NE(knob_turned, std::string::npos) << flight.xplane;
  EXPECT_NE(flight.xplane.find("host: flip test/clock", knob_turned), std::string::npos)
      << flight.xplane;
  EXPECT_EQ(flight.log.find("learned the dataref test/clock"), std::string::npos)
      << flight.log;
  EXPECT_EQ(occurrences(flight.log, "X-Plane learned the"), 2u) << flight.log;
  // Balance: every handler unregistered once learning stopped, nothing left
  // at Stop; brenlow.xpl kept X-Plane's other rules too.
  EXPECT_EQ(flight.xplane_exit, 0) << flight.xplane;
  EXPECT_NE(flight.xplane.find("host: manners ok"), std::string::npos) << flight.xplane;
}

// X-Plane 11 has no dataref list: the datarefs come from DataRefs.txt (the
// numeric ones, arrays by element), the commands still from Commands.txt.
constexpr const char* XPLANE_11 = R"(
expect running_status running within 5000
expect choices xp.pick.toggle.group is (learned)|sim/cockpit2/switches|test within 5000
expect choices xp.pick.command.group has test within 1000
pick xp.pick.toggle test as knob
expect choices xp.pick.toggle.name@knob is test/count — A counter. (count)|test/panel[0] — Two knobs. (ratio)|test/panel[1] — Two knobs. (ratio) within 3000
pick xp.pick.command test as horn
expect choices xp.pick.command.name@horn is test/horn — Sound the horn.|test/trim_up — Trim nose up. within 3000
close
)";

TEST_F(FindAndLearnTest, XplaneElevenListsDataRefsTxt) {
  write_datarefs_txt();
  const Flight flight = fly(XPLANE_11, {"--xplane-version", "11"});
  EXPECT_EQ(flight.failures, 0) << flight.script << flight.log;
  EXPECT_EQ(flight.brenlow_exit, 0) << flight.log;
  EXPECT_EQ(flight.xplane_exit, 0) << flight.xplane;
}

}  // namespace
}  // namespace brenlow
