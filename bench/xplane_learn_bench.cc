// xplane_learn_bench: the real brenlow.xpl learning in X-Plane's frame,
// driven frame by frame in this process by the fake X-Plane's engine
// (FakeXplane), simulated time advancing 1/60 s a frame. The fake offers a
// catalogue of 10,000 datarefs (4,000 floats and 1,500 float arrays of 4,
// every one writable) and 3,000 commands; the menu item turns learning on.
// Once every handler is registered, every dataref looked up and the 3 s of
// the baseline are over, FRAMES frames are measured: each flight-loop
// callback's time, the dataref reads of each frame (the fake counts them) and
// the heap allocations made inside the callback (malloc, calloc and realloc
// below replace the C library's for the whole process, the plugin's static
// libstdc++ included, and count only while a callback runs).
//
// It binds 5051 (brenlow's end, where the plugin's reports are dropped) and
// the plugin binds 5050: run it under flock /tmp/brenlow-fixed-ports.lock
// (scripts/bench does). Linux only.
//
//   xplane_learn_bench [FRAMES [PLUGIN]]      (6000 frames, the built brenlow.xpl)

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>

#include "tools/xplane_host/fake_xplane.h"
#include "xplane/core/catalogue_types.h"

// ---- Counting allocator --------------------------------------------------------

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
}

namespace {
// Set around each flight-loop callback, on the main thread only.
thread_local bool counting = false;
long long allocations = 0;
}  // namespace

extern "C" void* malloc(std::size_t size) noexcept {
  if (counting) ++allocations;
  return __libc_malloc(size);
}

extern "C" void* calloc(std::size_t count, std::size_t size) noexcept {
  if (counting) ++allocations;
  return __libc_calloc(count, size);
}

extern "C" void* realloc(void* pointer, std::size_t size) noexcept {
  if (counting) ++allocations;
  return __libc_realloc(pointer, size);
}

namespace brenlow::bench {
namespace {

struct LearnFigures {
  int datarefs = 0;
  int commands = 0;
  /// Frames from the menu item to every handler registered and every
  /// dataref looked up and read once (the baseline's first pass).
  long long setup_frames = 0;
  /// The frames measured: each callback's time.
  std::vector<double> micros;
  long long most_reads = 0;   // in one frame, while learning
  long long allocations = 0;  // in the frames measured
  long long most_allocations = 0;
  int problems = 0;
  std::string log;  // brenlow.xpl's Log.txt lines and the manners problems
};

constexpr int SCALARS = 4000;
constexpr int ARRAYS = 1500;  // of 4 elements each
constexpr int COMMANDS = 3000;
constexpr double FRAME_SECONDS = 1.0 / 60;

std::string numbered(const char* head, int i) {
  std::string n = std::to_string(i);
  return head + std::string(5 - n.size(), '0') + n;
}

LearnFigures measure_learning(const std::string& plugin, long long frames) {
  LearnFigures figures;
  xplane_host::HostConfig config;
  config.plugin_path = std::filesystem::absolute(plugin).string();
  // X-Plane's folder: a Commands.txt of the bench's commands; the datarefs
  // come from the fake's own list, as X-Plane 12's.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("brenlow-learn-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder / "Resources/plugins");
  config.system_path = folder.string() + "/";
  {
    std::ofstream list(folder / "Resources/plugins/Commands.txt");
    for (int i = 0; i < COMMANDS; ++i) {
      // Groups of 50, as an aircraft's are.
      const std::string name =
          numbered("bench/commands", i / 50) + "/" + numbered("c", i);
      config.commands.push_back(name);
      list << name << "    A command of the bench\n";
    }
  }
  for (int i = 0; i < SCALARS + ARRAYS; ++i) {
    const bool array = i >= SCALARS;
    const std::string path =
        numbered("bench/datarefs", i / 100) + "/" + numbered(array ? "a" : "s", i);
    config.datarefs.push_back(
        {path, array ? xplmType_FloatArray : xplmType_Float, array ? 4 : 1, true, false});
  }
  figures.commands = COMMANDS;
  figures.datarefs = SCALARS + 4 * ARRAYS;

  // brenlow's end: the plugin's reports go somewhere, and are dropped.
  const int states = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(5051);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(states, reinterpret_cast<const sockaddr*>(&a), sizeof a);
  auto drain = [states] {
    char buffer[2048];
    while (::recv(states, buffer, sizeof buffer, MSG_DONTWAIT) >= 0) {
    }
  };
  {
    xplane_host::FakeXplane xplane(config, [&figures](std::string_view line) {
      if (line.starts_with("brenlow: ") || line.starts_with("manners: "))
        figures.log.append(line).append("\n");
    });
    double now = 0;
    bool measuring = false;
    long long in_call = 0;
    xplane.watch_flight_loops(
        [] {
          allocations = 0;
          counting = true;
        },
        [&](const xplane_host::FakeXplane::FlightLoopCall& c) {
          counting = false;
          in_call = allocations;
          if (measuring) figures.micros.push_back(c.seconds * 1e6);
        });
    auto frame = [&] {
      now += FRAME_SECONDS;
      xplane.frame(now);
      if (static_cast<long long>(now / FRAME_SECONDS) % 60 == 0) drain();
    };
    if (xplane.load_plugin()) {
      for (int i = 0; i < 60; ++i) frame();
      xplane.click_menu("Plugins/brenlow/Learn what I flip");
      while (figures.log.find("datarefs read in turn") == std::string::npos &&
             figures.setup_frames < 10000) {
        frame();
        ++figures.setup_frames;
      }
      // The rest of the baseline's 3 s, then the frames measured.
      for (int i = 0; i < 240; ++i) frame();
      measuring = true;
      figures.micros.reserve(static_cast<std::size_t>(frames));
      for (long long i = 0; i < frames; ++i) {
        frame();
        figures.allocations += in_call;
        figures.most_allocations = std::max(figures.most_allocations, in_call);
      }
      measuring = false;
      figures.most_reads = xplane.most_reads_while_learning();
      xplane.click_menu("Plugins/brenlow/Learn what I flip");
      for (int i = 0; i < 60; ++i) frame();
    }
    xplane.unload_plugin();
    figures.problems = xplane.problems();
  }
  ::close(states);
  std::filesystem::remove_all(folder);
  return figures;
}

void print(const LearnFigures& f) {
  std::vector<double> sorted = f.micros;
  std::sort(sorted.begin(), sorted.end());
  auto at = [&sorted](double p) {
    return sorted.empty() ? 0.0
                          : sorted[static_cast<std::size_t>(
                                p * static_cast<double>(sorted.size() - 1))];
  };
  std::printf(
      "| learning over %d datarefs and %d commands: frames from the menu item to the "
      "first pass of the baseline | %lld | |\n",
      f.datarefs, f.commands, f.setup_frames);
  std::printf(
      "| learning: frame once the baseline is taken: median / p99 / max (µs), %zu "
      "frames | %.2f / %.2f / %.2f | |\n",
      sorted.size(), at(0.5), at(0.99), sorted.empty() ? 0.0 : sorted.back());
  std::printf("| learning: most dataref reads in one frame | %lld | ≤ 500 |\n",
              f.most_reads);
  std::printf(
      "| learning: heap allocations per frame inside the callback once the baseline "
      "is taken (most in one frame) | %.2f (%lld) | 0 |\n",
      f.micros.empty()
          ? 0.0
          : static_cast<double>(f.allocations) / static_cast<double>(f.micros.size()),
      f.most_allocations);
}

}  // namespace
}  // namespace brenlow::bench

int main(int argc, char** argv) {
  const long long frames = argc > 1 ? std::atoll(argv[1]) : 6000;
  const std::string plugin = argc > 2 ? argv[2] : BRENLOW_XPL;
  if (argc > 3 || frames < 100) {
    std::fprintf(stderr, "usage: xplane_learn_bench [FRAMES >= 100 [PLUGIN]]\n");
    return 1;
  }
  const auto figures = brenlow::bench::measure_learning(plugin, frames);
  if (figures.micros.empty()) {
    std::fprintf(stderr, "xplane_learn_bench: the plugin did not learn:\n%s",
                 figures.log.c_str());
    return 1;
  }
  std::printf("| measure | brenlow.xpl | target |\n|---|---:|---|\n");
  brenlow::bench::print(figures);
  if (figures.problems != 0) {
    std::fprintf(stderr, "xplane_learn_bench: %d manners problems:\n%s", figures.problems,
                 figures.log.c_str());
    return 1;
  }
  return 0;
}
