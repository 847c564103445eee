// brenlow-xplane-host: a fake X-Plane that loads the real brenlow.xpl, runs it
// at a steady frame rate over a simulated aircraft and checks its manners (see
// fake_xplane.h). One line on standard output for each thing the plugin does,
// a summary at the end. Ends after --seconds, or on SIGINT/SIGTERM, disabling
// and stopping the plugin cleanly. Exit status: 0 when the plugin behaved, 2
// when a manners check failed, 1 when it could not run.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "tools/xplane_host/fake_xplane.h"

namespace {

volatile sig_atomic_t stop_requested = 0;

extern "C" void on_signal(int) { stop_requested = 1; }

void print_line(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int usage(const char* program, bool asked) {
  std::fprintf(asked ? stdout : stderr,
               "usage: %s [--plugin PATH] [--root DIR] [--seconds N] [--fps N] [--reload]\n"
               "          [--xplane-version 11|12]\n"
               "Plays X-Plane for brenlow.xpl: loads the plugin (--plugin, or\n"
               "DIR/Resources/plugins/brenlow/lin_x64/brenlow.xpl of the fake X-Plane folder\n"
               "--root), runs --fps frames a second (60) until --seconds have passed or\n"
               "SIGINT/SIGTERM; --reload unloads and loads it again half-way (after 2 s\n"
               "without --seconds).\n",
               program);
  return asked ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  brenlow::xplane_host::HostConfig config;
  std::string root;
  double seconds = -1;
  double fps = 60;
  bool reload = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--help") {
      return usage(argv[0], true);
    } else if (arg == "--reload") {
      reload = true;
    } else if (arg == "--plugin" && has_value) {
      config.plugin_path = argv[++i];
    } else if (arg == "--root" && has_value) {
      root = argv[++i];
    } else if (arg == "--seconds" && has_value) {
      seconds = std::atof(argv[++i]);
    } else if (arg == "--fps" && has_value) {
      fps = std::atof(argv[++i]);
    } else if (arg == "--xplane-version" && has_value) {
      config.xplane_version = std::atoi(argv[++i]);
    } else {
      return usage(argv[0], false);
    }
  }
  if ((root.empty() && config.plugin_path.empty()) || !(fps >= 1 && fps <= 1000) ||
      (config.xplane_version != 11 && config.xplane_version != 12)) {
    return usage(argv[0], false);
  }
  std::error_code ec;
  const std::filesystem::path folder =
      std::filesystem::absolute(root.empty() ? "." : root, ec);
  config.system_path = (folder / "").string();
  if (config.plugin_path.empty()) {
    config.plugin_path =
        (folder / "Resources/plugins/brenlow/lin_x64/brenlow.xpl").string();
  }
  config.plugin_path = std::filesystem::absolute(config.plugin_path, ec).string();
#if defined(BRENLOW_HOST_SANITIZED)
  // A sanitizer's slowness is not the plugin's.
  config.slow_flight_loop_is_problem = false;
#endif

  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  brenlow::xplane_host::FakeXplane xplane(config, print_line);
  if (!xplane.load_plugin()) {
    xplane.print_summary();
    return 1;
  }
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto period = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(1.0 / fps));
  const double reload_at = seconds > 0 ? seconds / 2 : 2.0;
  bool loaded = true;
  auto next_frame = start;
  while (stop_requested == 0) {
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (seconds >= 0 && elapsed >= seconds)
      break;
    if (reload && elapsed >= reload_at) {
      reload = false;
      print_line("host: reloading the plugin");
      xplane.unload_plugin();
      loaded = xplane.load_plugin();
      if (!loaded)
        break;
    }
    xplane.frame(elapsed);
    // A frame that ran late moves the next ones instead of bunching them.
    next_frame = std::max(next_frame + period, Clock::now() - period);
    std::this_thread::sleep_until(next_frame);
  }
  print_line(stop_requested != 0 ? "host: stopping on a signal" : "host: stopping");
  xplane.unload_plugin();
  xplane.print_summary();
  if (!loaded)
    return 1;
  return xplane.problems() == 0 ? 0 : 2;
}
