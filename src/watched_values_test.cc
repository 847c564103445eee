// End-to-end test of the most watched datarefs through both real plugins on
// their fixed ports: the brenlow program between a fake Touch Portal (12136,
// running a host script) and the fake X-Plane (brenlow-xplane-host) that has
// loaded the real brenlow.xpl. 128 dataref sliders shown and 128 value states
// defined make a watch list of 256 names in many parts; brenlow.xpl reports
// them all at once, a frame's share at a time, and every value reaches its
// state or slider. A write X-Plane refuses shows as the last problem.

#include <gtest/gtest.h>
#include <signal.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "plugin.h"
#include "protocol/protocol.h"
#include "testing/fake_host.h"
#include "testing/subprocess.h"
#include "testing/temp_dir.h"
#include "tools/host_script.h"

namespace brenlow {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int SLIDERS = 128;
constexpr int VALUES = static_cast<int>(protocol::MAX_WATCHED) - SLIDERS;
static_assert(VALUES == static_cast<int>(protocol::MAX_VALUES));

// Names of some length, so that the list takes a dozen parts.
std::string slider_dataref(int i) {
  return fmt::format("test/e2e/watched/slider_{:03}_ratio", i);
}
std::string value_dataref(int i) {
  return fmt::format("test/e2e/watched/value_{:03}_reading", i);
}
// Each slider's dataref reads 1 to 99, its position on a slider from 0 to 100;
// each value state's dataref reads 1000 and more, its text.
int slider_reading(int i) { return i * 37 % 99 + 1; }
int value_reading(int i) { return 1000 + i; }
constexpr const char* READ_ONLY = "test/e2e/locked";

std::optional<tools::Script> parsed(const std::string& text) {
  std::istringstream in(text);
  tools::Script script = tools::parse_script(in);
  if (!script.errors.empty()) {
    ADD_FAILURE() << script.errors.front();
    return std::nullopt;
  }
  return script;
}

// Whether `lines` hold the state update of `state` to `value`.
bool shows(const std::vector<std::string>& lines, std::string_view state,
           std::string_view value) {
  for (const std::string& line : lines) {
    const auto message = nlohmann::json::parse(line, nullptr, false);
    if (message.is_object() && message.value("type", "") == "stateUpdate" &&
        message.value("id", "") == state && message.value("value", "") == value)
      return true;
  }
  return false;
}

TEST(WatchedValuesTest, TwoHundredFiftySixWatchedAndARefusedWrite) {
  test::TempDir dir;
  dir.write("version.json", R"({"touchportal_plugin": "0.0.1"})");
  const auto plugins = dir.path / "X-Plane/Resources/plugins";
  std::filesystem::create_directories(plugins / "brenlow/lin_x64");
  std::filesystem::copy_file(BRENLOW_XPL, plugins / "brenlow/lin_x64/brenlow.xpl");

  // The fake X-Plane's datarefs, their readings set before brenlow comes.
  std::vector<std::string> xplane_command = {BRENLOW_XPLANE_HOST, "--root",
                                             (dir.path / "X-Plane").string(), "--dataref",
                                             std::string(READ_ONLY) + "=float,ro"};
  std::string setup =
      "expect running_status running within 5000\n"
      "expect xplane.connected Yes within 5000\n";
  std::string expects;
  for (int i = 0; i < SLIDERS; ++i) {
    const std::string name = slider_dataref(i);
    xplane_command.insert(xplane_command.end(),
                          {"--dataref", name + "=float", "--flip",
                           fmt::format("{}={}@0", name, slider_reading(i))});
    setup += fmt::format("show xp_dataref {} 0 100\n", name);
    expects += fmt::format("expect slider xp_dataref {} 0 100 {} within 20000\n", name,
                           slider_reading(i));
  }
  for (int i = 0; i < VALUES; ++i) {
    const std::string name = value_dataref(i);
    xplane_command.insert(xplane_command.end(),
                          {"--dataref", name + "=float", "--flip",
                           fmt::format("{}={}@0", name, value_reading(i))});
    setup += fmt::format("value {} v_{} number 0 1 0.5 -\n", name, i);
    expects += fmt::format("expect xp.v_{} {} within 20000\n", i, value_reading(i));
  }
  // The refused write goes once every value came: one sent while brenlow.xpl
  // is still taking the 256 lists the steps made can be lost with them.
  const auto script = parsed(setup + expects + "set xp.dataref " + READ_ONLY + " 1\n");
  const auto closing = parsed("close\n");
  ASSERT_TRUE(script && closing);

  const auto xplane_out = dir.path / "xplane.out";
  test::Subprocess xplane(xplane_command, dir.path.string(), xplane_out.string(),
                          (dir.path / "xplane.err").string());
  {
    const auto deadline = Clock::now() + 10s;
    while (test::read_file(xplane_out).find("brenlow: listening on") ==
               std::string::npos &&
           Clock::now() < deadline)
      std::this_thread::sleep_for(20ms);
  }

  std::mutex mutex;
  std::string printed;
  test::FakeHost host(TP_PORT);
  tools::ScriptRunner runner(host, [&](std::string_view line) {
    std::scoped_lock lock(mutex);
    printed.append(line).append("\n");
  });
  test::Subprocess program({BRENLOW_PROGRAM}, dir.path.string(),
                           (dir.path / "stdout.txt").string(),
                           (dir.path / "stderr.txt").string());
  const std::string refused =
      fmt::format(R"(dataref "{}" is not writable (ignored))", READ_ONLY);
  bool shown_refused = false;
  if (runner.wait_for_plugin()) {
    // After the first expect that did not hold, the others would each wait
    // their whole time: the first tells.
    for (const auto& step : script->steps) {
      if (!runner.run(step)) break;
    }
    shown_refused = host.wait_for(
        [&](const std::vector<std::string>& lines) {
          return shows(lines, "brenlow.state.xplane.last_problem", refused);
        },
        5s);
    for (const auto& step : closing->steps) runner.run(step);
  }
  const std::optional<int> brenlow_exit = program.wait(5s);
  ::kill(xplane.pid(), SIGINT);
  const std::optional<int> xplane_exit = xplane.wait(30s);

  const std::string log = test::read_file(dir.path / "stderr.txt");
  const std::string xplane_text = test::read_file(xplane_out);
  std::scoped_lock lock(mutex);
  EXPECT_EQ(runner.failures(), 0) << printed << log;
  EXPECT_TRUE(shown_refused) << log << xplane_text;
  EXPECT_EQ(brenlow_exit, 0) << log;
  // The whole list went in parts and brenlow.xpl took it.
  EXPECT_NE(log.find("256 names in"), std::string::npos) << log;
  EXPECT_EQ(log.find("did not confirm"), std::string::npos) << log;
  EXPECT_EQ(xplane_exit, 0) << xplane_text;
  EXPECT_NE(xplane_text.find("host: manners ok"), std::string::npos) << xplane_text;
}

}  // namespace
}  // namespace brenlow
