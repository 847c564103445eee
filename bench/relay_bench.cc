// relay_bench: measures the brenlow program against the floor relay.
//
// It plays Touch Portal (TCP 127.0.0.1:12136) and the simulator-side peer
// (UDP 127.0.0.1:5050, sending to 5051) for the program, and the same on ports
// of its own for the floor, which takes them as arguments. Each round starts
// both, their standard output and error going to files; paced messages
// alternate between the two (A B A B ...), and the blasts take turns. It
// prints the medians over the rounds and the ratio program/floor: the median
// of the rounds' own ratios. The machines are shared, and their speed drifts
// over a run far more than between two neighbouring samples. A blast of the
// generic X-Plane command action (brenlow.xp.command, a name in its data) runs
// on the program alone, as the floor knows only the cockpit's actions: its CPU
// per action is compared with the cockpit action's. Linux only.
//
//   relay_bench PROGRAM FLOOR [ROUNDS] [PACED]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "testing/process_stats.h"
#include "testing/subprocess.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double micros(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what + ": " + std::strerror(errno));
}

/// The three loop-back ports of a relay: Touch Portal's, the peer's, and the
/// one the relay listens on for state updates.
struct Ports {
  int host, peer, state;
};
constexpr Ports kProgramPorts{12136, 5050, 5051};  // the program's own, fixed
constexpr Ports kFloorPorts{12146, 5060, 5061};    // given to the floor

/// One relay program under test, with the host's and the peer's sockets.
class Session {
 public:
  Session(const std::string& program, const std::filesystem::path& dir, Ports ports,
          bool pass_ports)
      : state_target_(loopback(ports.state)) {
    listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    auto host = loopback(ports.host);
    check(bind(listen_fd_, reinterpret_cast<sockaddr*>(&host), sizeof host) == 0,
          "bind " + std::to_string(ports.host));
    check(listen(listen_fd_, 1) == 0, "listen");
    peer_fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    auto peer = loopback(ports.peer);
    check(bind(peer_fd_, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0,
          "bind " + std::to_string(ports.peer));
    int big = 4 << 20;
    setsockopt(peer_fd_, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    sender_fd_ = socket(AF_INET, SOCK_DGRAM, 0);

    std::vector<std::string> args{program};
    if (pass_ports) {
      for (int port : {ports.host, ports.peer, ports.state})
        args.push_back(std::to_string(port));
    }
    // The last round's output goes before the clock starts: removing its
    // megabytes of log takes the disk's time, which is not the program's
    // start-up. (Subprocess would remove them too, inside the timing.)
    for (const char* name : {"stdout.txt", "stderr.txt"})
      std::filesystem::remove(dir / name);
    const auto spawned = Clock::now();
    process_ = std::make_unique<brenlow::test::Subprocess>(
        args, dir.string(), (dir / "stdout.txt").string(), (dir / "stderr.txt").string());

    pollfd p{listen_fd_, POLLIN, 0};
    check(poll(&p, 1, 5000) == 1, "no connection from the program");
    conn_fd_ = accept(listen_fd_, nullptr, nullptr);
    setsockopt(conn_fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const std::string pair = read_line(5s);
    check(pair.find("\"pair\"") != pair.npos, "no pair line");
    startup_us = micros(Clock::now() - spawned);
  }

  ~Session() {
    for (int fd : {conn_fd_, listen_fd_, peer_fd_, sender_fd_}) {
      if (fd >= 0) close(fd);
    }
  }

  int pid() const { return process_->pid(); }

  void write_text(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = write(conn_fd_, text.data() + done, text.size() - done);
      check(n > 0, "write to the program");
      done += static_cast<size_t>(n);
    }
  }

  /// The next line from the program; empty at the deadline.
  std::string read_line(Clock::duration timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      const auto end = in_.find('\n', in_pos_);
      if (end != in_.npos) {
        std::string line = in_.substr(in_pos_, end - in_pos_);
        in_pos_ = end + 1;
        if (in_pos_ > 65536) {
          in_.erase(0, in_pos_);
          in_pos_ = 0;
        }
        return line;
      }
      if (!fill(deadline)) return {};
    }
  }

  /// Counts the complete lines containing `needle` that have arrived, reading
  /// what is there and waiting at most `timeout` for more.
  long count_lines(const char* needle, Clock::duration timeout) {
    fill(Clock::now() + timeout);
    long n = 0;
    size_t end;
    while ((end = in_.find('\n', in_pos_)) != in_.npos) {
      if (std::string_view(in_).substr(in_pos_, end - in_pos_).find(needle) !=
          std::string_view::npos) {
        ++n;
      }
      in_pos_ = end + 1;
    }
    in_.erase(0, in_pos_);
    in_pos_ = 0;
    return n;
  }

  /// Datagrams received on 5050 within `timeout`, at most `max`.
  long receive_datagrams(long max, Clock::duration timeout) {
    long n = 0;
    char buffer[2048];
    pollfd p{peer_fd_, POLLIN, 0};
    const int ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count());
    if (poll(&p, 1, ms) != 1) return 0;
    while (n < max && recv(peer_fd_, buffer, sizeof buffer, MSG_DONTWAIT) > 0) ++n;
    return n;
  }

  void send_state(const std::string& datagram) {
    sendto(sender_fd_, datagram.data(), datagram.size(), 0,
           reinterpret_cast<const sockaddr*>(&state_target_), sizeof state_target_);
  }

  /// Sends closePlugin and returns the time until the process ended.
  double close_plugin() {
    write_text("{\"type\":\"closePlugin\",\"pluginId\":\"brenlow\"}\n");
    const auto sent = Clock::now();
    if (!process_->wait(5s, 20us)) return -1;
    return micros(Clock::now() - sent);
  }

  void drain(Clock::duration quiet) {
    while (count_lines("", quiet) > 0 || receive_datagrams(1 << 20, 1ms) > 0) {
    }
  }

  double startup_us = 0;

 private:
  bool fill(Clock::time_point deadline) {
    char buffer[65536];
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{conn_fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(std::max<long>(0, left.count()))) != 1) return false;
    const ssize_t n = read(conn_fd_, buffer, sizeof buffer);
    if (n <= 0) return false;
    in_.append(buffer, static_cast<size_t>(n));
    return true;
  }

  const sockaddr_in state_target_;
  int listen_fd_ = -1, conn_fd_ = -1, peer_fd_ = -1, sender_fd_ = -1;
  // The Subprocess ends the program, if it still runs, after the sockets above
  // have closed.
  std::unique_ptr<brenlow::test::Subprocess> process_;
  std::string in_;
  size_t in_pos_ = 0;
};

constexpr char kAction[] =
    "{\"type\":\"action\",\"pluginId\":\"brenlow\",\"actionId\":\"brenlow.beacon_lights_"
    "on\","
    "\"data\":[]}\n";
// The generic command: an X-Plane command by the name typed in the button.
constexpr char kXpAction[] =
    R"({"type":"action","pluginId":"brenlow","actionId":"brenlow.xp.command",)"
    R"("data":[{"id":"brenlow.xp.command.name","value":"sim/lights/beacon_lights_toggle"}]})"
    "\n";
constexpr char kStateOn[] =
    R"({"type": "state_update", "component": "fuel_pump", "state": 1})";
constexpr char kStateOff[] =
    R"({"type": "state_update", "component": "fuel_pump", "state": 0})";

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

using Metrics = std::map<std::string, double>;

struct Blast {
  long delivered = 0;
  double seconds = 0;
  double cpu_us = 0;
};

constexpr long kBlast = 100000;

/// How many lines of the program's log tell of a command sent, and how many of
/// a state updated; one pass over the file. X-Plane's side's own states (the
/// peer heard or not) are not the bench's state updates and are not counted.
struct LoggedEvents {
  long actions = 0;
  long updates = 0;
  long xp_actions = 0;
};
LoggedEvents count_logged_events(const std::filesystem::path& path) {
  std::ifstream file(path);
  LoggedEvents n;
  for (std::string line; std::getline(file, line);) {
    if (line.starts_with("INFO:brenlow:Debug Plugin: Command message sent to Xplane: ")) {
      ++n.actions;
    } else if (line.starts_with("INFO:brenlow:Touch Portal state updated: ") &&
               !line.starts_with(
                   "INFO:brenlow:Touch Portal state updated: brenlow.state.xplane.")) {
      ++n.updates;
    } else if (line.starts_with(
                   "INFO:brenlow:Debug Plugin: Success: the message has been sent to "
                   "Xplane:{\"xp_command\": ")) {
      ++n.xp_actions;
    }
  }
  return n;
}

/// One paced action: written, and its datagram read. Microseconds.
double paced_action(Session& s) {
  const auto t0 = Clock::now();
  s.write_text(kAction);
  if (s.receive_datagrams(1, 2s) != 1) throw std::runtime_error("an action got lost");
  return micros(Clock::now() - t0);
}

/// One paced state update: sent, and its stateUpdate line read. Microseconds.
double paced_state(Session& s, bool on) {
  const auto t0 = Clock::now();
  s.send_state(on ? kStateOn : kStateOff);
  for (;;) {
    const std::string line = s.read_line(2s);
    if (line.empty()) throw std::runtime_error("a state update got lost");
    if (line.find("stateUpdate") != line.npos) break;
  }
  return micros(Clock::now() - t0);
}

/// A blast of state updates, or of `action` lines.
Blast blast(Session& s, bool states, std::string_view action = kAction) {
  constexpr long kInFlight = 128;
  Blast b;
  long sent = 0;
  const auto cpu0 = brenlow::test::read_process_stats(s.pid()).cpu_us;
  const auto t0 = Clock::now();
  auto last_progress = t0;
  std::string batch;
  while (b.delivered < kBlast) {
    batch.clear();
    while (sent < kBlast && sent - b.delivered < kInFlight) {
      if (states) {
        s.send_state(sent % 2 ? kStateOn : kStateOff);
      } else {
        batch += action;
      }
      ++sent;
    }
    if (!batch.empty()) s.write_text(batch);
    const long got =
        states ? s.count_lines("stateUpdate", 1ms) : s.receive_datagrams(kInFlight, 1ms);
    b.delivered += got;
    const auto now = Clock::now();
    if (got > 0) {
      last_progress = now;
    } else if (now - last_progress > 2s) {
      break;  // what is still missing was lost
    }
  }
  b.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  b.cpu_us = brenlow::test::read_process_stats(s.pid()).cpu_us - cpu0;
  return b;
}

/// Runs every measurement on a fresh process of `program` and one of `floor`,
/// side by side on their own ports. Paced samples alternate between the two,
/// so that both meet the machine in the same state; the blasts, which load
/// it, take turns.
std::pair<Metrics, Metrics> measure(const std::string& program, const std::string& floor,
                                    const std::filesystem::path& dir, int paced) {
  Session program_session(program, dir / "brenlow", kProgramPorts, /*pass_ports=*/false);
  Session floor_session(floor, dir / "floor", kFloorPorts, /*pass_ports=*/true);
  Session* sessions[] = {&program_session, &floor_session};
  Metrics m[2];
  for (int k = 0; k < 2; ++k) {
    Session& s = *sessions[k];
    m[k]["startup_us"] = s.startup_us;
    s.write_text(
        "{\"type\":\"info\",\"status\":\"paired\",\"sdkVersion\":7,\"tpVersionString\":"
        "\"4.3.1\",\"tpVersionCode\":403001,\"pluginVersion\":1}\n");
    s.drain(300ms);
  }

  std::vector<double> actions[2], states[2];
  for (int i = 0; i < paced; ++i) {
    const int first = i % 2;  // who goes first alternates too
    for (int k : {first, 1 - first}) actions[k].push_back(paced_action(*sessions[k]));
  }
  for (int i = 0; i < paced; ++i) {
    const int first = i % 2;
    for (int k : {first, 1 - first})
      states[k].push_back(paced_state(*sessions[k], i % 2));
  }
  for (int k = 0; k < 2; ++k) {
    m[k]["action_p50_us"] = percentile(actions[k], 0.5);
    m[k]["action_p99_us"] = percentile(actions[k], 0.99);
    m[k]["state_p50_us"] = percentile(states[k], 0.5);
    m[k]["state_p99_us"] = percentile(states[k], 0.99);
  }

  for (bool states_blast : {true, false}) {
    for (int k = 0; k < 2; ++k) {
      const Blast b = blast(*sessions[k], states_blast);
      const std::string kind = states_blast ? "state" : "action";
      m[k][kind + "_blast_delivered_pct"] =
          100.0 * static_cast<double>(b.delivered) / kBlast;
      m[k][kind + "_blast_per_s"] = static_cast<double>(b.delivered) / b.seconds;
      m[k][kind + "_blast_cpu_us_per_msg"] =
          b.cpu_us / static_cast<double>(std::max(1L, b.delivered));
      sessions[k]->drain(200ms);
    }
  }

  // The generic command, on the program alone.
  {
    const Blast b = blast(program_session, /*states=*/false, kXpAction);
    m[0]["xp_action_blast_delivered_pct"] =
        100.0 * static_cast<double>(b.delivered) / kBlast;
    m[0]["xp_action_blast_cpu_us_per_msg"] =
        b.cpu_us / static_cast<double>(std::max(1L, b.delivered));
    program_session.drain(200ms);
  }

  brenlow::test::ProcessStats before[2], after[2];
  for (int k = 0; k < 2; ++k)
    before[k] = brenlow::test::read_process_stats(sessions[k]->pid());
  std::this_thread::sleep_for(5s);
  for (int k = 0; k < 2; ++k)
    after[k] = brenlow::test::read_process_stats(sessions[k]->pid());
  for (int k = 0; k < 2; ++k) {
    m[k]["idle_cpu_pct"] = (after[k].cpu_us - before[k].cpu_us) / 5e6 * 100;
    m[k]["idle_wakeups_per_s"] =
        static_cast<double>(after[k].switches - before[k].switches) / 5;
    m[k]["peak_rss_kb"] = static_cast<double>(after[k].peak_rss_kb);
    m[k]["threads"] = static_cast<double>(after[k].threads);
    m[k]["close_to_exit_us"] = sessions[k]->close_plugin();
  }
  return {m[0], m[1]};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: relay_bench PROGRAM FLOOR [ROUNDS] [PACED]\n");
    return 1;
  }
  const std::string program = std::filesystem::absolute(argv[1]).string();
  const std::string floor = std::filesystem::absolute(argv[2]).string();
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  const int paced = argc > 4 ? std::atoi(argv[4]) : 2000;
  signal(SIGPIPE, SIG_IGN);

  const auto dir = std::filesystem::temp_directory_path() / "brenlow-bench";
  for (const char* who : {"brenlow", "floor"})
    std::filesystem::create_directories(dir / who);
  std::ofstream(dir / "brenlow" / "version.json") << R"({"touchportal_plugin": "0.0.1"})";

  std::map<std::string, std::vector<double>> plugin_runs, floor_runs;
  try {
    for (int r = 0; r < rounds; ++r) {
      std::fprintf(stderr, "round %d of %d\n", r + 1, rounds);
      const auto [pm, fm] = measure(program, floor, dir, paced);
      // The speed must not come from dropped log lines: every action and
      // every state update of the round is in the program's log.
      const long expected = paced + kBlast;
      const auto [actions, updates, xp_actions] =
          count_logged_events(dir / "brenlow" / "stderr.txt");
      if (actions != expected || updates != expected || xp_actions != kBlast) {
        throw std::runtime_error("the log holds " + std::to_string(actions) +
                                 " actions and " + std::to_string(updates) +
                                 " state updates of " + std::to_string(expected) +
                                 " each, and " + std::to_string(xp_actions) +
                                 " X-Plane commands of " + std::to_string(kBlast));
      }
      for (const auto& [k, v] : pm) plugin_runs[k].push_back(v);
      for (const auto& [k, v] : fm) floor_runs[k].push_back(v);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "relay_bench: %s\n", e.what());
    return 1;
  }

  struct Row {
    const char* key;
    const char* label;
    const char* target;  // on the ratio, or on the program's own figure
  } rows[] = {
      {"action_p50_us", "action latency p50 (us)", "ratio <= 1.3"},
      {"action_p99_us", "action latency p99 (us)", ""},
      {"state_p50_us", "state latency p50 (us)", "ratio <= 1.3"},
      {"state_p99_us", "state latency p99 (us)", ""},
      {"action_blast_cpu_us_per_msg", "CPU per action, blast (us)", "ratio <= 3"},
      {"state_blast_cpu_us_per_msg", "CPU per state update, blast (us)", "ratio <= 2"},
      {"action_blast_delivered_pct", "actions delivered, 128 in flight (%)",
       "brenlow 100"},
      {"state_blast_delivered_pct", "state updates delivered, 128 in flight (%)",
       "brenlow 100"},
      {"action_blast_per_s", "actions per second, blast", ""},
      {"state_blast_per_s", "state updates per second, blast", ""},
      {"startup_us", "start-up: spawn to pair line (us)", "ratio <= 2"},
      {"peak_rss_kb", "peak RSS (kB)", "brenlow <= 4096 kB"},
      {"threads", "threads", ""},
      {"idle_wakeups_per_s", "idle wake-ups per second", "brenlow <= 1"},
      {"idle_cpu_pct", "idle CPU (%)", ""},
      {"close_to_exit_us", "closePlugin to exit (us)", "brenlow <= 10000 us"},
  };
  std::printf(
      "Every round's log held all of its %ld actions, %ld state updates and %ld X-Plane "
      "commands.\n\n",
      paced + kBlast, paced + kBlast, kBlast);
  std::printf(
      "| measure (median of %d rounds) | brenlow/floor | target | brenlow | floor |\n",
      rounds);
  std::printf("|---|---:|---|---:|---:|\n");
  for (const auto& row : rows) {
    const auto& ps = plugin_runs[row.key];
    const auto& fs = floor_runs[row.key];
    std::vector<double> ratios;
    for (std::size_t r = 0; r < ps.size(); ++r)
      ratios.push_back(fs[r] != 0 ? ps[r] / fs[r] : 0.0);
    std::printf("| %s | %.2f | %s | %.1f | %.1f |\n", row.label, median(ratios),
                row.target, median(ps), median(fs));
  }

  // The generic command against the cockpit's action, both of the program.
  {
    const auto& xp = plugin_runs["xp_action_blast_cpu_us_per_msg"];
    const auto& cockpit = plugin_runs["action_blast_cpu_us_per_msg"];
    std::vector<double> ratios;
    for (std::size_t r = 0; r < xp.size(); ++r)
      ratios.push_back(cockpit[r] != 0 ? xp[r] / cockpit[r] : 0.0);
    std::printf(
        "\n| brenlow (median of %d rounds) | xp.command/cockpit | target | "
        "brenlow.xp.command | brenlow.beacon_lights_on |\n",
        rounds);
    std::printf("|---|---:|---|---:|---:|\n");
    std::printf("| CPU per action, blast (us) | %.2f | ratio <= 1.2 | %.1f | %.1f |\n",
                median(ratios), median(xp), median(cockpit));
    std::printf(
        "| actions delivered, 128 in flight (%%) | | brenlow 100 | %.1f | %.1f |\n",
        median(plugin_runs["xp_action_blast_delivered_pct"]),
        median(plugin_runs["action_blast_delivered_pct"]));
  }
  return 0;
}
