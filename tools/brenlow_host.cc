// brenlow-host: a fake Touch Portal for the brenlow plugin.
//
// Listens on TCP 127.0.0.1:12136, answers the plugin's "pair", and runs the
// host script SCRIPT (see tools/host_script.h), or the steps typed on
// standard input when no script is given. Prints each step, each state change
// and each slider move, and the table of states at the end.
//
// With --start PROGRAM (POSIX), the script's restart step starts PROGRAM
// again after closing the plugin, as Touch Portal starts a plugin: in the
// current folder, its output in restarted.out and restarted.err there, its
// settings in ./settings (BRENLOW_SETTINGS_DIR).
//
// Exit status: 0 when every expect held (and the plugin followed each close,
// and a plugin it started ended with 0); 1 when one did not, no plugin came,
// or the port is taken; 2 for a script with errors or a bad command line.

#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include "plugin.h"
#include "testing/fake_host.h"
#include "tools/host_script.h"
#ifndef _WIN32
#include "testing/subprocess.h"
#endif

namespace {

void print(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  using brenlow::tools::ScriptRunner;
  std::string start_program;
  if (argc >= 3 && std::string_view(argv[1]) == "--start") {
    start_program = argv[2];
    argv[2] = argv[0];
    argv += 2;
    argc -= 2;
  }
  if (argc > 2 || (argc == 2 && std::string_view(argv[1]).starts_with("-"))) {
    std::fprintf(
        stderr,
        "usage: %s [--start PROGRAM] [SCRIPT]\n"
        "A fake Touch Portal on 127.0.0.1:12136 for the brenlow plugin. Steps, one a "
        "line,\nfrom SCRIPT or standard input: press ACTION, hold ACTION MS, wait MS,\n"
        "expect STATE VALUE within MS, slide SLIDER VALUE,\n"
        "expect slider SLIDER VALUE within MS, page NAME, expect resent STATE within "
        "MS,\n"
        "info, close; for any X-Plane command or dataref: press xp.command NAME,\n"
        "hold xp.command NAME MS, set xp.dataref NAME VALUE, toggle xp.dataref NAME,\n"
        "show xp_dataref NAME MIN MAX, slide xp_dataref NAME MIN MAX VALUE,\n"
        "expect slider xp_dataref NAME MIN MAX VALUE within MS,\n"
        "expect xp.NAME VALUE within MS; value states: value [pick] NAME STATE FORMAT\n"
        "DECIMALS SCALE ON_AT TEXTS, remove value STATE; restart (with --start).\n"
        "# starts a comment.\n",
        argv[0]);
    return argc == 2 && std::string_view(argv[1]) == "--help" ? 0 : 2;
  }

  brenlow::tools::Script script;
  if (argc == 2) {
    std::ifstream file(argv[1]);
    if (!file) {
      std::fprintf(stderr, "brenlow-host: cannot read %s\n", argv[1]);
      return 2;
    }
    script = brenlow::tools::parse_script(file);
    for (const auto& error : script.errors) {
      std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    }
    if (!script.errors.empty()) return 2;
  }

  try {
    brenlow::test::FakeHost host(brenlow::TP_PORT);
    ScriptRunner::Options options;
#ifndef _WIN32
    std::unique_ptr<brenlow::test::Subprocess> started;
    if (!start_program.empty()) {
      options.start_plugin = [&] {
        try {
          const std::string here = std::filesystem::current_path().string();
          started = std::make_unique<brenlow::test::Subprocess>(
              std::vector<std::string>{start_program}, here, here + "/restarted.out",
              here + "/restarted.err");
          return true;
        } catch (const std::exception& e) {
          print(std::string("host: cannot start the plugin: ") + e.what());
          return false;
        }
      };
    }
#endif
    ScriptRunner runner(host, print, options);
    if (!runner.wait_for_plugin()) return 1;
    if (argc == 2) {
      for (const auto& step : script.steps) runner.run(step);
    } else {
      std::string line;
      for (int number = 1; std::getline(std::cin, line); ++number) {
        auto parsed = brenlow::tools::parse_script_line(line, number);
        if (!parsed.error.empty()) print("host: " + parsed.error);
        if (parsed.step) runner.run(*parsed.step);
      }
    }
    print("host: states");
    for (const auto& row : runner.state_table()) print(row);
#ifndef _WIN32
    // The plugin this host started ends by itself after its closePlugin.
    if (started && started->wait(std::chrono::seconds(5)) != 0) {
      print("host: the plugin it started did not end well");
      return 1;
    }
#endif
    if (runner.failures() > 0) {
      print("host: " + std::to_string(runner.failures()) + " check(s) failed");
      return 1;
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brenlow-host: %s\n", e.what());
    return 1;
  }
}
