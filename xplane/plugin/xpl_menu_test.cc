// brenlow.xpl in the fake X-Plane's engine, in this process, frame by frame
// on simulated time: the Plugins menu and its status, the reload command, the
// aircraft profiles, what Stop leaves behind, and time-outs after a month of
// X-Plane's uptime. The test plays brenlow: it sends to 127.0.0.1:5050, where
// the plugin listens (the fixed ports' lock).

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xplane/plugin/xpl_in_process.h"

namespace brenlow::xplane {
namespace {

// One plugin load is walked through the status texts in turn: port taken, port won, then heard
// just now, seconds ago and a minute ago. Each step builds on the simulated time already spent, so
// adding frames early on changes the ages expected further down.
TEST_F(XplInProcess, StatusTellsPortBrenlowProfileAndProblems) {
  // The profile is empty but named for the aircraft loaded here, so the status can name it. The
  // one problem it counts comes from the commands row.
  write_mapping(R"({"commands": {"fuel_pump_on": 1},
    "aircraft": {"Cessna_172SP.acf": {}}})");
  // The port has to be occupied before load(), or the plugin would get it. The optional lets the
  // test close this socket halfway through; it is built in place because a Udp cannot be copied.
  std::optional<Udp> squatter(std::in_place, 5050);
  ASSERT_TRUE(squatter->bound()) << "port 5050 is taken";
  load();
  EXPECT_EQ(xplane_->menu_items("Plugins"), std::vector<std::string>{"brenlow"});
  EXPECT_EQ(xplane_->menu_items(MENU),
            (std::vector<std::string>{
                "Status: port 5050 taken, not heard from Touch Portal, profile "
                "Cessna_172SP.acf, 1 problem, see Log.txt",
                "Reload mapping.json", "Learn what I flip"}));
  // A menu item is addressed by its text, and this one's text changes, so the path is put together
  // from what status() returns at this moment.
  EXPECT_FALSE(xplane_->menu_item_enabled(std::string(MENU) + "/" + status()));
  EXPECT_TRUE(xplane_->menu_item_enabled(RELOAD_ITEM));

  // Nothing changes: not renamed again.
  const int renamed = count("host: menu Plugins/brenlow/Status");
  // 180 frames, enough for several once-a-second refreshes, in which a needless rename would show
  // up in the count.
  seconds(3);
  EXPECT_EQ(count("host: menu Plugins/brenlow/Status"), renamed);

  // Closes the socket and so frees the port. The plugin is not told; it finds out at its next try.
  squatter.reset();
  // Half a second more than the retry interval, so a try falls within it wherever the plugin
  // stands in its 5 s.
  seconds(5.5);  // the plugin tries the port again every 5 s
  EXPECT_EQ(status(),
            "Status: listening on 5050, not heard from Touch Portal, profile "
            "Cessna_172SP.acf, 1 "
            "problem, see Log.txt");
  brenlow_.send(R"({"command": "beacon_lights_on"})");
  // 61 frames are just over a second. The status is renamed at most once a second, so a shorter
  // wait could still read the old text.
  frames(61);
  EXPECT_EQ(
      status(),
      "Status: listening on 5050, heard just now, profile Cessna_172SP.acf, 1 problem, "
      "see Log.txt");
  // With the 61 frames above, about 13 s have passed since the datagram, yet 12 s is expected: the
  // text can be up to a second behind.
  seconds(12);
  EXPECT_EQ(
      status(),
      "Status: listening on 5050, heard 12 s ago, profile Cessna_172SP.acf, 1 problem, "
      "see Log.txt");
  // Now about 73 s after the datagram; from a minute on the age is told in whole minutes, rounded
  // down.
  seconds(60);
  EXPECT_EQ(
      status(),
      "Status: listening on 5050, heard 1 min ago, profile Cessna_172SP.acf, 1 problem, "
      "see Log.txt");
  // At most once a second, however often it changes.
  EXPECT_LE(count("host: menu Plugins/brenlow/Status") - renamed, 2 + 8 + 60);

  // Counted before unload(), so that the check below sees just the one rename that Disable makes
  // before the menu goes.
  const int disabled = count("host: menu Plugins/brenlow/Status: disabled");
  unload();
  EXPECT_EQ(count("host: menu Plugins/brenlow/Status: disabled"), disabled + 1)
      << all_lines();
  EXPECT_EQ(xplane_->menu_items("Plugins"), std::vector<std::string>{});
  EXPECT_EQ(xplane_->problems(), 0) << all_lines();
}

// The menu item and the command reload an edited file; one no longer valid
// leaves the last good one in force, one gone puts the built-in table back.
TEST_F(XplInProcess, ReloadPicksUpTheEditedFile) {
  write_mapping(
      R"({"commands": {"beacon_lights_on": {"once": "sim/lights/nav_lights_on"}}})");
  load();
  // One edit of the file and what must hold after it. Besides the empty text, a file of "-" means
  // the file is left as it is; by_menu chooses between the menu item and the command, and plays no
  // part in the first step, which reloads nothing.
  struct Step {
    const char* what;
    std::string file;  // empty: deleted
    bool by_menu;
    std::string runs;  // what beacon_lights_on then runs
    std::string status;
  };
  const std::string no = "Status: listening on 5050, heard just now, no aircraft profile";
  // The order matters, as each step starts from the mapping the one before left in force. "not
  // JSON" expects strobe_lights_on because that is what "a profile" set, and "deleted" must then
  // drop that profile as well.
  const std::vector<Step> steps = {
      {"as loaded", "-", true, "sim/lights/nav_lights_on", no},
      {"edited",
       R"({"commands": {"beacon_lights_on": {"once": "sim/lights/taxi_lights_on"}}})",
       true, "sim/lights/taxi_lights_on", no},
      {"a profile", R"({"aircraft": {"icao:c172": {"commands":
         {"beacon_lights_on": {"once": "sim/lights/strobe_lights_on"}}}}})",
       false, "sim/lights/strobe_lights_on",
       "Status: listening on 5050, heard just now, profile icao:c172"},
      {"not JSON", "{\"commands\": ", false, "sim/lights/strobe_lights_on",
       "Status: listening on 5050, heard just now, profile icao:c172, 1 problem, see "
       "Log.txt"},
      {"deleted", "", true, "sim/lights/beacon_lights_on", no},
      {"again",
       R"({"commands": {"beacon_lights_on": {"once": "sim/lights/taxi_lights_on"}}})",
       false, "sim/lights/taxi_lights_on", no},
      {"back", "{}", false, "sim/lights/beacon_lights_on", no},
  };
  for (const Step& step : steps) {
    if (step.file.empty()) {
      std::filesystem::remove(plugin_folder() / "mapping.json");
    } else if (step.file != "-") {
      write_mapping(step.file);
    }
    // The first step checks the mapping that load() read, so it must not reload.
    if (std::string(step.what) != "as loaded") {
      ASSERT_TRUE(step.by_menu ? xplane_->click_menu(RELOAD_ITEM)
                               : xplane_->run_command("brenlow/reload_mapping"))
          << step.what;
    }
    // Lets the reload take effect before the datagram is sent; otherwise the command could still
    // run by the old mapping.
    frames(2);
    // The lines pile up over all the steps, and several steps run the same command (taxi_lights_on
    // in "edited" and "again"), so the check is for one more than before, not for one.
    const int before = count("command once " + step.runs);
    brenlow_.send(R"({"command": "beacon_lights_on"})");
    // 70 frames are about 1.2 s: time for the command to run and for the status, renamed at most
    // once a second, to catch up.
    frames(70);
    EXPECT_EQ(count("command once " + step.runs), before + 1) << step.what << "\n"
                                                              << all_lines();
    EXPECT_EQ(status(), step.status) << step.what;
  }
  // The broken text is 13 characters long, the space after the colon included, so it ends at
  // column 14. Once means that the later steps do not report it again.
  EXPECT_EQ(count("brenlow: mapping: not valid JSON at line 1, column 14: the text ends "
                  "before it is complete (a closing } or ] missing?); the last good "
                  "mapping stays"),
            1);
  EXPECT_EQ(count("brenlow: " + (plugin_folder() / "mapping.json").string() +
                  " is gone: the built-in mapping from now on"),
            1)
      << all_lines();
  unload();
  EXPECT_EQ(xplane_->problems(), 0) << all_lines();
}

// Reloading the mapping a thousand times, and the plugin twice, leaves no
// menu, item or handler behind and no hold unbalanced; START held at a
// reload is let go first.
TEST_F(XplInProcess, ReloadsLeaveNothingBehind) {
  write_mapping(
      R"({"states": {"rpm": {"read": "sim/cockpit2/engine/indicators/engine_speed_rpm[0]"}}})");
  load();
  // Ten sends 3 frames (50 ms) apart are repeats of one press: the starter must begin once, not
  // ten times.
  for (int i = 0; i < 10; ++i) {
    brenlow_.send(R"({"command": "magnetos_start"})");
    frames(3);
  }
  ASSERT_EQ(count("begin sim/starters/engage_starter_1"), 1) << all_lines();
  ASSERT_TRUE(xplane_->run_command("brenlow/reload_mapping"));
  frames(1);
  // Only 4 frames have passed since the last send, far less than the 0.3 s after which a hold
  // without repeats ends, so it is the reload that ended this one.
  EXPECT_EQ(count("end sim/starters/engage_starter_1"), 1) << all_lines();
  // Even rounds use the command and odd ones the menu item, so both ways are run 500 times.
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(i % 2 == 0 ? xplane_->run_command("brenlow/reload_mapping")
                           : xplane_->click_menu(RELOAD_ITEM));
    frames(1);
  }
  // One read at load(), one at the reload with START held and a thousand in the loop: each reload
  // reads the mapping exactly once.
  EXPECT_EQ(count("brenlow: mapping from "), 1002);
  // Calls load_plugin() itself, not load(), which would make a new FakeXplane and with it lose the
  // problems this one has counted so far.
  for (int i = 0; i < 2; ++i) {
    unload();
    EXPECT_EQ(xplane_->menu_items("Plugins"), std::vector<std::string>{});
    ASSERT_TRUE(xplane_->load_plugin());
    frames(2);
    EXPECT_EQ(xplane_->menu_items("Plugins"), std::vector<std::string>{"brenlow"});
    // The status, the reload item and the learn item. Checking the size catches items added twice
    // by the second Enable.
    EXPECT_EQ(xplane_->menu_items(MENU).size(), 3u);
  }
  ASSERT_TRUE(xplane_->run_command("brenlow/reload_mapping"));
  frames(1);
  unload();
  EXPECT_EQ(xplane_->menu_items("Plugins"), std::vector<std::string>{});
  // No handler of the plugin's is left to run.
  const int loads = count("brenlow: mapping from ");
  // The result is not checked, since the plugin is gone. A handler left behind would read the
  // mapping and add a line to the count.
  xplane_->run_command("brenlow/reload_mapping");
  frames(2);
  EXPECT_EQ(count("brenlow: mapping from "), loads);
  EXPECT_EQ(xplane_->problems(), 0) << all_lines();
}

// Another aircraft: its profile is chosen, and a command held by name is
// ended before the new aircraft's names are looked up.
TEST_F(XplInProcess, AircraftChangeChoosesItsProfileAndEndsHolds) {
  // Both profiles fit the Baron loaded below, one by file name and one by ICAO code. They run
  // different commands, so the lights show which was chosen.
  write_mapping(R"({"aircraft": {
    "Baron_58.acf": {"commands": {"beacon_lights_on": {"once": "sim/lights/taxi_lights_on"}}},
    "icao:BE58": {"commands": {"beacon_lights_on": {"once": "sim/lights/nav_lights_on"}}}}})");
  load();
  EXPECT_EQ(
      count(
          R"(brenlow: aircraft "Cessna_172SP.acf" (ICAO "C172"): no aircraft profile (mapping.json's rows for all aircraft))"),
      1);
  brenlow_.send(R"({"xp_command": "test/trim_up", "hold": true})");
  frames(2);
  ASSERT_EQ(count("begin test/trim_up"), 1);
  xplane_->load_aircraft("Baron_58.acf", "BE58");
  // The hold is 4 frames old by now, well short of its 0.3 s time-out, so its end can only come
  // from the change of aircraft.
  frames(2);
  EXPECT_EQ(count("end test/trim_up"), 1) << all_lines();
  EXPECT_EQ(
      count(
          R"(brenlow: aircraft "Baron_58.acf" (ICAO "BE58"): profile "Baron_58.acf" (its file name wins over "icao:BE58"))"),
      1)
      << all_lines();
  brenlow_.send(R"({"command": "beacon_lights_on"})");
  frames(2);
  EXPECT_EQ(count("command once sim/lights/taxi_lights_on"), 1);
  // No profile has this file name, so the ICAO code decides, and "be58" must match "icao:BE58"
  // whatever the case.
  xplane_->load_aircraft("King_Air.acf", "be58");
  frames(2);
  brenlow_.send(R"({"command": "beacon_lights_on"})");
  frames(62);
  EXPECT_EQ(count("command once sim/lights/nav_lights_on"), 1);
  EXPECT_EQ(status(), "Status: listening on 5050, heard just now, profile icao:BE58");
  unload();
  EXPECT_EQ(xplane_->problems(), 0) << all_lines();
}

// What Log.txt says of mapping.json at Enable: where it was looked for and
// what was found, files in a wrong place nearby, and each bad file in one
// line; the status counts them as problems.
TEST(XplMappingMessages, WhereWhatAndWhy) {
  namespace fs = std::filesystem;
  // One state of the folder and all that the plugin must say of it, in order. status_end is just
  // the tail of the status, because its start tells of the port and of brenlow.
  struct Case {
    const char* what;
    // Runs before the plugin is loaded, on a folder that already exists and holds lin_x64.
    std::function<void(const fs::path& folder)> make;
    std::vector<std::string> lines;  // "<P>" stands for mapping.json's path
    std::string status_end;
  };
  // Makes the parent folders too, since a case may write into one that is not there yet, such as
  // win_x64.
  auto write = [](const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  };
  const std::string builtin = "; the built-in table is used";
  const std::string none =
      "no mapping.json at <P>: the built-in mapping (mapping.json is optional)";
  const std::string only = "; mapping.json is read from <P> only";
  const std::string ok = "no aircraft profile";
  const std::string one = "no aircraft profile, 1 problem, see Log.txt";
  // Log.txt's count of the problems, once the mapping is resolved: the
  // status's.
  const std::string said_one = "mapping: 1 problem in all (above)";
  std::vector<Case> cases = {
      {"none", [](const fs::path&) {}, {none}, ok},
      {"in lin_x64",
       [&](const fs::path& f) { write(f / "lin_x64/mapping.json", "{}"); },
       {none, "<F>/lin_x64/mapping.json is not read: move it up one folder" + only,
        said_one},
       one},
      {"named .txt",
       [&](const fs::path& f) { write(f / "mapping.json.txt", "{}"); },
       {none,
        "<F>/mapping.json.txt is not read: rename it mapping.json (Windows may "
        "hide the .txt at its end)" +
            only,
        said_one},
       one},
      {"in win_x64, named .txt",
       [&](const fs::path& f) { write(f / "win_x64/mapping.json.txt", "{}"); },
       {none,
        "<F>/win_x64/mapping.json.txt is not read: move it up one folder and "
        "rename it mapping.json" +
            only,
        said_one},
       one},
      {"in plugins",
       [&](const fs::path& f) { write(f / "../mapping.json", "{}"); },
       {none,
        "<plugins>/mapping.json is not read: move it into the brenlow folder" + only,
        said_one},
       one},
      {"good",
       [&](const fs::path& f) { write(f / "mapping.json", "{}"); },
       {"mapping from <P>", "mapping.json read: no problems"},
       ok},
      {"two mistakes",
       [&](const fs::path& f) {
         // Both entries are unknown names and count as one problem each. Only the first is near
         // enough to a known name to get a suggestion.
         write(f / "mapping.json",
               R"({"commands": {"propeller_hi": {}}, "components": {"rpm": {}}})");
       },
       {"mapping from <P>",
        R"(mapping: unknown command name "propeller_hi" (did you mean "propeller_high"?); ignored)",
        R"(mapping: unknown component "rpm"; ignored)",
        "mapping.json read: 2 problems (above)"},
       "no aircraft profile, 2 problems, see Log.txt"},
      {"not JSON",
       [&](const fs::path& f) { write(f / "mapping.json", "{\"a\": 1,}"); },
       {"mapping from <P>",
        "mapping: not valid JSON at line 1, column 8: a comma after the last item; "
        "remove "
        "it (JSON allows none before } or ])" +
            builtin,
        "mapping.json read: 1 problem (above)"},
       one},
      {"a byte-order mark",
       [&](const fs::path& f) { write(f / "mapping.json", "\xef\xbb\xbf{}"); },
       {"mapping from <P>", "mapping.json starts with a byte-order mark: read without it",
        "mapping.json read: no problems"},
       ok},
      {"empty",
       [&](const fs::path& f) { write(f / "mapping.json", ""); },
       {"<P> is empty" + builtin, said_one},
       one},
      {"blank",
       [&](const fs::path& f) { write(f / "mapping.json", "\r\n \t\n"); },
       {"<P> is empty" + builtin, said_one},
       one},
      {"a folder",
       [](const fs::path& f) { fs::create_directories(f / "mapping.json"); },
       {"<P> is a folder, not a file" + builtin, said_one},
       one},
      {"10 MB",
       [&](const fs::path& f) { write(f / "mapping.json", std::string(10 << 20, ' ')); },
       {"<P> is 10485760 bytes, more than the 1 MiB (1048576 bytes) a mapping file may "
        "be" +
            builtin,
        said_one},
       one},
      {"UTF-16",
       [&](const fs::path& f) {
         // The length is given because the text holds NUL bytes: without it the string would end
         // at the first one, after 3 bytes instead of 6.
         write(f / "mapping.json", std::string("\xff\xfe{\0}\0", 6));
       },
       {"<P> is UTF-16 text; save it as UTF-8" + builtin, said_one},
       one},
      {"UTF-16 without its mark",
       [&](const fs::path& f) { write(f / "mapping.json", std::string("{\0}\0", 4)); },
       {"<P> holds NUL bytes (UTF-16 text?); save it as UTF-8" + builtin, said_one},
       one},
  };
  // Permissions bind everyone but the superuser.
  if (::geteuid() != 0) {
    cases.push_back({"unreadable",
                     [&](const fs::path& f) {
                       // Written first, as the file could not be opened for writing once its
                       // permissions are gone. The temporary folder can still be removed: deleting
                       // a file needs rights on its folder, not on the file.
                       write(f / "mapping.json", "{}");
                       fs::permissions(f / "mapping.json", fs::perms::none);
                     },
                     {"cannot open <P> (Permission denied)" + builtin, said_one},
                     one});
  }
  for (const Case& c : cases) {
    // A new folder for each case, so that no file of an earlier case is found nearby and reported.
    TempDir dir;
    const fs::path folder = dir.path / "X-Plane/Resources/plugins/brenlow";
    // Has to exist before the plugin is copied, because copy_file makes no folders.
    fs::create_directories(folder / "lin_x64");
    c.make(folder);
    const auto xpl = folder / "lin_x64/brenlow.xpl";
    fs::copy_file(BRENLOW_XPL, xpl);
    HostConfig config;
    config.system_path = (dir.path / "X-Plane/").string();
    config.plugin_path = xpl.string();
    // Declared before the fake X-Plane and so destroyed after it: the callback writes into it, and
    // a failed ASSERT leaves the plugin to be unloaded by the destructor.
    std::vector<std::string> lines;
    FakeXplane xplane(config, [&lines](std::string_view line) {
      // Only its lines of the mapping file.
      for (const char* other : {"brenlow: loaded", "brenlow: listening",
                                "brenlow: aircraft", "brenlow: cockpit"})
        if (line.starts_with(other)) return;
      // Drops the 9 characters of "brenlow: ". The fake's own lines do not start with them and are
      // left out.
      if (line.starts_with("brenlow: ")) lines.emplace_back(line.substr(9));
    });
    ASSERT_TRUE(xplane.load_plugin()) << c.what;
    // Just over a second of frames, for the status to settle. There is no fixture here, so the
    // time is worked out from the frame number.
    for (int i = 0; i < 61; ++i) xplane.frame((i + 1) * FRAME);
    std::vector<std::string> want;
    // Copied, not referenced, because the marks are replaced in place and the cases are const.
    for (std::string line : c.lines) {
      for (const auto& [mark, path] :
           {std::pair{std::string("<P>"), folder / "mapping.json"},
            std::pair{std::string("<F>"), folder},
            std::pair{std::string("<plugins>"), folder.parent_path()}}) {
        // Searches from the start of the line after each replacement, so it ends only because no
        // path contains the mark itself.
        for (auto at = line.find(mark); at != std::string::npos; at = line.find(mark))
          line.replace(at, mark.size(), path.string());
      }
      want.push_back(line);
    }
    // Compares the whole list, so an extra line, a missing one or a changed order fails. It comes
    // before the unload, whose own lines are not wanted here.
    EXPECT_EQ(lines, want) << c.what;
    const auto items = xplane.menu_items(MENU);
    ASSERT_FALSE(items.empty()) << c.what;
    // For a case without problems the text must end in "no aircraft profile", so a problem count
    // after it fails too.
    EXPECT_TRUE(items.front().ends_with(c.status_end)) << c.what << ": " << items.front();
    xplane.unload_plugin();
    EXPECT_EQ(xplane.problems(), 0) << c.what;
  }
}

// After 30 days of uptime X-Plane's float time steps by 0.25 s; a hold
// without repeats still ends 0.3 s after its last repeat, to the frame.
TEST_F(XplInProcess, TimeOutsKeepTheirPrecisionAfterAMonth) {
  HostConfig config;
  // 2,592,000 s lies between 2^21 and 2^22, where neighbouring floats are 2^(21-23) = 0.25 s
  // apart, or 15 frames.
  config.uptime = 30 * 86400.0;
  load(config);
  for (int trial = 0; trial < 8; ++trial) {
    frames(trial);  // at varying phases of X-Plane's coarse clock
    brenlow_.send(R"({"xp_command": "test/trim_up", "hold": true})");
    int frame = 0;
    // Each earlier trial left one begin line, so the count equals trial until this hold begins.
    // The limit keeps a lost datagram from looping for ever.
    while (count("begin test/trim_up") == trial) {
      frames(1);
      ASSERT_LT(++frame, 10);
    }
    int held = 0;
    // No repeat is sent, so only the time-out can end the hold; held counts the frames after the
    // one in which it began.
    while (count("end test/trim_up") == trial) {
      frames(1);
      ASSERT_LT(++held, 100);
    }
    // 0.3 s is 18 frames; X-Plane's own clock would make it 15 or 30.
    EXPECT_GE(held, 18) << trial;
    // One frame of slack, for a time-out that is noticed on the frame after it falls due.
    EXPECT_LE(held, 19) << trial;
  }
  unload();
  EXPECT_EQ(xplane_->problems(), 0) << all_lines();
}

}  // namespace
}  // namespace brenlow::xplane
