// End-to-end tests of the brenlow program on its fixed ports: a fake Touch
// Portal on 12136 and a fake simulator-side peer on 5050, the program's state
// listener on 5051.

#include "plugin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "testing/fake_host.h"
#include "testing/fake_sim_peer.h"
#include "testing/subprocess.h"
#include "testing/temp_dir.h"

namespace brenlow {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The program under test: the one built with these tests, or the one that
// BRENLOW_PROGRAM names at run time, started through BRENLOW_PROGRAM_LAUNCHER
// when that is set (the Windows build runs these tests against brenlow.exe
// with the launcher wine).
std::vector<std::string> program_command() {
  std::vector<std::string> argv;
  const char* launcher = std::getenv("BRENLOW_PROGRAM_LAUNCHER");
  if (launcher != nullptr && *launcher != '\0') argv.emplace_back(launcher);
  const char* program = std::getenv("BRENLOW_PROGRAM");
  argv.emplace_back(program != nullptr && *program != '\0' ? program : BRENLOW_PROGRAM);
  return argv;
}

// The file's text; the line ends of a Windows program, CR LF, read as LF.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  std::string bytes = text.str();
  if (!program_command().back().ends_with(".exe")) return bytes;
  std::string lines;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r' || i + 1 == bytes.size() || bytes[i + 1] != '\n')
      lines += bytes[i];
  }
  return lines;
}

class ProgramTest : public ::testing::Test {
 protected:
  void start_program() {
    dir.write("version.json", R"({"touchportal_plugin": "0.0.1"})");
    program = std::make_unique<test::Subprocess>(program_command(), dir.path.string(),
                                                 (dir.path / "stdout.txt").string(),
                                                 (dir.path / "stderr.txt").string());
  }
  std::string out() const { return read_file(dir.path / "stdout.txt"); }
  std::string err() const { return read_file(dir.path / "stderr.txt"); }

  /// Waits until the host has received `count` lines of type `type`.
  bool wait_for_type(test::FakeHost& host, const std::string& type, std::size_t count) {
    return host.wait_for(
        [&](const std::vector<std::string>& lines) {
          std::size_t n = 0;
          for (const auto& l : lines) n += l.find("\"type\":\"" + type + "\"") != l.npos;
          return n >= count;
        },
        10s);
  }

  test::TempDir dir;
  std::unique_ptr<test::Subprocess> program;
};

TEST_F(ProgramTest, PairsAnnouncesSendsCommandsShowsStatesAndCloses) {
  test::FakeSimPeer peer(XPLANE_PORT);
  test::FakeHost host(TP_PORT);
  start_program();

  // info → 24 createState, then the running and version states, then the
  // two status datagrams; after them X-Plane's side, not heard from yet,
  // nothing refused, and learning, off.
  ASSERT_TRUE(wait_for_type(host, "stateUpdate", 2 + 5 + 4)) << err();
  auto messages = host.messages();
  ASSERT_EQ(messages.size(), 1u + 24 + 2 + 5 + 4);
  EXPECT_EQ(messages[0], (json{{"type", "pair"}, {"id", "brenlow"}}));
  for (int i = 1; i <= 24; ++i) EXPECT_EQ(messages[i]["type"], "createState");
  EXPECT_EQ(messages[1]["id"], "brenlow.state.beacon_lights");
  EXPECT_EQ(messages[24]["id"], "brenlow.state.version_status");
  EXPECT_EQ(messages[25], (json{{"type", "stateUpdate"},
                                {"id", "brenlow.state.running_status"},
                                {"value", "running"}}));
  EXPECT_EQ(messages[26]["value"], "0.0.1");
  const std::vector<std::pair<const char*, const char*>> xplane = {
      {"brenlow.state.xplane.connected", "No"},
      {"brenlow.state.xplane.aircraft", ""},
      {"brenlow.state.xplane.profile", "none"},
      {"brenlow.state.xplane.problems", "0"},
      {"brenlow.state.xplane.last_problem", ""}};
  for (std::size_t i = 0; i < xplane.size(); ++i) {
    EXPECT_EQ(messages[27 + i], (json{{"type", "stateUpdate"},
                                      {"id", xplane[i].first},
                                      {"value", xplane[i].second}}));
  }
  const std::vector<std::pair<const char*, const char*>> learning = {
      {"brenlow.state.learn", "OFF"},
      {"brenlow.state.learned.command", ""},
      {"brenlow.state.learned.dataref", ""},
      {"brenlow.state.learned.value", ""}};
  for (std::size_t i = 0; i < learning.size(); ++i) {
    EXPECT_EQ(messages[32 + i], (json{{"type", "stateUpdate"},
                                      {"id", learning[i].first},
                                      {"value", learning[i].second}}));
  }
  ASSERT_TRUE(peer.wait_for_count(2, 10s));

  // Actions: two known, an unknown one that sends nothing, then a marker.
  host.send_action("brenlow.beacon_lights_on");
  host.send_action("brenlow.propeller_high");
  host.send_action("brenlow.flap_0_33");
  host.send_action("brenlow.fuel_pump_on");
  ASSERT_TRUE(peer.wait_for_count(5, 10s));
  EXPECT_EQ(peer.texts(), (std::vector<std::string>{
                              R"({"running_status": "running"})",
                              R"({"version_status": "0.0.1"})",
                              R"({"command": "beacon_lights_on"})",
                              R"({"command": "propeller_high_rpm"})",
                              R"({"command": "fuel_pump_on"})",
                          }));

  // The log is written while the plugin runs, not only when it ends.
  const std::string last_command_line =
      R"(INFO:brenlow:Debug Plugin: Command message sent to Xplane: {"command": "fuel_pump_on"})";
  for (const auto deadline = std::chrono::steady_clock::now() + 10s;
       err().find(last_command_line) == std::string::npos;) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << err();
    std::this_thread::sleep_for(10ms);
  }

  // Nothing ever came from X-Plane's side: the first press that sends to it
  // shows the notification, and only the first.
  ASSERT_TRUE(wait_for_type(host, "showNotification", 1));
  EXPECT_EQ(host.messages().back(),
            json::parse(
                R"({"type":"showNotification","notificationId":"brenlow.xplane.silent",)"
                R"("title":"brenlow: no answer from X-Plane","msg":"Nothing came from )"
                R"(X-Plane's side. Check that X-Plane is running, that brenlow.xpl is )"
                R"(installed in X-Plane's Resources/plugins/brenlow folder, and what )"
                R"(X-Plane's Plugins > brenlow menu says in its Status line.",)"
                R"("options":[{"id":"ok","title":"OK"}]})"));

  // A state-update datagram becomes one stateUpdate, after the word that
  // X-Plane's side is heard from.
  peer.send_to(STATE_LISTEN_PORT,
               R"({"type": "state_update", "component": "fuel_pump", "state": 1})");
  ASSERT_TRUE(wait_for_type(host, "stateUpdate", 2 + 5 + 4 + 2));
  messages = host.messages();
  EXPECT_EQ(messages.back(), (json{{"type", "stateUpdate"},
                                   {"id", "brenlow.state.fuel_pump"},
                                   {"value", "ON"}}));
  EXPECT_EQ(messages[messages.size() - 2], (json{{"type", "stateUpdate"},
                                                 {"id", "brenlow.state.xplane.connected"},
                                                 {"value", "Yes"}}));

  // The held START button: down starts the sequence, up ends it with BOTH.
  host.send_action("brenlow.magnetos_start_press", "down");
  ASSERT_TRUE(peer.wait_for_count(8, 10s));
  host.send_action("brenlow.magnetos_start_press", "up");
  ASSERT_TRUE(peer.wait_for(
      [](const auto& texts) {
        return !texts.empty() && texts.back() == R"({"command": "magnetos_both"})";
      },
      10s));

  host.send(R"({"type":"closePlugin","pluginId":"brenlow"})"
            "\n");
  EXPECT_EQ(program->wait(5s), 0) << err();
  EXPECT_TRUE(host.wait_for_disconnect(5s));

  EXPECT_NE(out().find("[ON_START] Init Running status\n"), std::string::npos) << out();
  EXPECT_NE(out().find("Debug Plugin: got Shutdown Message! Shutting Down the Plugin!\n"),
            std::string::npos)
      << out();
  const std::string log = err();
  for (const char* line : {
           "INFO:brenlow:Debug Plugin: Touch Portal Plugin Connect started\n",
           "INFO:root:Connected to Touch Portal\n",
           "INFO:brenlow:Debug Plugin: Success: the command has been sent to "
           "Xplane:propeller_high_rpm\n",
           "INFO:brenlow:Debug Plugin: the action ID sent by the user to Touch "
           "Portal:brenlow.flap_0_33\n",
           "INFO:brenlow:Touch Portal state updated: brenlow.state.fuel_pump = ON\n",
       }) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n----\n" << log;
  }
  EXPECT_EQ(log.find("ERROR:"), std::string::npos) << log;
  const std::string notice =
      "WARNING:brenlow:brenlow: no answer from X-Plane: Nothing came from X-Plane's "
      "side.";
  EXPECT_NE(log.find(notice), std::string::npos) << log;
  EXPECT_EQ(log.find(notice), log.rfind(notice)) << log;
  std::size_t notifications = 0;
  for (const auto& m : host.messages()) notifications += m["type"] == "showNotification";
  EXPECT_EQ(notifications, 1u);
  EXPECT_NE(read_file(dir.path / "plugin.log").find("Paired with Touch Portal"),
            std::string::npos);
}

TEST_F(ProgramTest, ExitsWhenTouchPortalClosesTheConnection) {
  test::FakeHost host(TP_PORT);
  start_program();
  ASSERT_TRUE(wait_for_type(host, "stateUpdate", 2)) << err();
  host.close_connection();
  EXPECT_EQ(program->wait(5s), 0) << err();
  EXPECT_NE(out().find("Debug Plugin: got Shutdown Message!"), std::string::npos);
}

TEST_F(ProgramTest, ExitsWithOneWhenTouchPortalIsNotThere) {
  start_program();
  EXPECT_EQ(program->wait(10s), 1) << err();
  EXPECT_NE(err().find("ERROR:Plugin BRENLOW:Could not connect to Touch Portal at "
                       "127.0.0.1:12136: "),
            std::string::npos)
      << err();
}

TEST_F(ProgramTest, ExitsWithOneWhenTheClientCannotBeCreated) {
  std::filesystem::create_directories(dir.path / "plugin.log");
  start_program();
  EXPECT_EQ(program->wait(10s), 1);
  const std::string text = err();
  const std::string head = "Could not create TP Client, exiting. Error was:\n";
  ASSERT_TRUE(text.starts_with(head)) << text;
  // The error follows on one line of its own, and nothing else ran.
  const std::string rest = text.substr(head.size());
  EXPECT_NE(rest.find("plugin.log"), std::string::npos) << rest;
  EXPECT_EQ(std::count(rest.begin(), rest.end(), '\n'), 1) << rest;
}

}  // namespace
}  // namespace brenlow
