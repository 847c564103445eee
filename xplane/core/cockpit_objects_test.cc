// The cockpit objects' reader: manipulator lines, tooltips, the .acf's object
// list, the folder's walk and its bounds, the reading's thread.

#include "xplane/core/cockpit_objects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "src/testing/temp_dir.h"
#include "xplane/core/cockpit_reader.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/types.h>
#endif

namespace brenlow::xplane::cockpit {
namespace {

namespace fs = std::filesystem;
using brenlow::test::TempDir;

// Lets an expected list be written inside EXPECT_EQ: the commas of a bare brace list would split
// the macro's arguments, while the parentheses of the call protect them. The range constructor
// turns each literal into a std::string.
std::vector<std::string> v(std::initializer_list<const char*> names) {
  return std::vector<std::string>(names.begin(), names.end());
}

// Every line alone into a fresh collector: what it gives.
TEST(CockpitLines, EachKeywordAndSeparatorStyle) {
  // One input line and the single manipulator expected of it. An empty keyword means that nothing
  // may be collected; the loop then leaves the other expectations unread.
  struct Case {
    const char* line;
    const char* keyword;  // "" when the line makes no manipulator
    std::vector<std::string> commands;
    std::vector<std::string> datarefs;
    const char* tooltip;
  };
  // Each record has its own run of fields between the cursor name and the first name. For
  // ATTR_manip_command_axis, `hand` and the three numbers 0 0.1 0 are passed over, then two
  // commands are taken and the rest, "Pitch trim", is the tooltip. ATTR_manip_drag_rotate has
  // thirteen numbers after the cursor, then two dataref fields. Adjacent literals such as "OBS "
  // "1" join into one line, so a missing comma between cases would merge them unnoticed.
  const Case cases[] = {
      {"ATTR_manip_command button sim/electrical/battery_1_toggle Battery master",
       "ATTR_manip_command",
       v({"sim/electrical/battery_1_toggle"}),
       {},
       "Battery master"},
      // Tabs: split on single tabs; the tooltip keeps its spaces and slash.
      {"ATTR_manip_command\thand\tacme/lights/beacon_tgl\tBeacon light ON / OFF",
       "ATTR_manip_command",
       v({"acme/lights/beacon_tgl"}),
       {},
       "Beacon light ON / OFF"},
      // Tab indentation, a trailing tab: no tooltip.
      {"\t\tATTR_manip_command\tbutton\tacme/fuel/pump_L_hold\t",
       "ATTR_manip_command",
       v({"acme/fuel/pump_L_hold"}),
       {},
       ""},
      // Runs of spaces between fields; kept inside the tooltip.
      {"ATTR_manip_command   hand   acme/apu/master   APU  -  master",
       "ATTR_manip_command",
       v({"acme/apu/master"}),
       {},
       "APU  -  master"},
      // Two tabs are an empty command: nothing to list (the tooltip's words
      // never become a name).
      {"ATTR_manip_command\tbutton\t\tToggle cabin video", "", {}, {}, ""},
      {"ATTR_manip_command_axis hand 0 0.1 0 acme/trim/up acme/trim/dn Pitch trim",
       "ATTR_manip_command_axis",
       v({"acme/trim/up", "acme/trim/dn"}),
       {},
       "Pitch trim"},
      {"ATTR_manip_command_knob rotate_small sim/radios/obs1_up sim/radios/obs1_down OBS "
       "1",
       "ATTR_manip_command_knob",
       v({"sim/radios/obs1_up", "sim/radios/obs1_down"}),
       {},
       "OBS 1"},
      {"ATTR_manip_command_knob\trotate_medium\tacme/ap/hdg_up\tacme/ap/hdg_dn\tHDG bug",
       "ATTR_manip_command_knob",
       v({"acme/ap/hdg_up", "acme/ap/hdg_dn"}),
       {},
       "HDG bug"},
      {"ATTR_manip_command_switch_up_down up_down acme/elec/gen1_on acme/elec/gen1_off "
       "Generator 1",
       "ATTR_manip_command_switch_up_down",
       v({"acme/elec/gen1_on", "acme/elec/gen1_off"}),
       {},
       "Generator 1"},
      {"ATTR_manip_command_switch_left_right left_right acme/a/l acme/a/r Selector",
       "ATTR_manip_command_switch_left_right",
       v({"acme/a/l", "acme/a/r"}),
       {},
       "Selector"},
      {"ATTR_manip_command_knob2 rotate_small acme/ap/alt_knob ALT",
       "ATTR_manip_command_knob2",
       v({"acme/ap/alt_knob"}),
       {},
       "ALT"},
      {"ATTR_manip_command_switch_up_down2 up_down acme/elec/avionics_toggle Avionics "
       "master",
       "ATTR_manip_command_switch_up_down2",
       v({"acme/elec/avionics_toggle"}),
       {},
       "Avionics master"},
      {"ATTR_manip_command_switch_left_right2 left_right acme/wx/mode WX # mode",
       "ATTR_manip_command_switch_left_right2",
       v({"acme/wx/mode"}),
       {},
       "WX # mode"},
      {"ATTR_manip_drag_xy hand 0.1 0.1 0 1 0 1 acme/yoke/x acme/yoke/y Yoke",
       "ATTR_manip_drag_xy",
       {},
       v({"acme/yoke/x", "acme/yoke/y"}),
       "Yoke"},
      {"ATTR_manip_drag_axis hand 0 0 -0.1 0 1 acme/eng/throttle[0] Throttle 1",
       "ATTR_manip_drag_axis",
       {},
       v({"acme/eng/throttle[0]"}),
       "Throttle 1"},
      {"ATTR_manip_drag_axis_pix hand 20 1 1 0 10 acme/fms/page FMS page",
       "ATTR_manip_drag_axis_pix",
       {},
       v({"acme/fms/page"}),
       "FMS page"},
      {"ATTR_manip_push button 1 0 acme/ap/disc_btn A/P disconnect",
       "ATTR_manip_push",
       {},
       v({"acme/ap/disc_btn"}),
       "A/P disconnect"},
      {"ATTR_manip_radio button 2 acme/efis/mode EFIS mode MAP",
       "ATTR_manip_radio",
       {},
       v({"acme/efis/mode"}),
       "EFIS mode MAP"},
      {"ATTR_manip_toggle\thand\t1.000\t0.000\tacme/fuel/pump_on[0]\tFuel pump L",
       "ATTR_manip_toggle",
       {},
       v({"acme/fuel/pump_on[0]"}),
       "Fuel pump L"},
      {"ATTR_manip_delta hand 1 0 0 10 acme/x/delta Delta",
       "ATTR_manip_delta",
       {},
       v({"acme/x/delta"}),
       "Delta"},
      {"ATTR_manip_wrap rotate_small 1 5 0 360 acme/ap/hdg_bug Heading bug",
       "ATTR_manip_wrap",
       {},
       v({"acme/ap/hdg_bug"}),
       "Heading bug"},
      {"ATTR_manip_axis_knob rotate_small 0 1 0.05 0.25 acme/lt/panel_ratio[0] Panel "
       "lights",
       "ATTR_manip_axis_knob",
       {},
       v({"acme/lt/panel_ratio[0]"}),
       "Panel lights"},
      {"ATTR_manip_axis_switch_up_down up_down 0 2 1 1 acme/lt/dome Dome",
       "ATTR_manip_axis_switch_up_down",
       {},
       v({"acme/lt/dome"}),
       "Dome"},
      {"ATTR_manip_axis_switch_left_right left_right 0 2 1 1 acme/lt/flood Flood",
       "ATTR_manip_axis_switch_left_right",
       {},
       v({"acme/lt/flood"}),
       "Flood"},
      // `none` is no dataref.
      {"ATTR_manip_drag_rotate hand 0 0 0 1 0 0 0 90 0 0 1 0 0 acme/fuel/selector none "
       "Fuel "
       "selector",
       "ATTR_manip_drag_rotate",
       {},
       v({"acme/fuel/selector"}),
       "Fuel selector"},
      // Too few fields: what is there, no tooltip.
      {"ATTR_manip_command_knob rotate_small acme/k/up",
       "ATTR_manip_command_knob",
       v({"acme/k/up"}),
       {},
       ""},
      {"ATTR_manip_toggle hand 1 0", "", {}, {}, ""},
      // CR of a CRLF line the file reader left, a tooltip of a single letter,
      // the placeholder "none".
      {"ATTR_manip_command button acme/t/one t",
       "ATTR_manip_command",
       v({"acme/t/one"}),
       {},
       "t"},
      {"ATTR_manip_command button acme/t/two none",
       "ATTR_manip_command",
       v({"acme/t/two"}),
       {},
       ""},
      // Names that break the name rule are left out.
      {"ATTR_manip_command button acme/bad\"name Bad", "", {}, {}, ""},
      {"ATTR_manip_toggle hand 1 0 acme/x[07] Bad index", "", {}, {}, ""},
      // Not manipulators: prefixes of a keyword, comments, other attributes.
      {"ATTR_manip_comman button acme/x/y Short", "", {}, {}, ""},
      {"ATTR_manip_command_knob3 rotate_small acme/x/y acme/x/z Long", "", {}, {}, ""},
      {"attr_manip_command button acme/x/y Lower case", "", {}, {}, ""},
      {"# ATTR_manip_command button acme/x/y Comment", "", {}, {}, ""},
      {"ATTR_cockpit_region 0", "", {}, {}, ""},
      {"ATTR_manip_noop acme/x/y Nothing", "", {}, {}, ""},
      {"ATTR_manip_none", "", {}, {}, ""},
      {"TRIS 0 36", "", {}, {}, ""},
  };
  for (const Case& c : cases) {
    // Names the input line in a failure's message, since all cases fail at the same source lines.
    SCOPED_TRACE(c.line);
    // A fresh collector for each case: a shared one would drop duplicates and remember the
    // previous manipulator, so one case could change the next.
    ManipulatorCollector collector;
    collector.line(c.line);
    // The view compares characters; `c.keyword == ""` would compare pointers.
    if (std::string_view(c.keyword).empty()) {
      EXPECT_TRUE(collector.manipulators().empty());
      continue;
    }
    // An assertion, not an expectation, because the next line indexes element 0. When it fails it
    // leaves the whole test, so the later cases do not run.
    ASSERT_EQ(collector.manipulators().size(), 1u);
    const Manipulator& m = collector.manipulators()[0];
    EXPECT_EQ(m.keyword, c.keyword);
    EXPECT_EQ(m.commands, c.commands);
    EXPECT_EQ(m.datarefs, c.datarefs);
    EXPECT_EQ(m.tooltip, c.tooltip);
  }
}

// Feeds one collector a whole sequence, as the outcome of a line here depends on the lines before
// it: a detent record adds its dataref to the manipulator it follows, and a record equal in
// keyword, names and tooltip is kept once. The twelve lines come down to three manipulators.
TEST(CockpitLines, FollowersDuplicatesAndCounts) {
  ManipulatorCollector collector;
  for (const char* line : {
           "ATTR_manip_toggle hand 1 0 acme/lt/nav_on Nav lights",
           "ATTR_manip_wheel 1.000",  // adds nothing to the toggle
           "TRIS 0 12",
           "ATTR_manip_toggle hand 1 0 acme/lt/nav_on Nav lights",  // the same again
           "ATTR_manip_drag_axis hand 0 0 -0.1 0 1 acme/eng/throttle[0] Throttle 1",
           "ATTR_axis_detented 0 0.02 0 0 1 acme/flap/handle_lift",  // the throttle's
           "ATTR_axis_detent_range 0 0.5 0.1",
           "ATTR_manip_none",
           "ATTR_axis_detented 0 0.02 0 0 1 acme/flap/orphan",  // follows nothing
           "ATTR_manip_toggle hand 1 0 acme/lt/nav_on Nav lights (aft)",  // another
                                                                          // tooltip
           "ATTR_manip_future hand acme/x/y Unknown",
           "ATTR_manip_future2 hand acme/x/y Unknown",
       })
    collector.line(line);
  const auto& m = collector.manipulators();
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].datarefs, v({"acme/lt/nav_on"}));
  // The detent's dataref comes after the throttle's own. `acme/flap/orphan` must not show up here:
  // ATTR_manip_none stands between it and the throttle and ends the throttle's claim to further
  // records.
  EXPECT_EQ(m[1].datarefs, v({"acme/eng/throttle[0]", "acme/flap/handle_lift"}));
  EXPECT_EQ(m[2].tooltip, "Nav lights (aft)");
  // Only the two `future` keywords count as unknown. The wheel, detent and ATTR_manip_none lines
  // add no manipulator either, but they are known and must not raise the count.
  EXPECT_EQ(collector.unknown_keywords(), 2u);

  // With room for two, `a/one` and `a/two` fill the collector. The second `a/one` is a duplicate
  // and needs no room; `a/three` is new, so it is left out and full() reports it.
  ManipulatorCollector bounded(2);
  for (const char* line :
       {"ATTR_manip_command button a/one One", "ATTR_manip_command button a/two Two",
        "ATTR_manip_command button a/one One", "ATTR_manip_command button a/three Three"})
    bounded.line(line);
  EXPECT_EQ(bounded.manipulators().size(), 2u);
  EXPECT_TRUE(bounded.full());
}

// Covers the choice of encoding, the replaced characters and the cut at MAX_TOOLTIP_BYTES, calling
// tooltip_text directly without a manipulator line around it.
TEST(CockpitLines, TooltipsAsThePilotReadsThem) {
  struct Case {
    std::string raw;
    std::string shown;
  };
  const std::string long_ascii(100, 'x');
  // 39 two-byte letters (78 bytes), then a three-byte sign that would end at 81.
  std::string umlauts;
  // 39 letters of 2 bytes make 78. The euro sign appended in the case below takes 3 more, 81 in
  // all, one over the limit of 80; the sign has to go whole, leaving 78 bytes and not 80.
  for (int i = 0; i < 39; ++i) umlauts += "\xC3\xA4";
  // A lone 0xFC or 0x80 is not valid UTF-8, so those texts are read as Windows-1252, where they
  // are "ü" and "€". "Zündung" already in UTF-8 must come through unchanged and not be converted a
  // second time.
  const Case cases[] = {
      {"Battery master", "Battery master"},
      {"Zündung", "Zündung"},  // UTF-8 as it stands
      {"Z\xFC"
       "ndung",
       "Zündung"},  // Windows-1252
      {"Bar\x80ometer \x93QNH\x94", "Bar€ometer “QNH”"},
      {"A\tB", "A B"},                        // a tab inside
      {"HDG \xE2\x80\x94 bug", "HDG - bug"},  // never the list's separator
      {long_ascii, std::string(80, 'x')},
      {umlauts + "\xE2\x82\xAC", umlauts},  // cut before the sign, not inside it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(tooltip_text(c.raw), c.shown);
  }
}

TEST(CockpitFile, HeaderAndAcfLines) {
  // Feeds lines until the check decides, as a reader of a file would, and returns that verdict.
  // Lines after the decision are not passed on: for {"A", "700", "OBJ"} the second line settles it
  // and "OBJ" is never looked at. If the lines run out first, the result stays kMore.
  const auto verdict = [](std::initializer_list<std::string_view> lines) {
    // The check counts the lines it has seen, so each file needs its own.
    HeaderCheck check;
    HeaderCheck::Verdict last = HeaderCheck::Verdict::kMore;
    for (const auto line : lines) {
      last = check.line(line);
      if (last != HeaderCheck::Verdict::kMore) break;
    }
    return last;
  };
  using V = HeaderCheck::Verdict;
  EXPECT_EQ(verdict({"A", "800", "OBJ"}), V::kObj8);
  // The byte-order mark is allowed before the first letter, and text may follow the 800.
  EXPECT_EQ(verdict({"\xEF\xBB\xBFI", "800 made by hand", "OBJ"}), V::kObj8);
  EXPECT_EQ(verdict({"# Wavefront"}), V::kNot);
  EXPECT_EQ(verdict({"A", "700", "OBJ"}), V::kNot);
  EXPECT_EQ(verdict({"I", "800", "ACF"}), V::kNot);

  // One .acf line and the object it names; a negative number marks a line that must give none.
  struct Case {
    const char* line;
    long number;  // -1: no object
    const char* path;
  };
  // The path is the rest of the line, so "panels/glass cockpit.obj" keeps its inner space and
  // loses only the blanks at its end. The property name has to match in full (`_stlx` does not),
  // the index has to be a number, and an empty path is no object.
  const Case cases[] = {
      {"P _obja/0/_v10_att_file_stl ../Acme_cockpit.obj", 0, "../Acme_cockpit.obj"},
      {"P _obja/12/_v10_att_file_stl panels/glass cockpit.obj  ", 12,
       "panels/glass cockpit.obj"},
      {"P _obja/3/_v10_att_file_stl\tfoo.obj", 3, "foo.obj"},
      {"P _obja/3/_v10_att_file_stl ", -1, ""},
      {"P _obja/count 4", -1, ""},
      {"P _obja/x/_v10_att_file_stl foo.obj", -1, ""},
      {"P _obja/3/_v10_att_file_stlx foo.obj", -1, ""},
      {"PROPERTIES_BEGIN", -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto object = acf_object_of_line(c.line);
    if (c.number < 0) {
      EXPECT_FALSE(object);
      continue;
    }
    // Guards the dereferences below: reading an empty optional is undefined behaviour.
    ASSERT_TRUE(object);
    EXPECT_EQ(object->number, c.number);
    EXPECT_EQ(object->path, c.path);
  }
}

// An aircraft folder of made-up files, `folder` in the test's own.
struct Aircraft : TempDir {
  // The aircraft sits one level below the temporary directory, so a test can place files outside
  // the aircraft's folder and still inside its own directory. `path` belongs to the base class,
  // which is constructed before `folder`.
  Aircraft() : folder(path / "Acme") {
    fs::create_directories(folder / "objects" / "Panels");
  }
  // Writes or replaces one file, creating its parent folders first. Binary mode keeps "\r\n" and
  // "\r" exactly as given on every platform, and the temporary stream closes at the end of the
  // statement, so the file is complete when the function returns.
  void file(const fs::path& name, const std::string& text) const {
    fs::create_directories((folder / name).parent_path());
    std::ofstream(folder / name, std::ios::binary) << text;
  }
  // Writes the .acf anew with one property per object, numbered by position. An empty list leaves
  // no object property at all, which makes the reader walk the folder instead.
  void acf(const std::vector<std::string>& objects) const {
    // CRLF line ends, so a reader that kept the CR would look for file names ending in it.
    std::string text = "I\r\n1200 Version\r\nACF\r\nPROPERTIES_BEGIN\r\n";
    for (std::size_t i = 0; i < objects.size(); ++i)
      text +=
          "P _obja/" + std::to_string(i) + "/_v10_att_file_stl " + objects[i] + "\r\n";
    text += "PROPERTIES_END\r\n";
    file("Acme.acf", text);
  }
  // Reads on the calling thread with a stop flag that is never set, so only the end of the work or
  // one of `limits` ends the reading.
  CockpitRead read(const CockpitLimits& limits = {}) const {
    std::atomic<bool> stop{false};
    return read_cockpit(folder / "Acme.acf", stop, limits);
  }
  fs::path folder;
};

// A minimal OBJ8 file with one button. `name` is both the end of the command and the tooltip, so
// object("glass") gives `acme/glass` with the tooltip "glass" and a result shows which files were
// read. `eol` lets a test use LF, CRLF or a lone CR.
std::string object(const std::string& name, const std::string& eol = "\n") {
  return "A" + eol + "800" + eol + "OBJ" + eol + "TRIS 0 3" + eol +
         "ATTR_manip_command button acme/" + name + " " + name + eol;
}

// Sorted, so that a comparison does not depend on the order in which the files were read; the
// order of a folder's entries is unspecified.
std::vector<std::string> tooltips(const CockpitRead& read) {
  std::vector<std::string> out;
  for (const auto& m : read.manipulators) out.push_back(m.tooltip);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(CockpitFolder, TheAcfsObjectPaths) {
  Aircraft a;
  a.file("objects/Panels/Glass Panel.obj", object("glass"));
  a.file("Acme_cockpit.obj", object("pit", "\r\n"));
  a.file("objects/lights.obj", object("lights", "\r"));
  struct Case {
    const char* path;
    ObjectPath::Found found;
    const char* file;  // below the folder
  };
  using F = ObjectPath::Found;
  // Climbing is judged by where the path ends up: "../Acme_cockpit.obj" leaves objects/ but stays
  // in the aircraft's folder, while "../../Other/..." leaves that too. The drive-letter path has
  // to count as outside on every platform, also where "C:" could be an ordinary name. Backslashes
  // separate folders like slashes.
  const Case cases[] = {
      {"../Acme_cockpit.obj", F::kFile, "Acme_cockpit.obj"},
      {"panels/glass panel.OBJ", F::kFile, "objects/Panels/Glass Panel.obj"},
      {"Panels\\Glass Panel.obj", F::kFile, "objects/Panels/Glass Panel.obj"},
      {"./lights.obj", F::kFile, "objects/lights.obj"},
      {"Panels/../lights.obj", F::kFile, "objects/lights.obj"},
      {"missing.obj", F::kMissing, ""},
      {"../../Other/Other_cockpit.obj", F::kOutside, ""},
      {"/etc/passwd", F::kOutside, ""},
      {"C:/Windows/win.ini", F::kOutside, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const ObjectPath where = resolve_object_path(a.folder, c.path);
    EXPECT_EQ(where.found, c.found);
    // The file itself (a file system that ignores case finds it as written).
    if (c.found == F::kFile) {
      EXPECT_TRUE(fs::equivalent(where.path, a.folder / c.file)) << where.path;
    }
  }
}

TEST(CockpitFolder, ListedObjectsTheCockpitBesideAndStrays) {
  Aircraft a;
  a.file("objects/Panels/Glass Panel.obj", object("glass"));
  a.file("Acme_cockpit.obj", object("pit", "\r\n"));
  // Not in the .acf's list below; it is read because its name fits `<acf>_cockpit*.obj` beside the
  // .acf.
  a.file("Acme_cockpit_INN.obj", object("inn"));
  a.file("objects/Glass Panel - Copy.obj", object("stray"));  // not listed
  a.file("objects/notes.obj", "# Wavefront OBJ\nv 0 0 0\n");
  // Acme_cockpit.obj is listed twice and also found beside the .acf, yet it may be read only once.
  // "panels/glass panel.obj" differs in case from the file on disk.
  a.acf({"../Acme_cockpit.obj", "panels/glass panel.obj", "gone.obj",
         "../../../outside.obj", "notes.obj", "../Acme_cockpit.obj"});
  const CockpitRead read = a.read();
  EXPECT_EQ(tooltips(read), v({"glass", "inn", "pit"}));
  // glass, pit and inn. notes.obj was opened but failed the header check, so it does not count as
  // an object.
  EXPECT_EQ(read.objects, 3u);
  // The whole list is compared, so the order of the lines is fixed too: the skipped kinds first,
  // the summary last.
  EXPECT_EQ(read.log_lines,
            v({"cockpit: 1 object is missing, not read (\"objects/gone.obj\")",
               "cockpit: 1 object path leads outside the aircraft's folder, not read "
               "(\"../../../outside.obj\")",
               "cockpit: 1 file is no OBJ8 object, not read (\"objects/notes.obj\")",
               "cockpit: 3 objects, 3 switches, 3 commands, 0 datarefs"}));

  // Nothing listed: every object of the folder but the liveries'.
  a.acf({});
  // Would add "livery" to the result below if the walk entered liveries/.
  a.file("liveries/Red/objects/livery.obj", object("livery"));
  // The unlisted copy, "stray", now appears, because the walk takes every object it finds;
  // notes.obj is still refused for its header.
  EXPECT_EQ(tooltips(a.read()), v({"glass", "inn", "pit", "stray"}));

  // No folder at all.
  std::atomic<bool> stop{false};
  const CockpitRead none = read_cockpit(a.folder / "gone" / "Gone.acf", stop);
  EXPECT_TRUE(none.manipulators.empty());
  ASSERT_EQ(none.log_lines.size(), 1u);
  // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
  // rest of the message open.
  EXPECT_EQ(none.log_lines[0].rfind("cockpit: not read: the aircraft's folder", 0), 0u);
}

TEST(CockpitFolder, EveryBoundIsOneLine) {
  Aircraft a;
  std::string many = "A\n800\nOBJ\n";
  // The tooltip is the same in all 30 lines; the differing commands keep them from being merged as
  // duplicates.
  for (int i = 0; i < 30; ++i)
    many += "ATTR_manip_command button acme/n" + std::to_string(i) + " N\n";
  a.file("objects/many.obj", many);
  // The middle line is over 3,000 bytes long. substr(10) cuts the header "A\n800\nOBJ\n" (2 + 4 +
  // 4 bytes) off the second object, so its button simply continues this file and shows that
  // reading goes on after the skipped line.
  a.file("objects/long.obj", "A\n800\nOBJ\nATTR_manip_command button acme/long " +
                                 std::string(3000, 'x') + "\n" +
                                 object("after").substr(10));
  // long.obj comes first, so its button "after" is expected at index 0 below.
  a.acf({"long.obj", "many.obj"});

  CockpitLimits limits;
  limits.line_bytes = 1000;
  // One button from long.obj and 19 from many.obj reach the bound; the other 11 are left out.
  limits.manipulators = 20;
  CockpitRead read = a.read(limits);
  EXPECT_EQ(read.manipulators.size(), 20u);
  EXPECT_EQ(read.manipulators[0].tooltip, "after");  // the long line alone skipped
  // The limit is shown in whole KiB, and 1000 / 1024 rounds down to 0.
  EXPECT_EQ(read.log_lines,
            v({"cockpit: 1 lines over 0 KiB skipped",
               "cockpit: more than 20 switches: the rest left out",
               "cockpit: 2 objects, 20 switches, 20 commands, 0 datarefs"}));

  // Back to the defaults, so that each part tests one bound alone.
  limits = {};
  limits.bytes = 3500;  // the .acf, the first object, the second's start
  read = a.read(limits);
  // The .acf takes 132 bytes and long.obj 3,099, which leaves 269 for many.obj: its 10-byte header
  // and seven whole lines of 36 bytes. With the two buttons of long.obj, whose long line fits the
  // default line limit, that makes 9.
  EXPECT_LT(read.manipulators.size(), 10u);
  ASSERT_EQ(read.log_lines.size(), 2u);
  EXPECT_EQ(read.log_lines[0],
            "cockpit: 0 MiB read: the rest of the aircraft's objects not read");

  limits = {};
  // Counts only in the walk of the folder, hence the empty object list written next.
  limits.folder_entries = 2;
  a.acf({});
  read = a.read(limits);
  // Only the first line is checked: which two entries are seen, and so the summary, depends on the
  // file system's order.
  EXPECT_EQ(
      read.log_lines[0],
      "cockpit: the aircraft's folder holds more than 2 entries: the rest not looked at");
}

#ifndef _WIN32
TEST(CockpitFolder, LinksFifosAndFoldersNamedObj) {
  Aircraft a;
  a.file("objects/real.obj", object("real"));
  // Beside the aircraft's folder, not in it; out.obj below links here.
  std::ofstream(a.path / "outside.obj") << object("outside");
  const fs::path objects = a.folder / "objects";
  fs::create_symlink(a.path / "outside.obj", objects / "out.obj");
  // A second name for real.obj inside the folder: the file may still be read only once.
  fs::create_symlink(objects / "real.obj", objects / "again.obj");
  // Links back to the aircraft's own folder, so following folder links in a walk would never reach
  // an end. The listed path through it twice still leads to real.obj.
  fs::create_directory_symlink(a.folder, objects / "loop");
  fs::create_symlink(objects / "self.obj", objects / "self.obj");  // a loop of one
  fs::create_directories(objects / "folder.obj");
  // Opening a FIFO for reading waits until someone opens it for writing, and nobody does here: a
  // reader that opened it would hang the test.
  ASSERT_EQ(mkfifo((objects / "fifo.obj").c_str(), 0600), 0);
  a.acf({"out.obj", "again.obj", "real.obj", "loop/objects/loop/objects/real.obj",
         "self.obj", "fifo.obj", "folder.obj"});
  CockpitRead read = a.read();
  EXPECT_EQ(tooltips(read), v({"real"}));
  // self.obj can never be resolved and so counts as missing. again.obj and the path through `loop`
  // get no line, being only other names of real.obj.
  EXPECT_EQ(read.log_lines,
            v({"cockpit: 1 object is missing, not read (\"objects/self.obj\")",
               "cockpit: 1 object path leads outside the aircraft's folder, not read "
               "(\"objects/out.obj\")",
               "cockpit: 2 entries named .obj are no files, not read (the first: "
               "\"objects/fifo.obj\")",
               "cockpit: 1 object, 1 switch, 1 command, 0 datarefs"}));

  // The same found by the walk of the folder, which follows no folder link.
  a.acf({});
  read = a.read();
  EXPECT_EQ(tooltips(read), v({"real"}));
}
#endif

TEST(CockpitReaderThread, GivesTheResultOnceAndStopsAtOnce) {
  Aircraft a;
  a.file("Acme_cockpit.obj", object("pit"));
  a.acf({});
  // Declared after the aircraft, so it is destroyed first: its destructor joins the thread while
  // the files are still there.
  CockpitReader reader;
  reader.start(a.folder / "Acme.acf");
  std::optional<CockpitRead> read;
  // take() never waits, so the test polls it each millisecond; the ten-second deadline turns a
  // reading that never finishes into a failure instead of a hang.
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       !read && std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(std::chrono::milliseconds(1)))
    read = reader.take();
  ASSERT_TRUE(read);
  EXPECT_EQ(tooltips(*read), v({"pit"}));
  // The first take() cleared the done flag and the result, and joined the thread, which is why
  // reading() is false as well.
  EXPECT_FALSE(reader.take());
  EXPECT_FALSE(reader.reading());

  // A large object: stop() ends it long before its end and drops it.
  std::string big = "A\n800\nOBJ\n";
  while (big.size() < (std::size_t{48} << 20)) big += "VT 0 0 0 0 0 0 0 0\n";
  // At least 48 MiB, under the default 64 MiB per aircraft, so the byte bound does not end this
  // reading by itself.
  a.file("Acme_cockpit.obj", big);
  reader.start(a.folder / "Acme.acf");
  reader.stop();
  // Holds even if the thread had finished before stop(): stop() joins it, then clears the done
  // flag and the result.
  EXPECT_FALSE(reader.take());
  reader.start(a.folder / "Acme.acf");  // and once more, left to the destructor
}

}  // namespace
}  // namespace brenlow::xplane::cockpit
