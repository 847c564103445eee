// End-to-end test of X-Plane's side at a glance through both real plugins on
// their fixed ports: the brenlow program between a fake Touch Portal (12136)
// and the fake X-Plane (brenlow-xplane-host) that has loaded the real
// brenlow.xpl, whose heartbeat brenlow shows as the brenlow.state.xplane.*
// states: before X-Plane runs, once it does, when the user loads another
// aircraft, and after X-Plane has stopped.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "plugin.h"
#include "testing/fake_host.h"
#include "testing/subprocess.h"
#include "testing/temp_dir.h"

namespace brenlow {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

using test::read_file;

class XplaneSideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("version.json", R"({"touchportal_plugin": "0.0.1"})");
    const auto plugins = dir.path / "X-Plane/Resources/plugins/brenlow";
    std::filesystem::create_directories(plugins / "lin_x64");
    std::filesystem::copy_file(BRENLOW_XPL, plugins / "lin_x64/brenlow.xpl");
    std::ofstream(plugins / "mapping.json") << R"({"aircraft": {"Baron_58.acf": {}}})";
  }

  /// The value the host last got for the state `id`: nothing before any.
  std::optional<std::string> shown(const std::string& id) const {
    std::optional<std::string> value;
    for (const auto& m : host.messages()) {
      if (m.value("type", "") == "stateUpdate" && m.value("id", "") == id)
        value = m.value("value", "");
    }
    return value;
  }

  /// Waits until each state shows its value (by its last update).
  bool wait_until_shown(const std::vector<std::pair<std::string, std::string>>& states,
                        Clock::duration timeout) const {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      bool all = true;
      for (const auto& [id, value] : states) all = all && shown(id) == value;
      if (all) return true;
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
  }

  std::string log() const { return read_file(dir.path / "stderr.txt"); }

  test::TempDir dir;
  test::FakeHost host{TP_PORT};
};

TEST_F(XplaneSideTest, ConnectAircraftChangeAndPeerGone) {
  test::Subprocess program({BRENLOW_PROGRAM}, dir.path.string(),
                           (dir.path / "stdout.txt").string(),
                           (dir.path / "stderr.txt").string());
  const std::string connected = "brenlow.state.xplane.connected";
  const std::string aircraft = "brenlow.state.xplane.aircraft";
  const std::string profile = "brenlow.state.xplane.profile";
  const std::string problems = "brenlow.state.xplane.problems";
  // Before X-Plane runs: not connected, nothing known.
  ASSERT_TRUE(wait_until_shown(
      {{connected, "No"}, {aircraft, ""}, {profile, "none"}, {problems, "0"}}, 10s))
      << log();

  // X-Plane starts with the Cessna; two seconds in the user loads the Baron,
  // whose profile the mapping file has.
  std::optional<test::Subprocess> xplane;
  xplane.emplace(std::vector<std::string>{BRENLOW_XPLANE_HOST, "--root",
                                          (dir.path / "X-Plane").string(), "--aircraft",
                                          "Cessna_172SP.acf:C172", "--load-aircraft",
                                          "2:Baron_58.acf:BE58"},
                 dir.path.string(), (dir.path / "xplane.out").string(),
                 (dir.path / "xplane.err").string());
  EXPECT_TRUE(wait_until_shown({{connected, "Yes"}, {aircraft, "Cessna_172SP.acf"}}, 10s))
      << log();
  EXPECT_TRUE(wait_until_shown(
      {{connected, "Yes"}, {aircraft, "Baron_58.acf"}, {profile, "Baron_58.acf"}}, 10s))
      << log();

  // Touch Portal shows another page: the four are sent again with the rest.
  const auto before = host.messages().size();
  host.send_message({{"type", "broadcast"}, {"event", "pageChange"}, {"pageName", "p"}});
  ASSERT_TRUE(host.wait_for(
      [&](const auto& lines) {
        for (std::size_t i = before; i < lines.size(); ++i) {
          if (lines[i].find(R"("id":"brenlow.state.xplane.problems")") !=
              std::string::npos)
            return true;
        }
        return false;
      },
      10s));

  // X-Plane stops: "No" 5 s after its last datagram (the bound kept loose),
  // and what it told is forgotten.
  ::kill(xplane->pid(), SIGINT);
  ASSERT_EQ(xplane->wait(30s), 0) << read_file(dir.path / "xplane.out");
  EXPECT_TRUE(wait_until_shown(
      {{connected, "No"}, {aircraft, ""}, {profile, "none"}, {problems, "0"}}, 15s))
      << log();

  host.send(R"({"type":"closePlugin","pluginId":"brenlow"})"
            "\n");
  EXPECT_EQ(program.wait(5s), 0) << log();
  // brenlow.xpl kept X-Plane's rules meanwhile.
  EXPECT_NE(read_file(dir.path / "xplane.out").find("manners ok"), std::string::npos)
      << read_file(dir.path / "xplane.out");
}

}  // namespace
}  // namespace brenlow
