// Tests of the start announcement: Touch Portal's states, then the peer's
// status datagrams, the version read afresh each time.

#include "host/start_announcement.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "simlink/brenlow_plugin.h"
#include "testing/host_bridge_fixture.h"
#include "testing/temp_dir.h"

namespace brenlow::host {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using test::TempDir;

// Runs the announcement three times against one bridge, with the version file first at 0.0.1, then
// rewritten to 0.0.2, then deleted. Touch Portal's side is checked through the calls the sink
// recorded, the peer's through the texts it received. Both records keep growing over the test, so
// later checks use running totals and positions.
class StartAnnouncementTest : public test::HostBridgeFixture {};

TEST_F(StartAnnouncementTest, TellsTheHostThenThePeerEachTime) {
  TempDir dir;
  const std::string version_path =
      dir.write("version.json", R"({"touchportal_plugin": "0.0.1"})");
  auto& bridge = start_bridge();
  init_tp_run(states.touch_portal(), bridge, version_path);
  // The datagrams reach the peer separately from the call, so the texts are compared only once two
  // have arrived.
  ASSERT_TRUE(peer.wait_for_count(2, 5s));
  using Call = test::RecordingSink::Call;
  EXPECT_EQ(sink.calls(),
            (std::vector<Call>{
                {"stateUpdate", "brenlow.state.running_status", "running", ""},
                {"stateUpdate", "brenlow.state.version_status", "0.0.1", ""},
            }));
  EXPECT_EQ(peer.texts(), (std::vector<std::string>{R"({"running_status": "running"})",
                                                    R"({"version_status": "0.0.1"})"}));
  // The order of the log lines shows that both Touch Portal updates precede both sends to the
  // peer.
  EXPECT_EQ(lines_after_start(),
            (std::vector<std::string>{
                "INFO:brenlow:[AT START] STATE UPDATE init running_status: running",
                "INFO:brenlow:[AT START] STATE UPDATE init version_status: 0.0.1",
                "INFO:brenlow:[Running] Status sent to X-Plane: running",
                "INFO:brenlow:[Version] Status sent to X-Plane: 0.0.1",
            }));

  // Nothing is cached: a changed file shows at the next announcement.
  dir.write("version.json", R"({"touchportal_plugin": "0.0.2"})");
  init_tp_run(states.touch_portal(), bridge, version_path);
  // Two datagrams per announcement: the second brings the total to 4, and its version is the last
  // of them, at index 3.
  ASSERT_TRUE(peer.wait_for_count(4, 5s));
  EXPECT_EQ(peer.texts()[3], R"({"version_status": "0.0.2"})");
  // With no file left the announcement still completes, and both sides are given "None" as the
  // version.
  fs::remove(version_path);
  init_tp_run(states.touch_portal(), bridge, version_path);
  ASSERT_TRUE(peer.wait_for_count(6, 5s));
  EXPECT_EQ(peer.texts()[5], R"({"version_status": "None"})");
  EXPECT_EQ(sink.calls().back().value, "None");
}

}  // namespace
}  // namespace brenlow::host
