// Tests of the version file and the start announcement.

#include "host/start_announcement.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/bridge_fixture.h"
#include "testing/temp_dir.h"

namespace brenlow::host {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using testing::TempDir;

TEST(VersionFile, VersionTextForEachKindOfFile) {
  TempDir dir;
  fs::create_directories(dir.path / "a_directory");
  struct Case {
    const char* name;
    const char* text;  // nullptr: no file
    std::string version;
    std::string error;  // the standard-output line's error, "" for none
  } cases[] = {
      {"plain.json", R"({"touchportal_plugin": "0.0.1", "other": 2})", "0.0.1", ""},
      {"non_ascii.json", "{\"touchportal_plugin\": \"0.1-\xC3\xA9\"}", "0.1-\xC3\xA9", ""},
      {"no_member.json", R"({"version": "0.0.1"})", "None", ""},
      {"missing.json", nullptr, "None", ""},
      {"number.json", R"({"touchportal_plugin": 1.5})", "1.5", ""},
      {"true.json", R"({"touchportal_plugin": true})", "None", ""},
      {"null.json", R"({"touchportal_plugin": null})", "None", ""},
      {"list_member.json", R"({"touchportal_plugin": ["0.0.1"]})", "None", ""},
      {"malformed.json", R"({"touchportal_plugin": )", "None", "[json.exception.parse_error"},
      {"empty.json", "", "None", "[json.exception.parse_error"},
      {"top_list.json", R"(["0.0.1"])", "None", "the file does not hold a JSON object"},
      {"not_utf8.json", "{\"touchportal_plugin\": \"\xFF\"}", "None",
       "[json.exception.parse_error"},
      {"a_directory", nullptr, "None", ""},  // opened but unreadable: see below
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LogCapture logs;
    const std::string path =
        c.text ? dir.write(c.name, c.text) : (dir.path / c.name).string();
    EXPECT_EQ(version_text(read_versions(path)), c.version);
    auto out = logs.stdout_lines();
    if (std::string_view(c.name) == "a_directory") {
      // A directory is there but holds no file: reported as unreadable.
      ASSERT_EQ(out.size(), 1u);
      EXPECT_TRUE(out[0].starts_with("[Versions] Error reading " + path + ": "));
    } else if (c.error.empty()) {
      EXPECT_TRUE(out.empty()) << out.front();
    } else {
      ASSERT_EQ(out.size(), 1u);
      EXPECT_TRUE(out[0].starts_with("[Versions] Error reading " + path + ": " + c.error))
          << out[0];
    }
  }
}

class StartAnnouncementTest : public testing::BridgeFixture {};

TEST_F(StartAnnouncementTest, TellsTheHostThenThePeerEachTime) {
  TempDir dir;
  config.version_path = dir.write("version.json", R"({"touchportal_plugin": "0.0.1"})");
  auto& bridge = start_bridge();
  bridge.init_tp_run();
  ASSERT_TRUE(peer.wait_for_count(2, 5s));
  using Call = testing::RecordingSink::Call;
  EXPECT_EQ(sink.calls(), (std::vector<Call>{
                              {"stateUpdate", "brenlow.state.running_status", "running", ""},
                              {"stateUpdate", "brenlow.state.version_status", "0.0.1", ""},
                          }));
  EXPECT_EQ(peer.texts(), (std::vector<std::string>{R"({"running_status": "running"})",
                                                    R"({"version_status": "0.0.1"})"}));
  EXPECT_EQ(lines_after_start(),
            (std::vector<std::string>{
                "INFO:brenlow:[AT START] STATE UPDATE init running_status: running",
                "INFO:brenlow:[AT START] STATE UPDATE init version_status: 0.0.1",
                "INFO:brenlow:[Running] Status sent to X-Plane: running",
                "INFO:brenlow:[Version] Status sent to X-Plane: 0.0.1",
            }));

  // Nothing is cached: a changed file shows at the next announcement.
  dir.write("version.json", R"({"touchportal_plugin": "0.0.2"})");
  bridge.init_tp_run();
  ASSERT_TRUE(peer.wait_for_count(4, 5s));
  EXPECT_EQ(peer.texts()[3], R"({"version_status": "0.0.2"})");
  fs::remove(config.version_path);
  bridge.init_tp_run();
  ASSERT_TRUE(peer.wait_for_count(6, 5s));
  EXPECT_EQ(peer.texts()[5], R"({"version_status": "None"})");
  EXPECT_EQ(sink.calls().back().value, "None");
}

}  // namespace
}  // namespace brenlow::host
