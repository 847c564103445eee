// Tests of TPClient's line dispatch against hostile lines, fed directly.

#include "host/tp_client.h"

#include <gtest/gtest.h>

#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace brenlow::host {
namespace {

using nlohmann::json;

class HostileLineTest : public ::testing::Test {
 protected:
  HostileLineTest()
      : client("brenlow", "Plugin BRENLOW", "INFO", (dir.path / "plugin.log").string()) {
    client.on(TPClient::Event::kAction, [this](const json& payload) {
      // What the program's handler does with a payload: copy and print it.
      const json copy = payload;
      actions.push_back(copy.dump());
    });
    client.map_hold("brenlow.magnetos_start_press", "brenlow.magnetos_start_press",
                    "brenlow.magnetos_start_release");
  }

  testing::TempDir dir;
  testing::LogCapture logs;
  TPClient client;
  std::vector<std::string> actions;
};

// Copying or printing a value recurses once per level of nesting: a line
// nested hundreds of thousands deep, well inside the 1 MiB line cap, would
// exhaust the stack. Such lines are dropped before they are parsed.
TEST_F(HostileLineTest, DeeplyNestedLinesAreDroppedAndTheNextIsServed) {
  constexpr std::size_t kDepth = 400000;
  const std::string deep = std::string(kDepth, '[') + std::string(kDepth, ']');
  for (const char* type : {"action", "down"}) {
    client.handle_line(std::string(R"({"type":")") + type +
                       R"(","pluginId":"brenlow","actionId":"brenlow.magnetos_start_press","data":)" +
                       deep + "}");
  }
  client.handle_line(R"({"type":"action","pluginId":"brenlow","actionId":)" +
                     std::string(kDepth, '{'));
  EXPECT_TRUE(actions.empty());
  // The last line is not JSON at all ("{{" is no key), and says so.
  const std::string too_deep =
      "WARNING:Plugin BRENLOW:Ignoring a message from Touch Portal nested deeper than 64 "
      "levels";
  EXPECT_EQ(logs.stderr_lines(),
            (std::vector<std::string>{
                too_deep, too_deep,
                "WARNING:Plugin BRENLOW:Ignoring a message from Touch Portal that is not a "
                "JSON object"}));

  // Nesting as deep as the limit, brackets inside strings, and the next line
  // are served.
  const std::string nested = std::string(62, '[') + std::string(62, ']');
  client.handle_line(R"({"type":"action","pluginId":"brenlow","actionId":"[[[[{{{{","data":)" +
                     nested + "}");
  client.handle_line(R"({"type":"down","pluginId":"brenlow","actionId":"brenlow.magnetos_start_press"})");
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(json::parse(actions[0])["actionId"], "[[[[{{{{");
  EXPECT_EQ(json::parse(actions[1])["actionId"], "brenlow.magnetos_start_press");
}

}  // namespace
}  // namespace brenlow::host
