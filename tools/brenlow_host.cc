// brenlow-host: a fake Touch Portal for the brenlow plugin.
//
// Listens on TCP 127.0.0.1:12136, answers the plugin's "pair", and runs the
// host script SCRIPT (see tools/host_script.h), or the steps typed on
// standard input when no script is given. Prints each step, each state change
// and each slider move, and the table of states at the end.
//
// Exit status: 0 when every expect held (and the plugin followed each close);
// 1 when one did not, no plugin came, or the port is taken; 2 for a script
// with errors or a bad command line.

#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "plugin.h"
#include "testing/fake_host.h"
#include "tools/host_script.h"

namespace {

void print(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  using brenlow::tools::ScriptRunner;
  if (argc > 2 || (argc == 2 && std::string_view(argv[1]).starts_with("-"))) {
    std::fprintf(
        stderr,
        "usage: %s [SCRIPT]\n"
        "A fake Touch Portal on 127.0.0.1:12136 for the brenlow plugin. Steps, one a "
        "line,\nfrom SCRIPT or standard input: press ACTION, hold ACTION MS, wait MS,\n"
        "expect STATE VALUE within MS, slide SLIDER VALUE,\n"
        "expect slider SLIDER VALUE within MS, page NAME, expect resent STATE within "
        "MS,\n"
        "info, close; for any X-Plane command or dataref: press xp.command NAME,\n"
        "hold xp.command NAME MS, set xp.dataref NAME VALUE, toggle xp.dataref NAME,\n"
        "show xp_dataref NAME MIN MAX, slide xp_dataref NAME MIN MAX VALUE,\n"
        "expect slider xp_dataref NAME MIN MAX VALUE within MS,\n"
        "expect xp.NAME VALUE within MS. # starts a comment.\n",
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
    ScriptRunner runner(host, print);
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
