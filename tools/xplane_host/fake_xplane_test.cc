// Tests of the fake X-Plane's manners checks: a small plugin (rude_plugin.cc)
// breaks one rule at a time, loaded in this process as the host loads one.

#include "tools/xplane_host/fake_xplane.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

namespace brenlow::xplane_host {
namespace {

// Checks the host from outside, by the lines it hands to its sink and the number of problems it
// counts. Tests of plugin behaviour pick a fault through an environment variable, load the plugin,
// step simulated time by 1/60 s a frame and unload it; run_rude_plugin wraps that sequence and
// returns a HostRun, whose `has` matches whole lines, not parts. The tests of aircraft and
// declared datarefs load no plugin and call the host's functions directly. The variable belongs to
// the whole process, so a fault has to be set before the load and cleared afterwards.
struct HostRun {
  int problems = 0;
  std::vector<std::string> lines;
  bool has(const std::string& line) const {
    for (const auto& l : lines) {
      if (l == line) return true;
    }
    return false;
  }
};

// The rude plugin reads its fault from the environment (msvcrt's on Windows,
// which the plugin shares with the tests).
void set_fault(const char* fault) {
#if defined(_WIN32)
  // An empty value removes the variable here, while setenv below leaves it defined but empty, so
  // "no fault" reaches the plugin in either form.
  _putenv_s("BRENLOW_RUDE", fault);
#else
  // The 1 overwrites an existing value; with 0 the first fault set would stay for the rest of the
  // process.
  setenv("BRENLOW_RUDE", fault, 1);
#endif
}

// Loads the rude plugin with `fault`, runs `frames` frames, unloads it.
HostRun run_rude_plugin(const char* fault, double max_flight_loop_seconds = 1.0,
                        int frames = 3) {
  set_fault(fault);
  HostRun run;
  HostConfig config;
  config.system_path = "/tmp/";
  config.plugin_path = BRENLOW_RUDE_PLUGIN;
  config.max_flight_loop_seconds = max_flight_loop_seconds;
  {
    // The sink holds a reference to `run`, so the inner block ends the host's life before `run` is
    // returned. Each line is copied into a string, as a string_view does not own its text.
    FakeXplane xplane(config,
                      [&run](std::string_view line) { run.lines.emplace_back(line); });
    // ASSERT_TRUE would not compile here, since it returns without a value from a function that
    // returns a HostRun.
    EXPECT_TRUE(xplane.load_plugin()) << fault;
    // Frames count from 1, so the default three run at 1/60, 2/60 and 3/60 s, never at time 0.
    for (int frame = 1; frame <= frames; ++frame) xplane.frame(frame / 60.0);
    xplane.unload_plugin();
    // Read after the unload, so that rules checked at disable and stop, such as a flight loop that
    // is kept, are in the count.
    run.problems = xplane.problems();
  }
  set_fault("");
  return run;
}

TEST(FakeXplane, PolitePluginRunsItsFlightLoopAndPasses) {
  const HostRun run = run_rude_plugin("");
  EXPECT_EQ(run.problems, 0);
  EXPECT_TRUE(run.has("brenlow: enabled"));
  EXPECT_TRUE(run.has("command once sim/lights/beacon_lights_on"));
  // The two leading spaces belong to the line, and `has` would not match without them.
  EXPECT_TRUE(run.has("  sim/cockpit2/switches/beacon_on = 1"));
  EXPECT_TRUE(run.has("host: unloaded"));
}

TEST(FakeXplane, WatchBracketsEachFlightLoopCallback) {
  set_fault("");
  HostConfig config;
  config.system_path = "/tmp/";
  config.plugin_path = BRENLOW_RUDE_PLUGIN;
  bool inside = false;
  int before = 0;
  std::vector<FakeXplane::FlightLoopCall> calls;
  std::vector<std::string> inside_lines;
  // Keeps only the lines that arrive between the two watch callbacks, which ties the plugin's
  // output to its flight loop rather than to load or unload.
  FakeXplane xplane(config, [&](std::string_view line) {
    if (inside) inside_lines.emplace_back(line);
  });
  xplane.watch_flight_loops(
      [&] {
        // Together with the check in the second callback this proves strict alternation: two
        // starts in a row, or an end without a start, fail.
        EXPECT_FALSE(inside);
        inside = true;
        ++before;
      },
      [&](const FakeXplane::FlightLoopCall& call) {
        EXPECT_TRUE(inside);
        inside = false;
        calls.push_back(call);
      });
  ASSERT_TRUE(xplane.load_plugin());
  for (int frame = 1; frame <= 3; ++frame) xplane.frame(frame / 60.0);
  xplane.unload_plugin();
  set_fault("");

  // The polite plugin's callback: find the beacon command, run it once.
  EXPECT_EQ(before, 3);
  // ASSERT, because the loop below would pass without checking anything if no call had been
  // recorded.
  ASSERT_EQ(calls.size(), 3u);
  for (const auto& call : calls) {
    EXPECT_EQ(call.xplm_calls, 2);
    EXPECT_GE(call.seconds, 0.0);
    EXPECT_LT(call.seconds, 1.0);
  }
  // One command for each of the three frames, each seen while `inside` was true. The same line
  // printed outside a callback would be missing from this count.
  EXPECT_EQ(std::count(inside_lines.begin(), inside_lines.end(),
                       "command once sim/lights/beacon_lights_on"),
            3);
  EXPECT_EQ(xplane.problems(), 0);
}

TEST(FakeXplane, EachBrokenRuleIsOneMannersProblem) {
  struct Case {
    const char* fault;
    // The whole expected line. Adjacent literals join without a separator, so the space between
    // two pieces must stand inside one of them.
    const char* line;
  };
  const Case cases[] = {
      {"end_without_begin",
       "manners: XPLMCommandEnd of sim/starters/engage_starter_1 without a "
       "XPLMCommandBegin"},
      {"held_at_disable",
       "manners: sim/starters/engage_starter_1 is still held after XPluginDisable"},
      {"begin_twice",
       "manners: XPLMCommandBegin of sim/starters/engage_starter_1, which the plugin "
       "already "
       "holds"},
      {"null_command", "manners: XPLMCommandOnce(nullptr)"},
      {"junk_dataref",
       "manners: XPLMGetDatai with a handle XPLMFindDataRef did not give"},
      {"infinite_write",
       "manners: XPLMSetDatad of a value that is not finite to "
       "sim/cockpit2/controls/parking_brake_ratio"},
      {"past_the_end",
       "manners: XPLMSetDatavf past the end of "
       "sim/cockpit2/engine/indicators/engine_speed_rpm"},
      {"off_thread", "manners: XPLMGetElapsedTime called off X-Plane's main thread"},
      {"log_without_name", "manners: a Log.txt line does not start with \"brenlow: \""},
      {"log_in_stop", "manners: XPLMDebugString called during XPluginStop"},
      {"call_at_unload", "manners: XPLMGetElapsedTime called after XPluginDisable"},
      {"keep_flight_loop", "manners: a flight loop is still there after XPluginStop"},
      {"overrun_name", "manners: XPluginStart wrote past its 256-byte buffers"},
      {"after_flight_model",
       "manners: a flight loop in the after-flight-model phase (not for initialisation "
       "or making resources)"},
      {"second_menu", "manners: a second \"rude\" item in the Plugins menu"},
      {"foreign_menu",
       "manners: XPLMAppendMenuItem with a menu that is not the plugin's"},
      {"keep_menu", "manners: a menu of the plugin is still there after XPluginStop"},
      {"keep_handler",
       "manners: a command handler is still registered after XPluginStop"},
      {"unregister_twice",
       "manners: XPLMUnregisterCommandHandler of a handler that is not registered"},
      {"list_imported",
       "manners: XPLMCountDataRefs called without XPLMFindSymbol (imported, it keeps the "
       "plugin from loading in X-Plane 11)"},
      {"info_without_size",
       "manners: XPLMGetDataRefInfo without structSize set to "
       "sizeof(XPLMDataRefInfo_t)"},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh host, so its count starts from zero and no problem carries over from
    // the case before.
    const HostRun run = run_rude_plugin(c.fault);
    // Exactly 1: a fault that tripped a second check, or was counted again on each of the three
    // frames, would fail here.
    EXPECT_EQ(run.problems, 1) << c.fault;
    EXPECT_TRUE(run.has(c.line)) << c.fault << ": no line " << c.line;
  }
}

// A plugin that learns (one of its items checked): too many reads in a
// frame, a handler on another's command left long after the check mark went,
// one unregistered with other arguments than it was registered with.
TEST(FakeXplane, LearningMannersAreChecked) {
  struct Case {
    const char* fault;
    const char* line;
  };
  const Case cases[] = {
      {"learn_reads_too_much",
       "manners: more than 500 dataref reads in one frame while learning"},
      {"learn_keeps_handler",
       "manners: a handler on a command the plugin did not create is still registered "
       "60 frames after learning stopped"},
      {"learn_unregister_other",
       "manners: XPLMUnregisterCommandHandler of a handler that is not registered"},
  };
  for (const Case& c : cases) {
    // The kept handler is reported 60 frames after learning stops. With the check mark gone about
    // 2 frames in, that falls near frame 62, so 70 frames reach it.
    const HostRun run = run_rude_plugin(c.fault, 1.0, 70);
    // A lower bound, unlike the test above: how often a learning fault is counted over 70 frames
    // is left open.
    EXPECT_GE(run.problems, 1) << c.fault;
    EXPECT_TRUE(run.has(c.line)) << c.fault << ": no line " << c.line;
  }
  // Unchecked 2 frames in: unregistering over the next frames is allowed.
  const HostRun in_time = run_rude_plugin("learn_keeps_handler", 1.0, 50);
  EXPECT_EQ(in_time.problems, 0);
}

TEST(FakeXplane, MenusAndCommandsReachThePluginsHandlers) {
  set_fault("");
  HostConfig config;
  config.system_path = "/tmp/";
  config.plugin_path = BRENLOW_RUDE_PLUGIN;
  std::vector<std::string> lines;
  // Looks for a whole line, then forgets all lines, so each call sees only what came since the
  // last one. Without the clearing, the second "poked by command" check would pass on the first
  // one's line.
  auto saw = [&lines](const std::string& line) {
    const bool found = std::find(lines.begin(), lines.end(), line) != lines.end();
    lines.clear();
    return found;
  };
  FakeXplane xplane(config,
                    [&lines](std::string_view line) { lines.emplace_back(line); });
  // Twice: the second Start finds its command made by the first and must not
  // find the first's menu.
  for (int load = 0; load < 2; ++load) {
    ASSERT_TRUE(xplane.load_plugin());
    EXPECT_EQ(xplane.menu_items("Plugins"), std::vector<std::string>{"rude"});
    // "-" is the separator, which the host lists as an item of its own.
    EXPECT_EQ(xplane.menu_items("Plugins/rude"),
              (std::vector<std::string>{"Poke", "-", "Poke by command", "Off"}));
    EXPECT_TRUE(xplane.menu_item_enabled("Plugins/rude/Poke"));
    EXPECT_FALSE(xplane.menu_item_enabled("Plugins/rude/Off"));
    // Drops the lines of the load, so that the first `saw` below judges the click alone.
    lines.clear();

    EXPECT_TRUE(xplane.click_menu("Plugins/rude/Poke"));
    EXPECT_TRUE(saw("brenlow: poked from the menu"));
    EXPECT_TRUE(xplane.click_menu("Plugins/rude/Poke by command"));
    EXPECT_TRUE(saw("brenlow: poked by command"));
    // Runs the command directly and expects the same line as the click on the item bound to it, so
    // both ways must reach one handler.
    EXPECT_TRUE(xplane.run_command("rude/poke"));
    EXPECT_TRUE(saw("brenlow: poked by command"));
    // A disabled item, an item that does not exist and an unknown command are all refused with
    // false and are not counted as problems.
    EXPECT_FALSE(xplane.click_menu("Plugins/rude/Off"));
    EXPECT_FALSE(xplane.click_menu("Plugins/rude/Nothing"));
    EXPECT_FALSE(xplane.run_command("rude/nothing"));
    xplane.unload_plugin();
    EXPECT_TRUE(xplane.menu_items("Plugins").empty());
    EXPECT_TRUE(xplane.menu_items("Plugins/rude").empty());
    // A stopped plugin's handler is gone; X-Plane keeps the command.
    EXPECT_TRUE(xplane.run_command("rude/poke"));
    EXPECT_FALSE(saw("brenlow: poked by command"));
  }
  EXPECT_EQ(xplane.problems(), 0);
}

TEST(FakeXplane, TheUsersAircraftByFileAndIcao) {
  HostConfig config;
  config.system_path = "/xp/";
  std::vector<std::string> lines;
  FakeXplane xplane(config,
                    [&lines](std::string_view line) { lines.emplace_back(line); });
  void* icao = xplane.find_dataref("sim/aircraft/view/acf_ICAO");
  ASSERT_NE(icao, nullptr);
  auto read_icao = [&] {
    char text[41] = {};
    // A null buffer asks for the size: 40 bytes, whatever the length of the code.
    EXPECT_EQ(xplane.get_bytes(icao, nullptr, 0, 0), 40);
    // `text` has one zeroed byte more than is read, so it ends in a NUL even when all 40 bytes are
    // used, and the string stops at the first NUL.
    const int n = xplane.get_bytes(icao, text, 0, 40);
    EXPECT_EQ(n, 40);
    return std::string(text);
  };
  auto model = [&] {
    char file[256] = {};
    char path[512] = {};
    // Index 0 is the user's own aircraft.
    xplane.nth_aircraft_model(0, file, path);
    return std::string(file) + "|" + path;
  };
  EXPECT_EQ(read_icao(), "C172");
  EXPECT_EQ(
      model(),
      "Cessna_172SP.acf|/xp/Aircraft/Laminar Research/Cessna_172SP/Cessna_172SP.acf");
  xplane.load_aircraft("Baron_58.acf", "BE58");
  // The handle was found before the new aircraft was loaded and must go on answering, now with the
  // new code.
  EXPECT_EQ(read_icao(), "BE58");
  // The folder takes the file's name without its extension: Baron_58.acf lies in Baron_58/.
  EXPECT_EQ(model(), "Baron_58.acf|/xp/Aircraft/Laminar Research/Baron_58/Baron_58.acf");
  // A code that fills the dataref has no NUL.
  xplane.load_aircraft("Long.acf", std::string(40, 'X'));
  char text[40];
  EXPECT_EQ(xplane.get_bytes(icao, text, 0, 40), 40);
  // Built with an explicit length, since these 40 bytes hold no terminator to stop at.
  EXPECT_EQ(std::string(text, 40), std::string(40, 'X'));
  EXPECT_TRUE(std::find(lines.begin(), lines.end(),
                        "host: aircraft Baron_58.acf (BE58)") != lines.end());
  EXPECT_EQ(xplane.problems(), 0);
}

TEST(FakeXplane, SlowFlightLoopIsAProblem) {
  // The callback sleeps 50 ms; the bound here is 10 ms.
  const HostRun run = run_rude_plugin("slow_flight_loop", 0.010);
  // At least 1, since each of the three frames sleeps past the bound and may be counted.
  EXPECT_GE(run.problems, 1);
}

TEST(FakeXplane, DeclaredDatarefsAnswerByTheirTypeAndOrphansGiveNothing) {
  HostConfig config;
  // Four new names, and sim/time/paused, which the aircraft already has: the host reports that one
  // and goes on.
  for (const char* text :
       {"test/double=double", "test/gone=double,orphaned",
        "test/gone_array=floats:2,orphaned", "test/ro=int,ro", "sim/time/paused=float"}) {
    // Text added to this list must parse, as the optional is dereferenced without a check.
    config.datarefs.push_back(*parse_dataref_declaration(text));
  }
  config.commands = {"test/horn", "sim/view/chase"};
  std::vector<std::string> lines;
  FakeXplane xplane(config,
                    [&lines](std::string_view line) { lines.emplace_back(line); });
  void* real = xplane.find_dataref("test/double");
  void* gone = xplane.find_dataref("test/gone");
  void* gone_array = xplane.find_dataref("test/gone_array");
  void* read_only = xplane.find_dataref("test/ro");
  // An orphaned dataref is still found; only is_good tells it from a live one.
  ASSERT_TRUE(real && gone && gone_array && read_only);
  EXPECT_NE(xplane.find_command("test/horn"), nullptr);
  EXPECT_EQ(xplane.is_good(real), 1);
  EXPECT_EQ(xplane.is_good(gone), 0);
  EXPECT_EQ(xplane.is_good(nullptr), 0);

  // A double-only dataref takes XPLMSetDatad and ignores XPLMSetDataf.
  xplane.set_scalar(real, xplmType_Float, 1.5, "XPLMSetDataf");
  EXPECT_EQ(xplane.get_scalar(real, xplmType_Double, "XPLMGetDatad"), 0);
  xplane.set_scalar(real, xplmType_Double, 2.25, "XPLMSetDatad");
  EXPECT_EQ(xplane.get_scalar(real, xplmType_Double, "XPLMGetDatad"), 2.25);
  xplane.set_scalar(gone, xplmType_Double, 3, "XPLMSetDatad");
  // Looks at the aircraft's stored value as well, since a read through the handle gives 0 for an
  // orphan whatever is stored.
  EXPECT_EQ(xplane.aircraft().value("test/gone"), 0);
  EXPECT_EQ(xplane.get_scalar(gone, xplmType_Double, "XPLMGetDatad"), 0);
  double element = 7;
  // Writes one element at index 1, which is why the line names test/gone_array[1].
  xplane.set_array(gone_array, xplmType_FloatArray, &element, 1, 1, "XPLMSetDatavf");
  // Asked for its size, the orphaned array answers 0 although it was declared with 2 elements.
  EXPECT_EQ(
      xplane.get_array(gone_array, xplmType_FloatArray, nullptr, 0, 0, "XPLMGetDatavf"),
      0);
  xplane.set_scalar(read_only, xplmType_Int, 4, "XPLMSetDatai");

  // In order: the two clashes come from the constructor, before any write, then one line for each
  // write that was logged, ignored ones included.
  const std::vector<std::string> expected = {
      "host: the aircraft already has the dataref sim/time/paused",
      "host: the aircraft already has the command sim/view/chase",
      "write test/double = 2.25",
      "write test/gone = 3 (orphaned: ignored)",
      "write test/gone_array[1] = 7 (orphaned: ignored)",
      "write test/ro = 4 (read-only: ignored)",
  };
  std::vector<std::string> seen;
  for (const auto& line : lines) {
    // Indented lines are left out, so only the host's own lines and the writes are compared.
    if (!line.starts_with("  ")) seen.push_back(line);
  }
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(xplane.problems(), 0);
}

}  // namespace
}  // namespace brenlow::xplane_host
