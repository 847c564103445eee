// End-to-end tests of the built brenlow.xpl, loaded by the fake X-Plane
// (brenlow-xplane-host) from a fake X-Plane folder whose name has a space and
// letters beyond ASCII. The test plays brenlow on the fixed ports: commands to
// 127.0.0.1:5050, state updates on 5051.
//
// The plugin and the host are the ones built with the tests, or those that
// BRENLOW_XPL and BRENLOW_XPLANE_HOST name at run time, the host started
// through BRENLOW_XPLANE_HOST_LAUNCHER when that is set: the Windows build
// runs these tests against its brenlow.xpl and brenlow-xplane-host.exe, with
// the launcher wine.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "testing/subprocess.h"
#include "testing/temp_dir.h"
#include "xplane/plugin/xpl_plugin.h"

namespace brenlow::xplane {
namespace {

// The only names taken from the shared test support.
using brenlow::test::Subprocess;
using brenlow::test::TempDir;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint16_t COMMAND_PORT = 5050;
constexpr std::uint16_t STATE_PORT = 5051;

std::string from_environment(const char* name, const char* otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : otherwise;
}

const std::string& plugin_file() {
  static const std::string file = from_environment("BRENLOW_XPL", BRENLOW_XPL);
  return file;
}

const std::string& host_program() {
  static const std::string program =
      from_environment("BRENLOW_XPLANE_HOST", BRENLOW_XPLANE_HOST);
  return program;
}

bool windows_host() { return host_program().ends_with(".exe"); }

// A path as the plugin prints it. Under wine, whose drive Z: is the root of
// the Linux file system, the Windows plugin sees Z:\tmp\... for /tmp/....
std::string as_plugin_sees(const std::filesystem::path& path) {
  std::string text = path.string();
  if (!windows_host()) return text;
  std::replace(text.begin(), text.end(), '/', '\\');
  return "Z:" + text;
}

// A UDP socket on 127.0.0.1; port 0 picks any.
class Udp {
 public:
  explicit Udp(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&address),
                                sizeof address) == 0;
  }
  ~Udp() { close(); }
  Udp(const Udp&) = delete;
  Udp& operator=(const Udp&) = delete;

  bool bound() const { return bound_; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  void send_to(std::uint16_t port, std::string_view bytes) const {
    const sockaddr_in address = loopback(port);
    ::sendto(fd_, bytes.data(), bytes.size(), 0,
             reinterpret_cast<const sockaddr*>(&address), sizeof address);
  }
  std::optional<std::string> receive(std::chrono::milliseconds timeout) const {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
    char buffer[65536];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(n));
  }

 private:
  static sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
  }
  int fd_ = -1;
  bool bound_ = false;
};

struct Press {
  const char* command;
  const char* host_line;  // what the fake X-Plane saw the plugin do
  const char* component;
  double state;  // what comes back
};

class BrenlowXplTest : public ::testing::Test {
 protected:
  // The fake X-Plane folder, named as pilots name theirs, with brenlow.xpl
  // where X-Plane looks for it.
  std::filesystem::path xplane_folder() const {
    return dir_.path / std::filesystem::path(u8"X-Plane 12 Ünïcødé");
  }
  std::filesystem::path plugin_folder() const {
    return xplane_folder() / "Resources/plugins/brenlow";
  }

  void SetUp() override {
    ASSERT_TRUE(states_.bound()) << "port 5051 is taken";
    const std::string platform = windows_host() ? "win_x64" : "lin_x64";
    std::filesystem::create_directories(plugin_folder() / platform);
    std::filesystem::copy_file(plugin_file(), plugin_folder() / platform / "brenlow.xpl");
  }

  // Starts brenlow-xplane-host on the folder; waits until the plugin listens
  // unless `wait_listening` is false.
  void start_host(std::vector<std::string> args = {}, bool wait_listening = true) {
    std::vector<std::string> argv;
    const std::string launcher = from_environment("BRENLOW_XPLANE_HOST_LAUNCHER", "");
    if (!launcher.empty()) argv.push_back(launcher);
    argv.insert(argv.end(), {host_program(), "--root", xplane_folder().string()});
    argv.insert(argv.end(), args.begin(), args.end());
    output_ = dir_.path / "host.out";
    host_ = std::make_unique<Subprocess>(argv, dir_.path.string(), output_.string(),
                                         (dir_.path / "host.err").string());
    if (wait_listening) {
      ASSERT_TRUE(wait_for_line("brenlow: listening on 127.0.0.1:5050")) << output();
    }
  }

  // SIGINT (Ctrl-C), then the exit status (-1: it did not end). Not SIGTERM:
  // wine ends a Windows program on SIGTERM at once, but turns SIGINT into the
  // Ctrl-C event that the Windows host handles.
  int stop_host() {
    ::kill(host_->pid(), SIGINT);
    return host_->wait(30s).value_or(-1);
  }

  std::string output() const {
    std::ifstream in(output_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The complete lines of the host's output (without the CR of a Windows
  // program's line ends).
  std::vector<std::string> lines() const {
    std::vector<std::string> result;
    const std::string text = output();
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
      result.push_back(text.substr(start, end - start));
      if (result.back().ends_with('\r')) result.back().pop_back();
    }
    return result;
  }

  // Lines that start with `prefix`.
  int count(std::string_view prefix) const {
    int n = 0;
    for (const auto& line : lines()) n += line.starts_with(prefix) ? 1 : 0;
    return n;
  }

  bool wait_for_line(std::string_view prefix, int times = 1,
                     std::chrono::seconds timeout = 20s) const {
    const auto deadline = Clock::now() + timeout;
    while (count(prefix) < times) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  void press(std::string_view command) const {
    brenlow_.send_to(COMMAND_PORT, R"({"command": ")" + std::string(command) + R"("})");
  }

  // Waits until `component` reports `state`, in an update not matched before
  // (updates wait in received_ for a later call, in any order).
  bool wait_for_state(std::string_view component, double state,
                      std::chrono::seconds timeout = 20s) {
    const auto deadline = Clock::now() + timeout;
    for (std::size_t checked = 0;;) {
      for (; checked < received_.size(); ++checked) {
        const auto& [name, value] = received_[checked];
        if (name == component && std::abs(value - state) < 1e-9) {
          received_.erase(received_.begin() + static_cast<std::ptrdiff_t>(checked));
          return true;
        }
      }
      if (Clock::now() > deadline) return false;
      receive_one();
    }
  }

  // Waits until a datagram other than a state update, equal to `expected` as
  // JSON, arrives or is waiting unmatched in others_.
  bool wait_for_datagram(const nlohmann::json& expected,
                         std::chrono::seconds timeout = 20s) {
    const auto deadline = Clock::now() + timeout;
    for (std::size_t checked = 0;;) {
      for (; checked < others_.size(); ++checked) {
        if (others_[checked] == expected) {
          others_.erase(others_.begin() + static_cast<std::ptrdiff_t>(checked));
          return true;
        }
      }
      if (Clock::now() > deadline) return false;
      receive_one();
    }
  }

  // Files what arrives on 5051 within 100 ms: a state update in received_,
  // any other JSON object in others_.
  void receive_one() {
    const auto datagram = states_.receive(100ms);
    if (!datagram) return;
    const auto update = nlohmann::json::parse(*datagram, nullptr, false);
    if (!update.is_object()) return;
    if (update.value("type", "") == "state_update") {
      if (update.contains("component") && update["component"].is_string() &&
          update.contains("state") && update["state"].is_number()) {
        received_.emplace_back(update["component"].get<std::string>(),
                               update["state"].get<double>());
      }
    } else {
      others_.push_back(update);
    }
  }

  void send(std::string_view datagram) const { brenlow_.send_to(COMMAND_PORT, datagram); }

  // Each press is carried out in X-Plane and its component comes back.
  void check_presses(const std::vector<Press>& presses) {
    for (const Press& p : presses) {
      press(p.command);
      EXPECT_TRUE(wait_for_line(p.host_line)) << p.command << ": no line " << p.host_line;
      EXPECT_TRUE(wait_for_state(p.component, p.state))
          << p.command << ": " << p.component << " never reported " << p.state;
    }
  }

  TempDir dir_;
  Udp brenlow_{0};
  Udp states_{STATE_PORT};
  std::filesystem::path output_;
  std::unique_ptr<Subprocess> host_;
  // State updates received and not yet matched: component, state.
  std::vector<std::pair<std::string, double>> received_;
  // The other datagrams received and not yet matched.
  std::vector<nlohmann::json> others_;
};

TEST_F(BrenlowXplTest, PressesMoveXplane12AndTheStatesComeBack) {
  start_host({"--xplane-version", "12"});
  check_presses({
      {"beacon_lights_on", "command once sim/lights/beacon_lights_on", "beacon_lights",
       1},
      {"flap__0_66", "write sim/cockpit2/controls/flap_handle_request_ratio = 0.667",
       "flap", 0.67},
      {"parking_brake_off", "command once sim/flight_controls/park_brake_release",
       "parking_brake", 0},
      {"cmd_sim_pause_on", "command once sim/operation/pause_on", "sim_pause", 1},
      // X-Plane's 1 is the left magneto, brenlow's 2.
      {"magnetos_left", "command once sim/magnetos/magnetos_left_1", "magnetos", 2},
  });
  EXPECT_EQ(stop_host(), 0) << output();
}

TEST_F(BrenlowXplTest, PressesMoveXplane11ByItsOwnNames) {
  start_host({"--xplane-version", "11"});
  check_presses({
      {"beacon_lights_on", "command once sim/lights/beacon_lights_on", "beacon_lights",
       1},
      {"flap__0_66", "write sim/cockpit2/controls/flap_ratio = 0.667", "flap", 0.67},
      {"parking_brake_off", "write sim/cockpit2/controls/parking_brake_ratio = 0",
       "parking_brake", 0},
      {"cmd_sim_pause_on", "command once sim/operation/pause_toggle", "sim_pause", 1},
      {"cmd_sim_views_on", "command once sim/view/chase", "sim_views", 1032},
  });
  EXPECT_EQ(stop_host(), 0) << output();
}

TEST_F(BrenlowXplTest, HeldStartTurnsTheStarterUntilReleasedOrSilent) {
  start_host();
  press("battery_master_on");
  press("fuel_pump_on");
  ASSERT_TRUE(wait_for_state("battery_master", 1));
  ASSERT_TRUE(wait_for_state("fuel_pump", 1));
  // brenlow repeats magnetos_start every 0.1 s while the button is held.
  for (int i = 0; i < 16; ++i) {
    press("magnetos_start");
    std::this_thread::sleep_for(100ms);
  }
  press("magnetos_both");
  EXPECT_TRUE(wait_for_line("begin sim/starters/engage_starter_1"));
  EXPECT_TRUE(wait_for_state("magnetos", 4));
  EXPECT_TRUE(wait_for_line("host: engine started")) << output();
  EXPECT_TRUE(wait_for_state("engine_running", 1));
  EXPECT_TRUE(wait_for_line("end sim/starters/engage_starter_1"));
  EXPECT_TRUE(wait_for_line("command once sim/magnetos/magnetos_both_1"));
  EXPECT_TRUE(wait_for_state("magnetos", 3));

  // brenlow gone in the middle of a hold: the plugin lets go by itself.
  press("magnetos_start");
  EXPECT_TRUE(wait_for_line("begin sim/starters/engage_starter_1", 2));
  EXPECT_TRUE(wait_for_line("end sim/starters/engage_starter_1", 2));
  EXPECT_TRUE(wait_for_state("magnetos", 3));
  EXPECT_EQ(stop_host(), 0) << output();
}

TEST_F(BrenlowXplTest, MappingFileInThePluginFolderIsUsed) {
  // Crank by holding the key at START instead of the starter command.
  std::ofstream(plugin_folder() / "mapping.json") << R"({"commands": {"magnetos_start":
      {"hold_write": "sim/cockpit2/engine/actuators/ignition_key[0]", "value": 4,
       "release_value": 3}}})";
  start_host();
  EXPECT_EQ(
      count("brenlow: mapping from " + as_plugin_sees(plugin_folder() / "mapping.json")),
      1)
      << output();
  press("battery_master_on");
  press("fuel_pump_on");
  ASSERT_TRUE(wait_for_state("fuel_pump", 1));
  for (int i = 0; i < 16; ++i) {
    press("magnetos_start");
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(wait_for_line("write sim/cockpit2/engine/actuators/ignition_key[0] = 4"));
  EXPECT_TRUE(wait_for_line("host: engine started")) << output();
  EXPECT_EQ(count("begin "), 0);
  EXPECT_EQ(stop_host(), 0) << output();
}

// Datarefs and commands of every kind, beside the aircraft's own.
const std::vector<std::string> DECLARED = {
    "--dataref", "test/int=int",
    "--dataref", "test/float=float",
    "--dataref", "test/double=double",
    "--dataref", "test/ints=ints:4",
    "--dataref", "test/floats=floats:4",
    "--dataref", "test/ro=float,ro",
    "--dataref", "test/bytes=bytes:8",
    "--dataref", "test/gone=float,orphaned",
    "--command", "test/horn",
    "--command", "test/trim_up",
};

TEST_F(BrenlowXplTest, AnyCommandAndDatarefByName) {
  start_host(DECLARED);
  struct Row {
    std::string datagram;
    const char* line;  // the host's line it gives, once
  };
  const std::vector<Row> rows = {
      {R"({"xp_command": "test/horn"})", "command once test/horn"},
      {R"({"xp_dataref": "test/int", "set": 2.6})", "write test/int = 3"},
      {R"({"xp_dataref": "test/float", "set": 0.25})", "write test/float = 0.25"},
      {R"({"xp_dataref": "test/double", "set": 2.5})", "write test/double = 2.5"},
      {R"({"xp_dataref": "test/ints[2]", "set": 7.4})", "write test/ints[2] = 7"},
      {R"({"xp_dataref": "test/floats", "set": 0.5})", "write test/floats[0] = 0.5"},
      {R"({"xp_dataref": "test/int", "toggle": true})", "write test/int = 0"},
      {R"({"xp_dataref": "test/int", "toggle": true})", "write test/int = 1"},
      {R"({"xp_dataref": "sim/cockpit2/switches/beacon_on", "toggle": true})",
       "write sim/cockpit2/switches/beacon_on = 1"},
      // Twice each: logged once, never written or run.
      {R"({"xp_dataref": "test/ro", "set": 1})",
       R"(brenlow: dataref "test/ro" is not writable (ignored))"},
      {R"({"xp_dataref": "test/ro", "set": 1})", nullptr},
      {R"({"xp_dataref": "test/bytes", "set": 1})",
       R"(brenlow: dataref "test/bytes" holds no number (ignored))"},
      {R"({"xp_dataref": "test/bytes", "set": 1})", nullptr},
      {R"({"xp_dataref": "test/gone", "toggle": true})",
       R"(brenlow: no dataref "test/gone" in this X-Plane (ignored))"},
      {R"({"xp_dataref": "test/gone", "set": 1})", nullptr},
      {R"({"xp_command": "test/nothing"})",
       R"(brenlow: no command "test/nothing" in this X-Plane (ignored))"},
      {R"({"xp_command": "test/nothing", "hold": true})", nullptr},
  };
  for (const Row& row : rows) send(row.datagram);
  // Datagrams are carried out in order: once the last line is there, all are.
  send(R"({"xp_command": "sim/lights/taxi_lights_on"})");
  ASSERT_TRUE(wait_for_line("command once sim/lights/taxi_lights_on")) << output();
  for (const Row& row : rows) {
    if (row.line != nullptr) {
      EXPECT_EQ(count(row.line), 1) << row.datagram;
    }
  }
  EXPECT_TRUE(wait_for_state("beacon_lights", 1));
  for (const char* never :
       {"write test/ro", "write test/bytes", "write test/gone", "begin test/nothing"}) {
    EXPECT_EQ(count(never), 0) << never;
  }

  // A hold: begun once, kept by brenlow's repeats, ended by hold: false.
  for (int i = 0; i < 10; ++i) {
    send(R"({"xp_command": "test/trim_up", "hold": true})");
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(wait_for_line("begin test/trim_up"));
  EXPECT_EQ(count("end test/trim_up"), 0) << "ended while repeated";
  send(R"({"xp_command": "test/trim_up", "hold": false})");
  EXPECT_TRUE(wait_for_line("end test/trim_up"));
  // A hold whose repeats stop (brenlow gone): ended by the plugin after 0.3 s.
  send(R"({"xp_command": "test/horn", "hold": true})");
  EXPECT_TRUE(wait_for_line("begin test/horn"));
  EXPECT_TRUE(wait_for_line("end test/horn"));
  // hold: false for what is not held ends nothing.
  send(R"({"xp_command": "test/horn", "hold": false})");
  send(R"({"xp_command": "sim/lights/taxi_lights_off"})");
  ASSERT_TRUE(wait_for_line("command once sim/lights/taxi_lights_off")) << output();
  EXPECT_EQ(count("begin test/trim_up"), 1);
  EXPECT_EQ(count("end test/horn"), 1);

  EXPECT_EQ(stop_host(), 0) << output();
  EXPECT_EQ(count("host: manners ok"), 1) << output();
}

TEST_F(BrenlowXplTest, HelloAtStartThenWatchedDatarefsAndStatesReported) {
  std::ofstream(plugin_folder() / "mapping.json") << R"({"states": {
      "rpm": {"read": "sim/cockpit2/engine/indicators/engine_speed_rpm[0]"},
      "low_voltage": {"read": "sim/cockpit2/annunciators/low_voltage", "on_at": 0.5},
      "pump_2": {"read": ["no/such/dataref", "sim/cockpit2/engine/actuators/fuel_pump_on[1]"],
                 "text": {"0": "OFF", "1": "ON"}},
      "double": {"read": "test/double", "decimals": 2}}})";
  start_host(DECLARED);
  using nlohmann::json;
  const json hello = {{"type", "xp_hello"}, {"version", BRENLOW_VERSION}};
  EXPECT_TRUE(wait_for_datagram(hello)) << output();
  auto value = [](const char* name, const char* text) {
    return json{{"type", "xp_value"}, {"name", name}, {"value", text}};
  };
  EXPECT_TRUE(wait_for_datagram(value("rpm", "0")));
  EXPECT_TRUE(wait_for_datagram(value("low_voltage", "OFF")));
  EXPECT_TRUE(wait_for_datagram(value("pump_2", "OFF")));
  EXPECT_TRUE(wait_for_datagram(value("double", "0.00")));

  auto raw = [](const char* name, double number) {
    return json{{"type", "xp_dataref"}, {"name", name}, {"value", number}};
  };
  send(
      R"({"xp_watch": ["sim/cockpit2/engine/actuators/fuel_pump_on[1]", "test/floats[3]"]})");
  EXPECT_TRUE(wait_for_datagram(raw("sim/cockpit2/engine/actuators/fuel_pump_on[1]", 0)));
  EXPECT_TRUE(wait_for_datagram(raw("test/floats[3]", 0)));

  // Changes come back as they happen, states and watched datarefs alike.
  send(R"({"xp_command": "sim/fuel/fuel_pump_2_on"})");
  send(R"({"xp_command": "sim/electrical/battery_1_on"})");
  send(R"({"xp_dataref": "test/floats[3]", "set": 0.75})");
  send(R"({"xp_dataref": "test/double", "set": 1.25})");
  EXPECT_TRUE(wait_for_datagram(value("pump_2", "ON")));
  EXPECT_TRUE(wait_for_datagram(raw("sim/cockpit2/engine/actuators/fuel_pump_on[1]", 1)));
  EXPECT_TRUE(wait_for_datagram(value("low_voltage", "ON")));
  EXPECT_TRUE(wait_for_datagram(raw("test/floats[3]", 0.75)));
  EXPECT_TRUE(wait_for_datagram(value("double", "1.25")));

  // One hello only: binding and the first aircraft load fall in one frame.
  press("beacon_lights_on");
  EXPECT_TRUE(wait_for_state("beacon_lights", 1));
  EXPECT_FALSE(wait_for_datagram(hello, 0s));
  EXPECT_EQ(stop_host(), 0) << output();
}

// A list of 256 names in parts, out of order: taken whole, answered, and
// every value reported (in bursts of at most 32 a frame, none lost). What
// X-Plane refused, and datagrams brenlow never sends, reach brenlow as
// xp_problem in their Log.txt line's words.
TEST_F(BrenlowXplTest, WatchListInPartsAndWhatWasRefused) {
  std::vector<std::string> args = DECLARED;
  args.insert(args.end(), {"--dataref", "test/many=floats:256"});
  start_host(args);
  using nlohmann::json;
  EXPECT_TRUE(wait_for_datagram({{"type", "xp_hello"}, {"version", BRENLOW_VERSION}}));
  std::vector<std::string> parts;
  for (int k = 0; k < 6; ++k) {
    std::string d = R"({"xp_watch": [)";
    for (int i = k * 50; i < std::min(256, (k + 1) * 50); ++i)
      d += (i > k * 50 ? ", " : "") + ("\"test/many[" + std::to_string(i) + "]\"");
    d += R"(], "list": 1, "part": )" + std::to_string(k + 1) + R"(, "parts": 6})";
    ASSERT_LE(d.size(), 1024u);
    parts.push_back(d);
  }
  for (const int k : {3, 0, 5, 1, 4, 2}) send(parts[static_cast<std::size_t>(k)]);
  EXPECT_TRUE(wait_for_datagram({{"type", "xp_watching"}, {"list", 1}, {"names", 256}}))
      << output();
  for (int i = 0; i < 256; ++i) {
    const std::string name = "test/many[" + std::to_string(i) + "]";
    EXPECT_TRUE(wait_for_datagram({{"type", "xp_dataref"}, {"name", name}, {"value", 0}}))
        << name;
  }

  send(R"({"xp_dataref": "test/ro", "set": 1})");
  EXPECT_TRUE(
      wait_for_datagram({{"type", "xp_problem"},
                         {"text", R"(dataref "test/ro" is not writable (ignored))"}}));
  send(R"({"command": ")" + std::string(2000, 'x') + R"("})");
  EXPECT_TRUE(wait_for_datagram(
      {{"type", "xp_problem"},
       {"text",
        "ignored a datagram of 2015 bytes, over the 1024 bytes brenlow sends "
        "(further ones are not logged)"}}));
  send(std::string(5000, ' '));
  EXPECT_TRUE(wait_for_datagram(
      {{"type", "xp_problem"},
       {"text",
        "ignored a datagram cut short: larger than the receive buffer, far over "
        "the 1024 bytes brenlow sends (further ones are not logged)"}}));
  EXPECT_EQ(stop_host(), 0) << output();
  EXPECT_EQ(count("host: manners ok"), 1) << output();
}

TEST_F(BrenlowXplTest, AircraftLoadEndsHoldsSaysHelloAndOrphansAreAbsent) {
  std::vector<std::string> args = DECLARED;
  args.insert(args.end(), {"--dataref", "test/aircraft=float", "--orphan",
                           "test/aircraft@3", "--load-aircraft", "4"});
  start_host(args);
  const nlohmann::json hello = {{"type", "xp_hello"}, {"version", BRENLOW_VERSION}};
  ASSERT_TRUE(wait_for_datagram(hello)) << output();
  send(R"({"xp_dataref": "test/aircraft", "set": 1})");
  ASSERT_TRUE(wait_for_line("write test/aircraft = 1"));
  ASSERT_EQ(count("host: test/aircraft is orphaned"), 0) << "the machine is too slow";

  // The plugin that made it unloads: the handle the plugin keeps goes bad.
  ASSERT_TRUE(wait_for_line("host: test/aircraft is orphaned"));
  send(R"({"xp_dataref": "test/aircraft", "set": 2})");
  EXPECT_TRUE(
      wait_for_line(R"(brenlow: no dataref "test/aircraft" in this X-Plane (ignored))"))
      << output();

  // A hold across the aircraft load is ended before the new aircraft's names
  // are looked up, and begun again by the next repeat.
  while (count("host: XPLM_MSG_PLANE_LOADED 0") < 2) {
    send(R"({"xp_command": "test/trim_up", "hold": true})");
    std::this_thread::sleep_for(50ms);
  }
  for (int i = 0; i < 4; ++i) {
    send(R"({"xp_command": "test/trim_up", "hold": true})");
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(wait_for_datagram(hello)) << "no hello after the aircraft load";
  EXPECT_TRUE(wait_for_line("begin test/trim_up", 2)) << output();
  EXPECT_EQ(count("end test/trim_up"), 1) << output();
  send(R"({"xp_command": "test/trim_up", "hold": false})");
  EXPECT_TRUE(wait_for_line("end test/trim_up", 2));
  EXPECT_EQ(count("write test/aircraft = 2"), 0);
  EXPECT_EQ(stop_host(), 0) << output();
}

TEST_F(BrenlowXplTest, TenThousandUnknownNamesLeaveThePluginWorking) {
  start_host();
  // Paced so that most reach the plugin rather than a full socket buffer.
  for (int i = 0; i < 10000; ++i) {
    const std::string name = "test/unknown_" + std::to_string(i);
    send(i % 2 == 0 ? R"({"xp_command": ")" + name + R"("})"
                    : R"({"xp_dataref": ")" + name + R"(", "set": 1})");
    if (i % 32 == 31) std::this_thread::sleep_for(12ms);
  }
  bool carried_out = false;
  for (int i = 0; i < 40 && !carried_out; ++i) {
    send(R"({"xp_command": "sim/lights/landing_lights_on"})");
    carried_out = wait_for_state("landing_lights", 1, 1s);
  }
  EXPECT_TRUE(carried_out) << output();
  EXPECT_EQ(count("brenlow: further X-Plane names that cannot be used are not logged"), 1)
      << output();
  // A bounded number of names is logged, then none.
  EXPECT_LE(count("brenlow: "), 100) << output();
  EXPECT_EQ(stop_host(), 0) << output();
  EXPECT_EQ(count("host: manners ok"), 1);
}

TEST_F(BrenlowXplTest, HostileBurstLeavesThePluginWorking) {
  start_host();
  std::mt19937 random(13);
  auto random_bytes = [&random](std::size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xff);
    return bytes;
  };
  const std::vector<std::string> bad = {
      "",
      R"({"command": "beacon_li)",
      R"({"command": "beacon_lights_on")",
      "{",
      "[1, 2",
      R"({"command": 5})",
      R"({"command": null})",
      R"({"command": ["beacon_lights_on"]})",
      R"({"type": "state_update", "component": "fuel_pump"})",
      R"({"command": "beacon_lights_on\u0000"})",
      "\xff\xfe{\"command\": \"x\"}",
      // Larger than any datagram of brenlow's: dropped whole.
      R"({"command": "beacon_lights_on", "pad": ")" + std::string(3000, 'x') + "\"}",
      R"({"command": "beacon_lights_on", "pad": ")" + std::string(65000, 'x') + "\"}",
      // Larger, and a command if cut short: still dropped whole.
      R"({"command": "strobe_lights_on"})" + std::string(3000, ' '),
  };
  for (const auto& bytes : bad) brenlow_.send_to(COMMAND_PORT, bytes);
  for (int i = 0; i < 500; ++i) press("no_such_command_" + std::to_string(i));
  // 100,000 datagrams as fast as the test can send them, every other one a
  // real command, so that a frame doing more than its share would show in
  // the host's count of commands per frame.
  for (int i = 0; i < 100000; ++i) {
    if (i % 2 == 0) {
      press("taxi_lights_toggle");
    } else {
      brenlow_.send_to(COMMAND_PORT, random_bytes(1 + random() % 200));
    }
  }
  // The next good command is carried out (sent again until it is: while the
  // burst fills the socket's buffer the kernel drops what arrives).
  bool carried_out = false;
  for (int i = 0; i < 40 && !carried_out; ++i) {
    press("landing_lights_on");
    carried_out = wait_for_state("landing_lights", 1, 1s);
  }
  EXPECT_TRUE(carried_out) << output();
  EXPECT_GE(count("command once sim/lights/landing_lights_on"), 1);
  EXPECT_EQ(count("command once sim/lights/strobe_lights_on"), 0) << output();
  // Log.txt stays short: unknown names and junk are logged a bounded number
  // of times (a datagram over brenlow's size and one cut short once each).
  EXPECT_LE(count("brenlow: "), 42) << output();

  EXPECT_EQ(stop_host(), 0) << output();
  // A frame does a bounded share of work: at most its quota of datagrams.
  // The summary says "commands N (most in one frame M)".
  const std::string text = output();
  const std::string_view key = "(most in one frame ";
  const auto at = text.find(key, text.find(", commands ", text.find("host: summary:")));
  ASSERT_NE(at, std::string::npos) << text;
  const int most = std::atoi(text.c_str() + at + key.size());
  EXPECT_LE(most, MAX_DATAGRAMS_PER_FRAME);
  EXPECT_GE(most, 2) << "the burst did not reach the plugin";
}

TEST_F(BrenlowXplTest, TakenPortIsLoggedOnceAndBoundWhenFree) {
  Udp squatter(COMMAND_PORT);
  ASSERT_TRUE(squatter.bound());
  start_host({}, false);
  ASSERT_TRUE(wait_for_line("brenlow: port 5050 is taken")) << output();
  // Long enough for the plugin to have tried again at least once.
  std::this_thread::sleep_for(6s);
  squatter.close();
  EXPECT_TRUE(wait_for_line("brenlow: listening on 127.0.0.1:5050")) << output();
  EXPECT_EQ(count("brenlow: port 5050 is taken"), 1) << output();
  // brenlow hears of the plugin once it can answer.
  EXPECT_TRUE(wait_for_datagram({{"type", "xp_hello"}, {"version", BRENLOW_VERSION}}));
  press("beacon_lights_on");
  EXPECT_TRUE(wait_for_state("beacon_lights", 1));
  EXPECT_EQ(stop_host(), 0) << output();
}

TEST_F(BrenlowXplTest, ReloadWhileHoldingStartEndsTheHoldAndListensAgain) {
  start_host({"--reload"});  // after 2 s
  // Holding START across the reload: Disable must end the hold.
  const auto deadline = Clock::now() + 20s;
  while (count("host: reloading the plugin") == 0 && Clock::now() < deadline) {
    press("magnetos_start");
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(wait_for_line("brenlow: listening on 127.0.0.1:5050", 2)) << output();
  const std::vector<std::string> all = lines();
  const auto reload = std::find(all.begin(), all.end(), "host: reloading the plugin");
  const std::vector<std::string> expected = {
      "host: XPluginDisable", "end sim/starters/engage_starter_1", "host: XPluginStop",
      "host: unloaded", "brenlow: loaded"};
  auto at = reload;
  for (const auto& line : expected) {
    at = std::find_if(at, all.end(),
                      [&line](const std::string& l) { return l.starts_with(line); });
    EXPECT_NE(at, all.end()) << "no \"" << line << "\" in order after the reload:\n"
                             << output();
  }
  EXPECT_TRUE(std::find(all.begin(), reload, "begin sim/starters/engage_starter_1") !=
              reload);

  press("beacon_lights_on");
  EXPECT_TRUE(wait_for_state("beacon_lights", 1));
  EXPECT_EQ(stop_host(), 0) << output();
}

}  // namespace
}  // namespace brenlow::xplane
