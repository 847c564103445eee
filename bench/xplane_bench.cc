// xplane_bench: the real brenlow.xpl in X-Plane's frame, driven frame by frame
// in this process by the fake X-Plane's engine (FakeXplane), with simulated
// time advancing 1/60 s a frame and no sleep between frames.
//
// - Idle: FRAMES frames with nothing arriving. The host times each flight-loop
//   callback; the frames in which the plugin reads the components (every
//   0.1 s) are told apart by the XPLM calls they make. Before each frame the
//   floor is timed the same way: one non-blocking recvfrom on an empty UDP
//   socket, the call the plugin's idle frame cannot do without; and that call
//   with one XPLM call (X-Plane's time) through the fake, for reference: the
//   plugin keeps its own clock, and its idle frame calls no XPLM function.
// - Allocations: malloc, calloc, realloc and free below replace the C
//   library's for the whole process (the executable's symbols come first for
//   the plugin, whose static, hidden libstdc++ calls malloc) and count only
//   while a flight-loop callback runs; a call whose caller lies inside
//   brenlow.xpl is the plugin's, the others are the fake X-Plane's answers.
// - Commands: {"command": "beacon_lights_on"} / "_off" sent to 127.0.0.1:5050
//   between two frames, at varying phases; frames until the beacon dataref
//   has changed (the plugin's flight loop runs before the flight model).
// - Changes: the landing lights dataref flipped in the aircraft between two
//   frames; frames and simulated ms until the plugin's state update arrives on
//   127.0.0.1:5051, where this program stands in for brenlow.
// - States: a copy of the plugin in a plugin folder of its own, beside a
//   mapping.json whose "states" section holds 64 states (the most it takes)
//   over the aircraft's datarefs and datarefs declared for it, in every
//   format; FRAMES / 2 frames with nothing arriving and nothing changing.
//   Its reading frame (the 22 components and the 64 states) beside the
//   reading frame above, and its heap allocations; then FRAMES / 8 frames
//   with one state's dataref orphaned (no alternative to fall to) and the
//   reading frames' allocations after the first.
//
// It binds 5051 and the plugin binds 5050: run it under
// flock /tmp/brenlow-fixed-ports.lock (scripts/bench does). Linux only.
//
//   xplane_bench [FRAMES [PLUGIN]]      (120000 idle frames, the built brenlow.xpl)
//
// The states' case loads its copy of the plugin from the temporary folder
// (TMPDIR), which it removes afterwards.

#include <arpa/inet.h>
#include <link.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "tools/xplane_host/fake_xplane.h"

// ---- Counting allocator --------------------------------------------------------

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void __libc_free(void* pointer);
}

namespace {

// Set by the flight-loop watch around each callback, on the main thread only.
thread_local bool counting = false;
// brenlow.xpl's mapped address range.
std::uintptr_t plugin_begin = 0;
std::uintptr_t plugin_end = 0;

struct Allocations {
  long long plugin = 0;  // malloc, calloc, realloc called from brenlow.xpl
  long long host = 0;    // the same, called from elsewhere (the fake's answers)
  long long frees = 0;   // free of a non-null pointer, from anywhere
};
Allocations allocations;

inline void count_allocation(void* caller) {
  const auto address = reinterpret_cast<std::uintptr_t>(caller);
  if (address >= plugin_begin && address < plugin_end) {
    ++allocations.plugin;
  } else {
    ++allocations.host;
  }
}

}  // namespace

extern "C" void* malloc(std::size_t size) noexcept {
  if (counting) count_allocation(__builtin_return_address(0));
  return __libc_malloc(size);
}

extern "C" void* calloc(std::size_t count, std::size_t size) noexcept {
  if (counting) count_allocation(__builtin_return_address(0));
  return __libc_calloc(count, size);
}

extern "C" void* realloc(void* pointer, std::size_t size) noexcept {
  if (counting) count_allocation(__builtin_return_address(0));
  return __libc_realloc(pointer, size);
}

extern "C" void free(void* pointer) noexcept {
  if (counting && pointer != nullptr) ++allocations.frees;
  __libc_free(pointer);
}

namespace {

using Clock = std::chrono::steady_clock;
using brenlow::xplane_host::FakeXplane;

constexpr double FRAME_SECONDS = 1.0 / 60;
constexpr int COMMAND_PORT = 5050;
constexpr int STATE_PORT = 5051;
constexpr int TRIALS = 200;
constexpr const char* BEACON = "sim/cockpit2/switches/beacon_on";
constexpr const char* LANDING_LIGHTS = "sim/cockpit2/switches/landing_lights_on";

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "xplane_bench: %s\n", what.c_str());
  std::exit(1);
}

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

int bound_socket(int port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const sockaddr_in a = loopback(port);
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
    fail("cannot bind 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno));
  return fd;
}

/// The mapped range of the loaded object at `path` (absolute: an earlier copy
/// of the plugin elsewhere may still be in memory).
void find_plugin_range(const std::string& path) {
  struct Search {
    std::string name;
    std::uintptr_t begin = UINTPTR_MAX, end = 0;
  } search{path};
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        const std::string_view name = info->dlpi_name != nullptr ? info->dlpi_name : "";
        if (name != s->name) return 0;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& segment = info->dlpi_phdr[i];
          if (segment.p_type != PT_LOAD) continue;
          const std::uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
          s->begin = std::min(s->begin, begin);
          s->end = std::max(s->end, begin + segment.p_memsz);
        }
        return 1;
      },
      &search);
  if (search.end == 0) fail("cannot find " + path + " among the loaded objects");
  plugin_begin = search.begin;
  plugin_end = search.end;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(p * static_cast<double>(values.size()));
  return values[std::min(rank, values.size() - 1)];
}

double median(std::vector<double> values) { return percentile(std::move(values), 0.5); }

double max_of(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

/// What one flight-loop callback cost.
struct Call {
  double micros = 0;
  long long xplm_calls = 0;
  Allocations allocations;
};

class Bench {
 public:
  /// `datarefs`: declared beside the aircraft's own.
  explicit Bench(const std::string& plugin,
                 std::vector<brenlow::xplane_host::DatarefDeclaration> datarefs = {})
      : floor_fd_(bound_socket(0)),
        brenlow_fd_(bound_socket(STATE_PORT)),
        xplane_(config(plugin, std::move(datarefs)),
                [this](std::string_view line) { print(line); }) {
    xplane_.watch_flight_loops(
        [] {
          allocations = {};
          counting = true;
        },
        [this](const FakeXplane::FlightLoopCall& call) {
          counting = false;
          last_ = {call.seconds * 1e6, call.xplm_calls, allocations};
          ++calls_;
        });
    if (!xplane_.load_plugin()) fail("the plugin did not load:\n" + log_);
    find_plugin_range(std::filesystem::absolute(plugin).string());
    // The first frames resolve the mapping and report all 22 components.
    for (int i = 0; i < 60; ++i) frame();
    if (!listening_)
      fail(
          "the plugin is not listening on 127.0.0.1:5050 (another program holds it?):\n" +
          log_);
    start_values_ = drain(R"("type": "xp_value")");
  }

  ~Bench() {
    xplane_.unload_plugin();
    ::close(floor_fd_);
    ::close(brenlow_fd_);
  }

  int problems() const { return xplane_.problems(); }
  const std::string& log() const { return log_; }

  /// One frame; the plugin's callback, when it ran, is in last_.
  bool frame() {
    const long long before = calls_;
    xplane_.frame(static_cast<double>(++frames_) * FRAME_SECONDS);
    return calls_ != before;
  }

  /// The floor: one non-blocking receive on an empty socket, timed as the
  /// host times a callback (the same clock, read the same way); with
  /// `ask_time`, also one XPLM call (X-Plane's time), through the fake.
  double floor_micros(bool ask_time) {
    sockaddr_in from{};
    socklen_t from_size = sizeof from;
    const auto began = Clock::now();
    const ssize_t n =
        ::recvfrom(floor_fd_, buffer_, sizeof buffer_, MSG_DONTWAIT | MSG_TRUNC,
                   reinterpret_cast<sockaddr*>(&from), &from_size);
    if (ask_time) (void)XPLMGetElapsedTime();
    const auto took = Clock::now() - began;
    if (n >= 0) fail("the floor's socket received something");
    return std::chrono::duration<double, std::micro>(took).count();
  }

  void send_command(const std::string& name) {
    send_datagram(R"({"command": ")" + name + R"("})");
  }
  void send_datagram(const std::string& datagram) {
    const sockaddr_in to = loopback(COMMAND_PORT);
    if (::sendto(brenlow_fd_, datagram.data(), datagram.size(), 0,
                 reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0)
      fail(std::string("sendto: ") + std::strerror(errno));
  }

  /// State updates waiting on 5051; those naming `component` are counted.
  int drain_state_updates(std::string_view component = {}) {
    return drain(component.empty() ? std::string()
                                   : R"("component": ")" + std::string(component) + '"');
  }
  /// Datagrams waiting on 5051; those holding `text` are counted. The
  /// heartbeat (xp_status, every 2 s whatever changes) is counted apart.
  int drain(const std::string& text) {
    int matching = 0;
    for (;;) {
      const ssize_t n = ::recv(brenlow_fd_, buffer_, sizeof buffer_, MSG_DONTWAIT);
      if (n < 0) return matching;
      const std::string_view datagram(buffer_, static_cast<std::size_t>(n));
      if (datagram.find(R"("type": "xp_status")") != std::string_view::npos) {
        ++heartbeats_;
        continue;
      }
      ++updates_;
      if (!text.empty() && datagram.find(text) != std::string_view::npos) ++matching;
    }
  }

  brenlow::xplane_host::Aircraft& aircraft() { return xplane_.aircraft(); }
  bool orphan(std::string_view name) { return xplane_.orphan(name); }
  const Call& last() const { return last_; }
  long long frames() const { return frames_; }
  long long updates() const { return updates_; }
  long long heartbeats() const { return heartbeats_; }
  /// The xp_value datagrams of the full report after the first resolve.
  int start_values() const { return start_values_; }

 private:
  static brenlow::xplane_host::HostConfig config(
      const std::string& plugin,
      std::vector<brenlow::xplane_host::DatarefDeclaration> datarefs) {
    brenlow::xplane_host::HostConfig c;
    c.plugin_path = std::filesystem::absolute(plugin).string();
    c.system_path = std::filesystem::temp_directory_path().string() + "/";
    c.datarefs = std::move(datarefs);
    return c;
  }

  void print(std::string_view line) {
    // Keep the plugin's Log.txt lines, the manners problems and the host's own
    // lines; its account of each command and write is not needed here.
    if (line.starts_with("brenlow: ") || line.starts_with("manners: ") ||
        line.starts_with("host: ")) {
      log_.append(line).append("\n");
      if (line == "brenlow: listening on 127.0.0.1:5050") listening_ = true;
    }
  }

  int floor_fd_ = -1;
  int brenlow_fd_ = -1;
  char buffer_[2048] = {};
  long long frames_ = 0;
  long long calls_ = 0;
  long long updates_ = 0;
  long long heartbeats_ = 0;
  int start_values_ = 0;
  Call last_;
  bool listening_ = false;
  std::string log_;
  // Last: the host prints into the members above from its constructor on.
  FakeXplane xplane_;
};

struct FrameKind {
  std::vector<double> micros;
  long long frames = 0;
  long long xplm_calls = 0;
  long long plugin_allocations = 0, host_allocations = 0, frees = 0;
  long long most_plugin_allocations = 0;

  void add(const Call& c) {
    micros.push_back(c.micros);
    ++frames;
    xplm_calls += c.xplm_calls;
    plugin_allocations += c.allocations.plugin;
    host_allocations += c.allocations.host;
    frees += c.allocations.frees;
    most_plugin_allocations = std::max(most_plugin_allocations, c.allocations.plugin);
  }
  double per_frame(long long total) const {
    return frames == 0 ? 0 : static_cast<double>(total) / static_cast<double>(frames);
  }
};

// Frames to wait before a trial, 0 to 12: the trials fall at every phase of
// the reads' cycle. The same sequence each run.
class Phases {
 public:
  int next() { return static_cast<int>(random_() % 13); }

 private:
  std::minstd_rand random_{20240601};
};

// ---- States: 64 of them over the aircraft's datarefs and declared ones ----------

constexpr int STATES = 64;

/// The datarefs the states read that the aircraft does not have.
std::vector<brenlow::xplane_host::DatarefDeclaration> declared_datarefs() {
  std::vector<brenlow::xplane_host::DatarefDeclaration> declared;
  for (const char* text :
       {"bench/floats=floats:16", "bench/ints=ints:8",
        "bench/aircraft/double_ratio=double", "bench/float=float", "bench/int=int"}) {
    declared.push_back(*brenlow::xplane_host::parse_dataref_declaration(text));
  }
  return declared;
}

/// mapping.json: STATES states, the formats in turn (decimals 0 to 3, on_at,
/// text), over the aircraft's datarefs first, then the declared ones.
std::string states_mapping() {
  std::vector<std::string> reads = {
      "sim/cockpit2/switches/beacon_on",
      "sim/cockpit2/switches/landing_lights_on",
      "sim/cockpit2/switches/taxi_light_on",
      "sim/cockpit2/switches/navigation_lights_on",
      "sim/cockpit2/switches/strobe_lights_on",
      "sim/cockpit2/ice/ice_pitot_heat_on_pilot",
      "sim/cockpit2/engine/actuators/fuel_pump_on[0]",
      "sim/cockpit2/engine/actuators/fuel_pump_on[1]",
      "sim/cockpit2/electrical/battery_on[0]",
      "sim/cockpit2/electrical/battery_on[1]",
      "sim/cockpit2/electrical/generator_on[0]",
      "sim/cockpit2/switches/avionics_power_on",
      "sim/cockpit2/annunciators/low_voltage",
      "sim/cockpit2/engine/actuators/ignition_key[0]",
      "sim/flightmodel/engine/ENGN_running[0]",
      "sim/cockpit2/engine/indicators/engine_speed_rpm[0]",
      "sim/cockpit2/engine/actuators/starter_hit[0]",
      "sim/cockpit2/engine/actuators/mixture_ratio_all",
      "sim/cockpit2/engine/actuators/prop_ratio_all",
      "sim/flightmodel2/misc/auto_start_in_progress",
      "sim/cockpit2/controls/parking_brake_ratio",
      "sim/cockpit2/controls/gear_handle_down",
      "sim/cockpit2/controls/flap_handle_request_ratio",
      "sim/cockpit2/controls/flap_ratio",
      "sim/time/paused",
      "sim/graphics/view/view_is_external",
      "sim/graphics/view/view_type",
      "bench/aircraft/double_ratio",
      "bench/float",
      "bench/int",
  };
  for (int i = 0; i < 16; ++i) reads.push_back("bench/floats[" + std::to_string(i) + "]");
  for (int i = 0; reads.size() < static_cast<std::size_t>(STATES); ++i)
    reads.push_back("bench/ints[" + std::to_string(i % 8) + "]");
  std::string json = R"({"states": {)";
  for (int i = 0; i < STATES; ++i) {
    const std::string& read = reads[static_cast<std::size_t>(i)];
    std::string format;
    switch (i % 6) {
      case 4: format = R"("on_at": 0.5)"; break;
      case 5: format = R"("text": {"0": "OFF", "1": "ON", "3": "BOTH"})"; break;
      default: format = R"("decimals": )" + std::to_string(i % 6);
    }
    json += (i == 0 ? "" : ", ") + ("\"state_" + std::to_string(i) + R"(": {"read": ")" +
                                    read + "\", " + format + "}");
  }
  return json + "}}";
}

struct StatesFigures {
  FrameKind reading;
  FrameKind orphaned;  // reading frames with one state orphaned, none to fall to
  long long frames = 0;
  long long updates = 0;  // sent while nothing changed
  long long heartbeats = 0;
};

/// A copy of the plugin, in a plugin folder of its own beside the states'
/// mapping.json, run for `frames` idle frames.
StatesFigures measure_states(const std::string& plugin, long long frames) {
  namespace fs = std::filesystem;
  const fs::path root =
      fs::temp_directory_path() / ("brenlow-xplane-bench-" + std::to_string(::getpid()));
  const fs::path folder = root / "brenlow";
  fs::create_directories(folder / "lin_x64");
  const fs::path copy = folder / "lin_x64" / "brenlow.xpl";
  fs::copy_file(plugin, copy, fs::copy_options::overwrite_existing);
  std::ofstream(folder / "mapping.json") << states_mapping();
  StatesFigures figures;
  {
    Bench bench(copy.string(), declared_datarefs());
    if (bench.start_values() != STATES)
      fail("the states' full report held " + std::to_string(bench.start_values()) +
           " xp_value datagrams, not " + std::to_string(STATES) + ":\n" + bench.log());
    figures.reading.micros.reserve(static_cast<std::size_t>(frames / 5));
    const long long updates_before = bench.updates();
    const long long heartbeats_before = bench.heartbeats();
    for (long long i = 0; i < frames; ++i) {
      if (!bench.frame()) fail("a frame without the plugin's flight loop");
      if (bench.last().xplm_calls > 2) figures.reading.add(bench.last());
      // Between frames, before the kernel's buffer fills with heartbeats.
      if (i % 60 == 59) bench.drain_state_updates();
    }
    bench.drain_state_updates();
    figures.updates = bench.updates() - updates_before;
    figures.heartbeats = bench.heartbeats() - heartbeats_before;
    figures.frames = frames;
    // A state whose dataref is orphaned, with no alternative: after the read
    // that finds it so (and logs it), its reads cost no allocation.
    // It had a value other than the 0 an orphan reads, or nothing would show;
    // its name is too long for a string's inline buffer, as aircraft's are.
    bench.aircraft().find_dataref("bench/aircraft/double_ratio")->values[0] = 5;
    for (int i = 0; i < 12; ++i) bench.frame();
    if (!bench.orphan("bench/aircraft/double_ratio"))
      fail("no dataref bench/aircraft/double_ratio to orphan");
    for (int i = 0; i < 12; ++i) bench.frame();
    if (bench.log().find("double_ratio\" is orphaned") == std::string::npos)
      fail("the orphaned state was not logged:\n" + bench.log());
    for (long long i = 0; i < frames / 4; ++i) {
      bench.frame();
      if (bench.last().xplm_calls > 2) figures.orphaned.add(bench.last());
    }
    if (bench.problems() != 0) fail("manners problems with the states:\n" + bench.log());
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return figures;
}

// ---- Watched: 256 names in parts, quiet and in bursts ----------------------------

constexpr int WATCHED = 256;

struct WatchedFigures {
  FrameKind reading;  // reading frames, nothing changed
  FrameKind burst;    // the frames that send a full report's share
  long long burst_reports = 0;
  int bursts = 0;
};

/// The plugin with 256 watched doubles of their own (names as long as an
/// aircraft's), the list sent in parts as brenlow sends it: `frames` quiet
/// frames, then full reports ({"running_status": "running"}) frame by frame.
WatchedFigures measure_watched(const std::string& plugin, long long frames) {
  std::vector<brenlow::xplane_host::DatarefDeclaration> declared;
  std::vector<std::string> names;
  for (int i = 0; i < WATCHED; ++i) {
    names.push_back("bench/watched/engine_value_" + std::to_string(i));
    declared.push_back(
        *brenlow::xplane_host::parse_dataref_declaration(names.back() + "=double"));
  }
  WatchedFigures figures;
  Bench bench(plugin, declared);
  constexpr int PER_PART = 25;
  const int parts = (WATCHED + PER_PART - 1) / PER_PART;
  for (int k = 0; k < parts; ++k) {
    std::string d = R"({"xp_watch": [)";
    for (int i = k * PER_PART; i < std::min(WATCHED, (k + 1) * PER_PART); ++i)
      d += (i > k * PER_PART ? ", \"" : "\"") + names[static_cast<std::size_t>(i)] + "\"";
    d += R"(], "list": 1, "part": )" + std::to_string(k + 1) + R"(, "parts": )" +
         std::to_string(parts) + "}";
    if (d.size() > 1024) fail("a watch list's part over 1024 bytes");
    bench.send_datagram(d);
  }
  for (int i = 0; i < 30; ++i) bench.frame();
  if (bench.drain(R"("type": "xp_watching", "list": 1, "names": 256)") != 1)
    fail("no xp_watching for the 256 names:\n" + bench.log());
  for (long long i = 0; i < frames; ++i) {
    if (!bench.frame()) fail("a frame without the plugin's flight loop");
    if (bench.last().xplm_calls > 2) figures.reading.add(bench.last());
    if (i % 60 == 59) bench.drain_state_updates();
  }
  bench.drain_state_updates();
  for (int trial = 0; trial < 200; ++trial) {
    bench.send_datagram(R"({"running_status": "running"})");
    // The frame that takes the datagram in sends its share of the report too.
    for (int f = 0; f < 12; ++f) {
      bench.frame();
      // Drained at once: this socket has the system's default buffer.
      const int sent = bench.drain(R"("type": "xp_dataref")");
      figures.burst_reports += sent;
      if (sent > 0) figures.burst.add(bench.last());
    }
    ++figures.bursts;
  }
  if (bench.problems() != 0) fail("manners problems with the watched:\n" + bench.log());
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  const long long idle_frames = argc > 1 ? std::atoll(argv[1]) : 120000;
  const std::string plugin = argc > 2 ? argv[2] : BRENLOW_XPL;
  if (argc > 3 || idle_frames < 1000)
    fail("usage: xplane_bench [FRAMES >= 1000 [PLUGIN]]");

  // First, while no other copy of the plugin is loaded.
  const StatesFigures states = measure_states(plugin, idle_frames / 2);
  const WatchedFigures watched = measure_watched(plugin, idle_frames / 2);

  Bench bench(plugin);
  const long long updates_at_start = bench.updates();
  const long long heartbeats_at_start = bench.heartbeats();

  // ---- Idle: nothing arrives -----------------------------------------------------
  FrameKind quiet, reading;
  std::vector<double> floor, floor_and_time;
  std::vector<long long> read_frames;
  floor.reserve(static_cast<std::size_t>(idle_frames));
  floor_and_time.reserve(static_cast<std::size_t>(idle_frames));
  quiet.micros.reserve(static_cast<std::size_t>(idle_frames));
  reading.micros.reserve(static_cast<std::size_t>(idle_frames / 5));
  for (long long i = 0; i < idle_frames; ++i) {
    floor.push_back(bench.floor_micros(false));
    floor_and_time.push_back(bench.floor_micros(true));
    if (!bench.frame()) fail("a frame without the plugin's flight loop");
    // An idle frame calls no XPLM function (once a second at most a rename
    // of the menu's status item); a reading one reads 22 components.
    if (bench.last().xplm_calls > 2) {
      reading.add(bench.last());
      read_frames.push_back(bench.frames());
    } else {
      quiet.add(bench.last());
    }
    if (i % 60 == 59) bench.drain_state_updates();  // between frames
  }
  bench.drain_state_updates();
  const long long idle_updates = bench.updates() - updates_at_start;
  const long long idle_heartbeats = bench.heartbeats() - heartbeats_at_start;
  std::vector<double> read_spacing;
  for (std::size_t i = 1; i < read_frames.size(); ++i)
    read_spacing.push_back(static_cast<double>(read_frames[i] - read_frames[i - 1]));

  // ---- Commands: the next flight loop carries one out ----------------------------
  auto* beacon = bench.aircraft().find_dataref(BEACON);
  auto* landing = bench.aircraft().find_dataref(LANDING_LIGHTS);
  if (beacon == nullptr || landing == nullptr)
    fail("the fake aircraft lacks the beacon or landing lights dataref");
  // The first datagram from brenlow is logged once: not part of the figures.
  bench.send_command("beacon_lights_off");
  for (int i = 0; i < 10; ++i) bench.frame();
  Phases phases;
  FrameKind busy;
  std::vector<double> frames_to_command;
  for (int trial = 0; trial < TRIALS; ++trial) {
    for (int i = phases.next(); i > 0; --i) bench.frame();
    const bool on = trial % 2 == 0;
    bench.send_command(on ? "beacon_lights_on" : "beacon_lights_off");
    int frames = 0;
    while (frames < 100 && (beacon->values[0] >= 0.5) != on) {
      bench.frame();
      if (++frames == 1) busy.add(bench.last());
    }
    frames_to_command.push_back(frames);
  }
  bench.drain_state_updates();

  // ---- Changes: a switch moved in the cockpit reaches brenlow --------------------
  std::vector<double> change_frames, change_ms;
  FrameKind reporting;
  for (int trial = 0; trial < TRIALS; ++trial) {
    for (int i = phases.next(); i > 0; --i) bench.frame();
    landing->values[0] = trial % 2 == 0 ? 1 : 0;
    const long long changed_after = bench.frames();
    while (bench.frames() - changed_after < 1000) {
      bench.frame();
      if (bench.drain_state_updates("landing_lights") > 0) {
        reporting.add(bench.last());
        break;
      }
    }
    const auto frames = static_cast<double>(bench.frames() - changed_after);
    change_frames.push_back(frames);
    change_ms.push_back(frames * FRAME_SECONDS * 1000);
  }

  // ---- Report --------------------------------------------------------------------
  const double quiet_median = median(quiet.micros);
  const double floor_median = median(floor);
  std::printf(
      "brenlow.xpl in the fake X-Plane: %lld idle frames at 60 frames a second of "
      "simulated time (%lld of them read the components), %d commands, %d changes\n\n",
      idle_frames, reading.frames, TRIALS, TRIALS);
  std::printf("| measure | brenlow.xpl | target |\n|---|---:|---|\n");
  std::printf(
      "| flight loop, nothing arriving: median / p99 (µs) | %.2f / %.2f | "
      "≤ one non-blocking receive |\n",
      quiet_median, percentile(quiet.micros, 0.99));
  std::printf(
      "| floor, one non-blocking `recvfrom` on an empty UDP socket: median / p99 "
      "(µs) | %.2f / %.2f | |\n",
      floor_median, percentile(floor, 0.99));
  std::printf(
      "| the floor and one `XPLMGetElapsedTime` through the fake: median / p99 (µs) "
      "| %.2f / %.2f | |\n",
      median(floor_and_time), percentile(floor_and_time, 0.99));
  std::printf("| flight loop / floor, medians | %.2f | ≤ 1 |\n",
              quiet_median / floor_median);
  std::printf(
      "| frame that reads the 22 components (every 0.1 s): median / p99 (µs) | "
      "%.2f / %.2f | |\n",
      median(reading.micros), percentile(reading.micros, 0.99));
  std::printf("| XPLM calls per frame: idle / reading | %.1f / %.1f | |\n",
              quiet.per_frame(quiet.xplm_calls), reading.per_frame(reading.xplm_calls));
  std::printf(
      "| heap allocations per frame, idle and reading: by the plugin (most in one "
      "frame) / by the fake X-Plane / frees | %.2f (%lld) / %.2f / %.2f | 0 |\n",
      static_cast<double>(quiet.plugin_allocations + reading.plugin_allocations) /
          static_cast<double>(idle_frames),
      std::max(quiet.most_plugin_allocations, reading.most_plugin_allocations),
      static_cast<double>(quiet.host_allocations + reading.host_allocations) /
          static_cast<double>(idle_frames),
      static_cast<double>(quiet.frees + reading.frees) /
          static_cast<double>(idle_frames));
  std::printf(
      "| heap allocations in a frame that carries out a command: by the plugin / "
      "by the fake X-Plane's answers | %.1f / %.1f | |\n",
      busy.per_frame(busy.plugin_allocations), busy.per_frame(busy.host_allocations));
  std::printf("| heap allocations in a frame that reports a change | %.1f | 0 |\n",
              reporting.per_frame(reporting.plugin_allocations));
  std::printf("| frame that carries out a command: median (µs) | %.2f | |\n",
              median(busy.micros));
  std::printf(
      "| frames from a command datagram to the dataref: median / max | %.0f / %.0f "
      "| 1 |\n",
      median(frames_to_command), max_of(frames_to_command));
  double spacing_sum = 0;
  for (double d : read_spacing) spacing_sum += d;
  std::printf(
      "| frames between two component reads: min / max (mean period, ms) | %.0f / "
      "%.0f (%.1f) | 6 at 60 fps (100) |\n",
      *std::min_element(read_spacing.begin(), read_spacing.end()), max_of(read_spacing),
      spacing_sum / static_cast<double>(read_spacing.size()) * FRAME_SECONDS * 1000);
  std::printf(
      "| switch change to brenlow's state update: median / max (frames) | %.0f / %.0f "
      "| |\n",
      median(change_frames), max_of(change_frames));
  std::printf(
      "| switch change to brenlow's state update: median / max (ms of simulated "
      "time) | %.1f / %.1f | ≤ 100 |\n",
      median(change_ms), max_of(change_ms));
  std::printf("| state updates sent while idle | %lld | 0 |\n", idle_updates);
  std::printf(
      "| heartbeats (xp_status) sent while idle, in %.0f s | %lld | one per 2 s |\n",
      static_cast<double>(idle_frames) / 60, idle_heartbeats);
  const double reading_median = median(reading.micros);
  const double states_median = median(states.reading.micros);
  std::printf(
      "| with %d states: frame that reads the 22 components and the states, nothing "
      "changed: median / p99 (µs) | %.2f / %.2f | |\n",
      STATES, states_median, percentile(states.reading.micros, 0.99));
  std::printf(
      "| with %d states: its median / the reading frame's median | %.2f | ≤ 2 |\n",
      STATES, reading_median > 0 ? states_median / reading_median : 0.0);
  std::printf("| with %d states: XPLM calls per reading frame | %.1f | |\n", STATES,
              states.reading.per_frame(states.reading.xplm_calls));
  std::printf(
      "| with %d states: heap allocations per reading frame: by the plugin (most in "
      "one frame) / by the fake X-Plane / frees | %.2f (%lld) / %.2f / %.2f | 0 |\n",
      STATES, states.reading.per_frame(states.reading.plugin_allocations),
      states.reading.most_plugin_allocations,
      states.reading.per_frame(states.reading.host_allocations),
      states.reading.per_frame(states.reading.frees));
  std::printf(
      "| with %d states: datagrams sent in %lld idle frames, heartbeats apart (%lld) | "
      "%lld | 0 |\n",
      STATES, states.frames, states.heartbeats, states.updates);
  std::printf(
      "| with one of them orphaned, no alternative: heap allocations per reading "
      "frame by the plugin (most in one frame), after the first | %.2f (%lld) | 0 |\n",
      states.orphaned.per_frame(states.orphaned.plugin_allocations),
      states.orphaned.most_plugin_allocations);

  const double watched_median = median(watched.reading.micros);
  std::printf(
      "| with %d watched names (a list in parts): reading frame, nothing changed: median "
      "/ p99 / max (µs) | %.2f / %.2f / %.2f | |\n",
      WATCHED, watched_median, percentile(watched.reading.micros, 0.99),
      max_of(watched.reading.micros));
  std::printf(
      "| with %d watched names: XPLM calls per reading frame (frames reading) | "
      "%.1f (%lld in %lld frames) | |\n",
      WATCHED, watched.reading.per_frame(watched.reading.xplm_calls),
      watched.reading.frames, static_cast<long long>(idle_frames / 2));
  std::printf(
      "| with %d watched names: its median / the median with %d states | %.2f | ≤ 2 |\n",
      WATCHED, STATES, states_median > 0 ? watched_median / states_median : 0.0);
  std::printf(
      "| with %d watched names: heap allocations per reading frame by the plugin (most "
      "in "
      "one frame) | %.2f (%lld) | 0 |\n",
      WATCHED, watched.reading.per_frame(watched.reading.plugin_allocations),
      watched.reading.most_plugin_allocations);
  std::printf(
      "| a full report of %d watched values (%d trials): frames sending 32: median / max "
      "(µs) | %.1f / %.1f | < 1000 |\n",
      WATCHED, watched.bursts, median(watched.burst.micros),
      max_of(watched.burst.micros));
  std::printf(
      "| a full report: reports per trial / burst frames per trial | %.1f / %.1f | 256 / "
      "8 "
      "|\n",
      watched.bursts > 0 ? static_cast<double>(watched.burst_reports) / watched.bursts
                         : 0.0,
      watched.bursts > 0 ? static_cast<double>(watched.burst.frames) / watched.bursts
                         : 0.0);

  const int problems = bench.problems();
  if (problems != 0)
    std::fprintf(stderr, "xplane_bench: %d manners problems:\n%s", problems,
                 bench.log().c_str());
  // The counter must see the allocations of a datagram's parse, or it counts
  // nothing at all.
  if (busy.plugin_allocations == 0)
    fail(
        "no allocation counted in the frames that handle a datagram: the counting "
        "malloc is not in use");
  return problems == 0 ? 0 : 1;
}
