// brenlow-xplane-host: a fake X-Plane that loads the real brenlow.xpl, runs it
// at a steady frame rate over a simulated aircraft and checks its manners (see
// fake_xplane.h). One line on standard output for each thing the plugin does,
// a summary at the end. Datarefs and commands beyond the aircraft's own can be
// declared on the command line (--dataref, --command), and the user's
// aircraft loaded, a dataref orphaned or registered at a given time. Ends
// after --seconds, or on SIGINT/SIGTERM (Ctrl-C or Ctrl-Break on Windows),
// disabling and stopping the plugin cleanly. Paths are UTF-8, as X-Plane
// gives them to plugins with native paths on. Exit status: 0 when the plugin
// behaved, 2 when a manners check failed, 1 when it could not run.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tools/xplane_host/cockpit_aircraft.h"
#include "tools/xplane_host/fake_xplane.h"
#include "tools/xplane_host/host_platform.h"
#include "xplane/plugin/utf8_path.h"

namespace {

using brenlow::xplane::path_from_utf8;
using brenlow::xplane::utf8_of;

// Turns the command line into a HostConfig and a list of timed events, loads the plugin into a
// FakeXplane and runs frames paced by the steady clock until the time is up or this flag is set.
// Each turn of the loop reloads the plugin if that is due, carries out the due events and then
// runs the frame, so a frame already sees what the user did at its time. Flips tied to learning
// wait until a frame has ended with a menu item checked. The flag is atomic because the stop
// request comes from a signal handler or another thread.
std::atomic<bool> stop_requested = false;

/// "NAME@learning+SECONDS": a flip timed from learning's start.
constexpr std::string_view AFTER_LEARNING = "learning";

// "learning+S" or "learningN+S" in `when` (cut to S): after the first or the
// Nth time learning was turned on; nothing else is.
std::pair<bool, std::size_t> learning_session(std::string_view& when) {
  if (!when.starts_with(AFTER_LEARNING)) return {false, 1};
  std::string_view rest = when.substr(AFTER_LEARNING.size());
  const auto plus = rest.find('+');
  if (plus == std::string_view::npos) return {false, 1};
  const int n = plus == 0 ? 1 : std::atoi(std::string(rest.substr(0, plus)).c_str());
  if (n < 1) return {false, 1};
  when = rest.substr(plus + 1);
  return {true, static_cast<std::size_t>(n)};
}

// Sets the flag and nothing more, since little else is allowed in a signal handler. The loop in
// main sees it at its next turn and does the unloading there.
void request_stop() { stop_requested = true; }

void print_line(std::string_view line) {
  // Written by length, because a string_view need not end in a NUL.
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  // Flushed line by line, so a reader on a pipe keeps up and the last lines survive if the plugin
  // brings the process down.
  std::fflush(stdout);
}

// "FILE[:ICAO]": the aircraft's file name and ICAO code (none: empty).
// FILE may be a path to the .acf ("C:\\Aircraft\\..." on Windows): the ICAO
// code is after the last colon, and holds no separator.
std::pair<std::string, std::string> split_aircraft(const std::string& value) {
  const auto colon = value.rfind(':');
  if (colon == std::string::npos ||
      value.find_first_of("/\\", colon) != std::string::npos)
    return {value, ""};
  return {value.substr(0, colon), value.substr(colon + 1)};
}

int usage(const std::string& program, bool asked) {
  std::fprintf(
      asked ? stdout : stderr,
      "usage: %s [--plugin PATH] [--root DIR] [--seconds N] [--fps N] [--reload]\n"
      "          [--xplane-version 11|12] [--uptime SECONDS] [--aircraft FILE[:ICAO]]\n"
      "          [--dataref NAME=TYPE[:SIZE][,ro][,orphaned]]... [--command NAME]...\n"
      "          [--load-aircraft SECONDS[:FILE[:ICAO]]]... [--orphan NAME@SECONDS]...\n"
      "          [--click MENU/ITEM@SECONDS]... [--run-command NAME@SECONDS]...\n"
      "          [--register NAME=TYPE[:SIZE][,ro]@SECONDS]... [--start-disabled]\n"
      "          [--no-dataref-list] [--cockpit-aircraft]\n"
      "          [--flip NAME[=VALUE]@[learning+]SECONDS]...\n"
      "Plays X-Plane for brenlow.xpl: loads the plugin (--plugin, or\n"
      "DIR/Resources/plugins/brenlow/%s/brenlow.xpl of the fake X-Plane folder\n"
      "--root), runs --fps frames a second (60) until --seconds have passed or\n"
      "SIGINT/SIGTERM; --reload unloads and loads it again half-way (after 2 s\n"
      "without --seconds). --uptime: X-Plane's elapsed time at the start (0).\n"
      "--aircraft: the user's aircraft's .acf file and ICAO code\n"
      "(Cessna_172SP.acf:C172); FILE may be the path of an .acf in a folder of\n"
      "its own. --cockpit-aircraft: writes the made-up Acme Trainer's folder\n"
      "to DIR/Aircraft/Made Up/Acme Trainer, with cockpit objects that name its\n"
      "switches, and declares its own commands and datarefs; the file\n"
      "Acme_Trainer.acf of --aircraft and --load-aircraft is that one.\n"
      "--dataref adds a dataref to the aircraft: TYPE int, float, double, ints,\n"
      "floats or bytes; SIZE the elements of an array (8); ro read-only;\n"
      "orphaned as if its plugin had unloaded (XPLMIsDataRefGood 0, reads 0,\n"
      "writes ignored). --command adds a command that does nothing but show\n"
      "that it ran (once) or was held (begin, end). --load-aircraft: the user\n"
      "loads an aircraft at that time (XPLM_MSG_PLANE_UNLOADED and _LOADED), the\n"
      "same one or the one named; --orphan: the dataref is orphaned from that\n"
      "time on; --click: the user chooses a menu item\n"
      "(\"Plugins/brenlow/Reload mapping.json\"); --run-command: the user runs a\n"
      "command (a key bound to it); --register: another plugin registers the\n"
      "dataref then (X-Plane 12 tells the plugin, when it asked). All may be\n"
      "repeated. --start-disabled: the plugin is started, not enabled.\n"
      "X-Plane's folder (--root, else the current one) holds the lists a plugin\n"
      "reads, Resources/plugins/Commands.txt and DataRefs.txt, when they are\n"
      "put there. As X-Plane 12.04 and later, XPLMFindSymbol gives the dataref\n"
      "list's functions over the fake's datarefs; --no-dataref-list: as 12.00\n"
      "to 12.03 and 11, it gives none.\n"
      "--flip: the pilot flips a switch then: runs the command NAME as X-Plane's\n"
      "own UI does, or, with =VALUE, sets the dataref NAME (or NAME[i]) as the\n"
      "aircraft does; @learning+SECONDS: that long after the plugin first put a\n"
      "check mark on one of its menu items (brenlow.xpl: learning turned on),\n"
      "by the same clock as the plugin's, whatever brenlow's timing;\n"
      "@learningN+SECONDS: after the Nth time. --load-aircraft takes\n"
      "learning[N]+SECONDS too.\n",
      program.c_str(), brenlow::xplane_host::plugin_platform_folder());
  return asked ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = brenlow::xplane_host::utf8_arguments(argc, argv);
  brenlow::xplane_host::HostConfig config;
  std::string root;
  double seconds = -1;
  double fps = 60;
  bool reload = false;
  bool cockpit_aircraft = false;
  // What the user does at `seconds`.
  enum class Act { kLoadAircraft, kOrphan, kClick, kRunCommand, kRegister, kFlip };
  struct Event {
    double seconds;
    Act act;
    std::string name;  // the dataref, the menu item, the command; FILE[:ICAO]
    // `seconds` count from the first frame that ended with one of the
    // plugin's menu items checked (learning on), not from the start.
    bool after_learning = false;
    // Which time learning was turned on: 1 the first ("learning+"), 2 the
    // second ("learning2+"), ...
    std::size_t session = 1;
  };
  std::vector<Event> events;
  // "NAME@SECONDS", for a flip also "NAME@learning+SECONDS".
  auto named_event = [&events](Act act, const std::string& value) {
    const auto at = value.rfind('@');
    if (at == 0 || at == std::string::npos) return false;
    std::string_view when = std::string_view(value).substr(at + 1);
    const auto [after_learning, session] =
        act == Act::kFlip ? learning_session(when) : std::pair<bool, std::size_t>{};
    events.push_back({std::atof(std::string(when).c_str()), act, value.substr(0, at),
                      after_learning, session});
    return true;
  };
  const std::size_t count = args.size();
  for (std::size_t i = 1; i < count; ++i) {
    const std::string_view arg = args[i];
    const bool has_value = i + 1 < count;
    if (arg == "--help") {
      return usage(args[0], true);
    } else if (arg == "--reload") {
      reload = true;
    } else if (arg == "--plugin" && has_value) {
      config.plugin_path = args[++i];
    } else if (arg == "--root" && has_value) {
      root = args[++i];
    } else if (arg == "--seconds" && has_value) {
      seconds = std::atof(args[++i].c_str());
    } else if (arg == "--fps" && has_value) {
      fps = std::atof(args[++i].c_str());
    } else if (arg == "--xplane-version" && has_value) {
      config.xplane_version = std::atoi(args[++i].c_str());
    } else if (arg == "--dataref" && has_value) {
      auto declaration = brenlow::xplane_host::parse_dataref_declaration(args[++i]);
      if (!declaration) return usage(args[0], false);
      config.datarefs.push_back(std::move(*declaration));
    } else if (arg == "--command" && has_value && !args[i + 1].empty()) {
      config.commands.push_back(args[++i]);
    } else if (arg == "--uptime" && has_value) {
      config.uptime = std::atof(args[++i].c_str());
    } else if (arg == "--aircraft" && has_value && !args[i + 1].empty()) {
      const auto [file, icao] = split_aircraft(args[++i]);
      config.aircraft_file = file;
      config.aircraft_icao = icao;
    } else if (arg == "--load-aircraft" && has_value) {
      const std::string& value = args[++i];
      const auto colon = value.find(':');
      std::string_view when = std::string_view(value).substr(0, colon);
      const auto [after_learning, session] = learning_session(when);
      events.push_back({std::atof(std::string(when).c_str()), Act::kLoadAircraft,
                        colon == std::string::npos ? "" : value.substr(colon + 1),
                        after_learning, session});
    } else if (arg == "--orphan" && has_value) {
      if (!named_event(Act::kOrphan, args[++i])) return usage(args[0], false);
    } else if (arg == "--click" && has_value) {
      if (!named_event(Act::kClick, args[++i])) return usage(args[0], false);
    } else if (arg == "--run-command" && has_value) {
      if (!named_event(Act::kRunCommand, args[++i])) return usage(args[0], false);
    } else if (arg == "--register" && has_value) {
      if (!named_event(Act::kRegister, args[++i]) ||
          !brenlow::xplane_host::parse_dataref_declaration(events.back().name))
        return usage(args[0], false);
    } else if (arg == "--flip" && has_value) {
      if (!named_event(Act::kFlip, args[++i])) return usage(args[0], false);
    } else if (arg == "--start-disabled") {
      config.start_disabled = true;
    } else if (arg == "--no-dataref-list") {
      config.dataref_list = false;
    } else if (arg == "--cockpit-aircraft") {
      cockpit_aircraft = true;
    } else {
      return usage(args[0], false);
    }
  }
  if ((root.empty() && config.plugin_path.empty()) || !(fps >= 1 && fps <= 1000) ||
      (config.xplane_version != 11 && config.xplane_version != 12)) {
    return usage(args[0], false);
  }
  std::error_code ec;
  const std::filesystem::path folder =
      std::filesystem::absolute(path_from_utf8(root.empty() ? "." : root), ec);
  config.system_path = utf8_of(folder / "");
  if (cockpit_aircraft) {
    // Acme_Trainer.acf, as the user's aircraft or one loaded later, is the
    // one written here.
    namespace host = brenlow::xplane_host;
    const std::string acf = utf8_of(
        host::write_cockpit_aircraft(folder / "Aircraft" / "Made Up" / "Acme Trainer")
            .make_preferred());
    if (config.aircraft_file == host::COCKPIT_AIRCRAFT_FILE) config.aircraft_file = acf;
    for (Event& event : events) {
      if (event.act == Act::kLoadAircraft &&
          event.name.starts_with(host::COCKPIT_AIRCRAFT_FILE))
        event.name.replace(0, host::COCKPIT_AIRCRAFT_FILE.size(), acf);
    }
    for (const auto name : host::COCKPIT_AIRCRAFT_COMMANDS)
      config.commands.emplace_back(name);
    for (const auto text : host::COCKPIT_AIRCRAFT_DATAREFS)
      config.datarefs.push_back(*host::parse_dataref_declaration(text));
  }
  if (config.plugin_path.empty()) {
    config.plugin_path =
        utf8_of(folder / "Resources" / "plugins" / "brenlow" /
                brenlow::xplane_host::plugin_platform_folder() / "brenlow.xpl");
  }
  // In the system's own form, as X-Plane gives it (backslashes on Windows).
  config.plugin_path = utf8_of(
      std::filesystem::absolute(path_from_utf8(config.plugin_path), ec).make_preferred());
#if defined(BRENLOW_HOST_SANITIZED)
  // A sanitizer's slowness is not the plugin's.
  config.slow_flight_loop_is_problem = false;
#endif

  brenlow::xplane_host::on_stop_request(request_stop);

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
  // When learning was turned on, each time (for the events after learning).
  std::vector<double> learning_since;
  bool was_learning = false;
  auto next_frame = start;
  while (!stop_requested) {
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (seconds >= 0 && elapsed >= seconds) break;
    if (reload && elapsed >= reload_at) {
      reload = false;
      print_line("host: reloading the plugin");
      xplane.unload_plugin();
      loaded = xplane.load_plugin();
      if (!loaded) break;
    }
    for (auto event = events.begin(); event != events.end();) {
      const double due = !event->after_learning ? event->seconds
                         : learning_since.size() >= event->session
                             ? learning_since[event->session - 1] + event->seconds
                             : std::numeric_limits<double>::infinity();
      if (due > elapsed) {
        ++event;
        continue;
      }
      switch (event->act) {
        case Act::kLoadAircraft:
          if (event->name.empty()) {
            xplane.load_aircraft();
          } else {
            auto [file, icao] = split_aircraft(event->name);
            xplane.load_aircraft(std::move(file), std::move(icao));
          }
          break;
        case Act::kOrphan:
          if (!xplane.orphan(event->name))
            print_line("host: no dataref " + event->name + " to orphan");
          break;
        case Act::kClick: xplane.click_menu(event->name); break;
        case Act::kRunCommand: xplane.run_command(event->name); break;
        case Act::kRegister:
          if (!xplane.register_dataref(
                  *brenlow::xplane_host::parse_dataref_declaration(event->name)))
            print_line("host: the dataref of " + event->name + " exists");
          break;
        case Act::kFlip: {
          const auto equals = event->name.find('=');
          if (equals == std::string::npos) {
            xplane.flip_command(event->name);
          } else {
            xplane.flip_dataref(std::string_view(event->name).substr(0, equals),
                                std::atof(event->name.c_str() + equals + 1));
          }
          break;
        }
      }
      event = events.erase(event);
    }
    xplane.frame(elapsed);
    const bool learning = xplane.any_item_checked();
    if (learning && !was_learning) learning_since.push_back(elapsed);
    was_learning = learning;
    // A frame that ran late moves the next ones instead of bunching them.
    next_frame = std::max(next_frame + period, Clock::now() - period);
    std::this_thread::sleep_until(next_frame);
  }
  print_line(stop_requested ? "host: stopping on a signal" : "host: stopping");
  xplane.unload_plugin();
  xplane.print_summary();
  if (!loaded) return 1;
  return xplane.problems() == 0 ? 0 : 2;
}
