// brenlow_hostile: hostile input against the running program, on the loop-back
// address only, bounded in count and time.
//
//   brenlow_hostile --program build/brenlow [--datagrams 100000] [--seed 1]
//                   [--max-rss-mb 64]
//
// It plays Touch Portal on 12136 and the simulator-side peer on 5050, starts
// the program in a fresh temporary folder, and then:
//   1. sends a burst of datagrams to the state listener on 5051: random bytes,
//      cut JSON, deep nesting, huge numbers, NaN-like texts, wrong types,
//      invalid UTF-8, oversized datagrams and valid updates, mixed at random;
//   2. checks that the process is still up, that its peak resident memory
//      (VmHWM in /proc/<pid>/status) stayed under the bound, and that valid
//      updates sent after the burst still reach the host;
//   3. from the host's side: a line of several megabytes without a line end,
//      lines nested very deep, unknown types, broken JSON and another plugin's
//      id; after each, the next good action must still become a command;
//   4. sends a partial line and closes the connection: the program must exit
//      by itself with status 0, without acting on the partial line.
// It prints its figures and exits 0 when every check held, 1 otherwise.
// It binds the fixed ports: run it under flock /tmp/brenlow-fixed-ports.lock.

#include <unistd.h>

#include <asio/ip/udp.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "plugin.h"
#include "testing/fake_host.h"
#include "testing/fake_sim_peer.h"
#include "testing/process_stats.h"
#include "testing/subprocess.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using brenlow::test::FakeHost;
using brenlow::test::FakeSimPeer;

struct Options {
  std::string program;
  long datagrams = 100000;
  unsigned seed = 1;
  long max_rss_mb = 64;  // 0: report only (sanitizer builds hold memory back)
};

int failures = 0;

void check(bool holds, const std::string& what) {
  std::printf("%s %s\n", holds ? "ok  " : "FAIL", what.c_str());
  std::fflush(stdout);
  if (!holds) ++failures;
}

// The components of valid updates in the burst. sim_views is left out: the
// checks after the burst use it as their marker.
constexpr std::string_view kComponents[] = {
    "beacon_lights",  "landing_lights", "taxi_lights", "nav_lights",
    "strobe_lights",  "fuel_pump",      "pitot_heat",  "magnetos",
    "battery_master", "alternator",     "avionics",    "parking_brake",
    "landing_gear",   "flap",           "sim_pause",   "sim_map_visible",
    "engine_running", "sim_atc_visible"};

std::string update(std::string_view component, std::string_view state) {
  return R"({"type": "state_update", "component": ")" + std::string(component) +
         R"(", "state": )" + std::string(state) + "}";
}

/// Makes the burst's datagrams, one kind after another at random.
class DatagramMaker {
 public:
  explicit DatagramMaker(unsigned seed) : random_(seed) {}

  std::string next() {
    switch (pick(9)) {
      case 0: return random_bytes(pick(1500));
      case 1: {  // cut JSON
        std::string whole = valid();
        return whole.substr(0, pick(whole.size()));
      }
      case 2: {  // deep nesting, in the state or as the whole datagram
        const std::size_t depth = 1 + pick(1200);
        std::string open(depth, pick(2) ? '[' : '{');
        if (open[0] == '{') {
          std::string nested;
          for (std::size_t i = 0; i < depth / 6; ++i) nested += R"({"a":)";
          return update(component(), nested + "1" + std::string(depth / 6, '}'));
        }
        return pick(2) ? open : update("magnetos", open + std::string(depth, ']'));
      }
      case 3: {  // huge and tiny numbers
        static constexpr std::string_view numbers[] = {
            "1e999999",
            "-1e999999",
            "1e308",
            "-1e308",
            "4e-400",
            "123456789012345678901234567890123456789",
            "18446744073709551616",
            "-9223372036854775809",
            "0.1e-99999",
            "-0"};
        return update(component(), pick_of(numbers));
      }
      case 4: {  // NaN-like texts, bare and quoted
        static constexpr std::string_view texts[] = {
            "NaN",        "-NaN",     "Infinity", "-Infinity",
            "inf",        R"("NaN")", R"("nan")", R"("Infinity")",
            R"("1e999")", "nan",      "0x1p3",    "+1",
            "01",         "1."};
        return update(component(), pick_of(texts));
      }
      case 5: {  // wrong types
        static constexpr std::string_view datagrams[] = {
            R"({"type": "state_update", "component": 7, "state": 1})",
            R"({"type": "state_update", "component": ["fuel_pump"], "state": 1})",
            R"({"type": "state_update", "component": {"a": 1}, "state": 1})",
            R"({"type": "state_update", "component": null, "state": 1})",
            R"({"type": 1, "component": "fuel_pump", "state": 1})",
            R"({"type": ["state_update"], "component": "fuel_pump", "state": 1})",
            R"({"type": "state_update", "component": "flap", "state": {"x": 1}})",
            R"({"type": "state_update", "component": "magnetos", "state": {"x": 1}})",
            R"({"type": "state_update", "component": "flap", "state": null})",
            R"({"type": "state_update", "component": "magnetos", "state": "3"})",
            R"(["state_update", "fuel_pump", 1])",
            R"("state_update")",
            "42",
            "null",
            "true",
            ""};
        return std::string(pick_of(datagrams));
      }
      case 6: {  // broken UTF-8, NUL bytes, a byte-order mark
        std::string d = valid();
        static constexpr std::string_view bad[] = {"\xFF",
                                                   "\xC0\x80",
                                                   "\xED\xA0\x80",
                                                   "\xF4\x90\x80\x80",
                                                   std::string_view("\0", 1),
                                                   "\xEF\xBB\xBF"};
        d.insert(pick(d.size() + 1), pick_of(bad));
        return d;
      }
      case 7: {  // longer than the 1024-byte receive buffer
        return R"({"type": "state_update", "component": "fuel_pump", "state": 1, "pad": ")" +
               std::string(1024 + pick(8000), 'x') + "\"}";
      }
      default: return valid();
    }
  }

 private:
  std::size_t pick(std::size_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
  }
  template <std::size_t N>
  std::string_view pick_of(const std::string_view (&items)[N]) {
    return items[pick(N)];
  }
  std::string_view component() { return pick_of(kComponents); }
  std::string valid() {
    static constexpr std::string_view states[] = {"0",    "1",    "2",   "3",    "4",
                                                  "0.33", "0.66", "1.0", "true", "false"};
    return update(component(), pick_of(states));
  }
  std::string random_bytes(std::size_t n) {
    std::string bytes(n, '\0');
    for (auto& b : bytes) b = static_cast<char>(pick(256));
    return bytes;
  }

  std::mt19937 random_;
};

bool has_line(FakeHost& host, const std::string& text, Clock::duration timeout) {
  return host.wait_for(
      [&](const std::vector<std::string>& lines) {
        for (const auto& l : lines) {
          if (l == text) return true;
        }
        return false;
      },
      timeout);
}

/// Sends `before`, then the action of the command `name`, and waits until the
/// peer has the command's datagram. One send: FakeHost's sends of large
/// buffers must not overlap.
bool action_reaches_peer(FakeHost& host, FakeSimPeer& peer, const std::string& before,
                         std::string_view name) {
  const std::string expected = R"({"command": ")" + std::string(name) + R"("})";
  host.send(before + R"({"type":"action","pluginId":"brenlow","actionId":"brenlow.)" +
            std::string(name) + "\"}\n");
  return peer.wait_for(
      [&](const std::vector<std::string>& texts) {
        return !texts.empty() && texts.back() == expected;
      },
      20s);
}

bool peer_has(FakeSimPeer& peer, std::string_view text) {
  for (const auto& t : peer.texts()) {
    if (t == text) return true;
  }
  return false;
}

int run(const Options& options) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("brenlow-hostile-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "version.json") << R"({"touchportal_plugin": "0.0.1"})";

  FakeSimPeer peer(brenlow::XPLANE_PORT);
  FakeHost host(brenlow::TP_PORT);
  brenlow::test::Subprocess program({options.program}, dir.string(),
                                    (dir / "stdout.txt").string(),
                                    (dir / "stderr.txt").string());
  const int pid = program.pid();
  const bool started = has_line(
      host,
      R"({"type":"stateUpdate","id":"brenlow.state.version_status","value":"0.0.1"})",
      30s);
  check(started, "the program paired and announced its start");
  if (!started) return 1;
  const long rss_before = brenlow::test::read_process_stats(pid).rss_kb;

  // 1. The burst.
  asio::io_context io;
  asio::ip::udp::socket sender(io, asio::ip::udp::endpoint(asio::ip::udp::v4(), 0));
  const asio::ip::udp::endpoint listener(asio::ip::make_address_v4(brenlow::XPLANE_HOST),
                                         brenlow::STATE_LISTEN_PORT);
  DatagramMaker maker(options.seed);
  std::size_t bytes_sent = 0;
  const auto burst_start = Clock::now();
  for (long i = 0; i < options.datagrams; ++i) {
    const std::string d = maker.next();
    std::error_code ec;
    sender.send_to(asio::buffer(d), listener, 0, ec);
    bytes_sent += d.size();
    // A breath now and then, so that most datagrams are handled rather than
    // dropped by a full receive buffer.
    if (i % 32 == 31) std::this_thread::sleep_for(1ms);
  }
  const double burst_seconds =
      std::chrono::duration<double>(Clock::now() - burst_start).count();
  std::printf("burst: %ld datagrams, %zu bytes in %.2f s\n", options.datagrams,
              bytes_sent, burst_seconds);

  // 2. Still up, memory bounded, and valid updates still reach the host. The
  // marker is resent until it shows: the listener may still be working
  // through the burst, and a full receive buffer drops datagrams.
  check(!program.wait(0ms), "the program is still running after the burst");
  bool marker = false;
  const auto marker_deadline = Clock::now() + 60s;
  const std::string wingman =
      R"({"type":"stateUpdate","id":"brenlow.state.sim_views","value":"WINGMAN"})";
  while (!marker && Clock::now() < marker_deadline) {
    sender.send_to(asio::buffer(update("sim_views", "1032")), listener);
    marker = has_line(host, wingman, 200ms);
  }
  check(marker, "a valid update after the burst reached the host");
  sender.send_to(asio::buffer(update("fuel_pump", "1")), listener);
  sender.send_to(asio::buffer(update("sim_views", "0")), listener);
  check(has_line(
            host,
            R"({"type":"stateUpdate","id":"brenlow.state.sim_views","value":"COCKPIT"})",
            20s),
        "the next valid update reached the host too");

  // 3. The host's side.
  check(action_reaches_peer(host, peer, std::string(6 << 20, 'x') + "\n",
                            "beacon_lights_on"),
        "an action after a 6 MiB line still becomes a command");
  check(
      action_reaches_peer(
          host, peer,
          R"({"type":"action","pluginId":"brenlow","actionId":"brenlow.nav_lights_on",)" +
              std::string(3 << 20, ' ') + "\"data\":[]}\n",
          "taxi_lights_on"),
      "an action after a 3 MiB line of blanks still becomes a command");
  check(!peer_has(peer, R"({"command": "nav_lights_on"})"),
        "the over-long action was dropped, not acted on");
  std::string deep;
  for (const char* type : {"action", "down"}) {
    const std::size_t depth = 400000;
    deep +=
        R"({"type":")" + std::string(type) +
        R"(","pluginId":"brenlow","actionId":"brenlow.magnetos_start_press","data":)" +
        std::string(depth, '[') + std::string(depth, ']') + "}\n";
    deep +=
        R"({"type":"up","pluginId":"brenlow","actionId":"brenlow.magnetos_start_press"})"
        "\n";
  }
  check(action_reaches_peer(host, peer, deep, "strobe_lights_on"),
        "an action after lines nested 400000 deep still becomes a command");
  check(
      action_reaches_peer(
          host, peer,
          R"({"type":"someFutureType","pluginId":"brenlow","actionId":"brenlow.landing_gear_on"})"
          "\n"
          R"({"type":"action","pluginId":"brenlow","actionId":)"
          "\n"
          R"({"type":"action","pluginId":"another.plugin","actionId":"brenlow.landing_gear_on","data":[]})"
          "\n"
          R"({"type":"action","pluginId":["brenlow"],"actionId":"brenlow.landing_gear_on","data":[]})"
          "\n"
          R"({"type":["action"],"pluginId":"brenlow","actionId":"brenlow.landing_gear_on"})"
          "\n"
          R"({"type":"action","pluginId":"brenlow","actionId":{"id":"brenlow.landing_gear_on"}})"
          "\n"
          R"({"type":"action","pluginId":"brenlow","actionId":"brenlow.landing_gear_off","data":{"id":1}})"
          "\n"
          "\xFF\xFE{}\n"
          "[[[[\n"
          "\r\n",
          "nav_lights_off"),
      "an action after unknown types, broken JSON and another plugin's id still "
      "becomes a command");
  check(!peer_has(peer, R"({"command": "landing_gear_on"})"),
        "no unknown type, foreign id or wrong type became a command");
  check(program.wait(0ms) == std::nullopt, "the program is still running");
  const long peak_kb = brenlow::test::read_process_stats(pid).peak_rss_kb;
  std::printf("memory: VmRSS %ld kB before the burst, peak VmHWM %ld kB\n", rss_before,
              peak_kb);
  if (options.max_rss_mb > 0) {
    check(peak_kb > 0 && peak_kb < options.max_rss_mb * 1024,
          "peak resident memory under " + std::to_string(options.max_rss_mb) + " MB");
  }

  // 4. A partial line, then the host closes the connection.
  host.send(
      R"({"type":"action","pluginId":"brenlow","actionId":"brenlow.pitot_heat_on","data":[])");
  std::this_thread::sleep_for(50ms);
  host.close_connection();
  const auto status = program.wait(20s);
  std::printf("exit: status %s after the host closed the connection\n",
              status ? std::to_string(*status).c_str() : "none (still running)");
  check(status == 0, "the program exited with status 0 when the host closed");
  check(!peer_has(peer, R"({"command": "pitot_heat_on"})"),
        "the partial line was not acted on");

  std::ifstream err(dir / "stderr.txt");
  std::string line;
  long lines = 0, received = 0;
  while (std::getline(err, line)) {
    ++lines;
    received += line.starts_with("INFO:brenlow:State update received:");
  }
  std::printf("log: %ld lines; %ld updates reached translation\n", lines, received);
  if (failures == 0)
    std::filesystem::remove_all(dir);
  else
    std::printf("kept the program's folder: %s\n", dir.c_str());
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    const char* value = argv[i + 1];
    // The program starts in a folder of its own: its path must not be relative.
    if (flag == "--program")
      options.program = std::filesystem::absolute(value).string();
    else if (flag == "--datagrams")
      options.datagrams = std::strtol(value, nullptr, 10);
    else if (flag == "--seed")
      options.seed = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
    else if (flag == "--max-rss-mb")
      options.max_rss_mb = std::strtol(value, nullptr, 10);
    else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (options.program.empty() || argc % 2 == 0 || options.datagrams < 0 ||
      options.datagrams > 10'000'000) {
    std::fprintf(stderr,
                 "usage: brenlow_hostile --program PATH [--datagrams N (<= 10000000)] "
                 "[--seed S] [--max-rss-mb M]\n");
    return 2;
  }
  try {
    return run(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brenlow_hostile: %s\n", e.what());
    return 1;
  }
}
