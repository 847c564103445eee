// The catalogue: the two list files' lines, the files read in pieces, and
// the build over frames from X-Plane 12's dataref list or from DataRefs.txt,
// with its bounds and what bad files leave.

#include "xplane/core/catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "protocol/protocol.h"
#include "testing/temp_dir.h"
#include "xplane/core/counting_new.h"
#include "xplane/core/fake_sim.h"

namespace brenlow::xplane {
namespace {

using brenlow::test::TempDir;

TEST(CatalogueFiles, CommandsTxtLines) {
  const std::string longest(200, 'c');
  struct Case {
    std::string line;
    std::optional<std::string> name;
    std::string words = "";
  };
  const Case cases[] = {
      {"sim/lights/beacon_lights_toggle    Beacon lights toggle.  ",
       "sim/lights/beacon_lights_toggle", "Beacon lights toggle."},
      {"sim/none/none\tDo nothing.", "sim/none/none", "Do nothing."},
      {"laminar/B738/push_button/x", "laminar/B738/push_button/x"},  // no description
      {"sim/a.b-c+d_e/9 x", "sim/a.b-c+d_e/9", "x"},
      {longest + " two hundred bytes", longest, "two hundred bytes"},
      {longest + "c too long", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {" sim/indented first word is empty", std::nullopt},
      {"sim/caf\xc3\xa9 not a name", std::nullopt},
      {std::string("sim/a\0b x", 9), std::nullopt},
      {"sim/a[0] an index is no command's", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto name = command_of_line(c.line);
    EXPECT_EQ(name ? std::optional<std::string>(*name) : std::nullopt, c.name) << c.line;
    if (name) {
      EXPECT_EQ(command_words_of_line(c.line), c.words) << c.line;
    }
  }
}

TEST(CatalogueFiles, DataRefsTxtLines) {
  struct Case {
    const char* line;
    int types;  // 0: no dataref
    int elements = 0;
    bool writable = false;
    const char* words = "";
  };
  const Case cases[] = {
      {"sim/time/paused\tint\tn\tboolean\tIs the sim paused?", Sim::kTypeInt, 0, false,
       "Is the sim paused? (boolean)"},
      {"sim/a/f\tfloat\ty\tratio\t", Sim::kTypeFloat, 0, true, "ratio"},
      {"sim/a/d\tdouble\ty", Sim::kTypeDouble, 0, true},  // unit, description absent
      {"sim/a/i8\tint[8]\ty\tenum\tEight.\tTabs\tin it ", Sim::kTypeIntArray, 8, true,
       "Eight. Tabs in it (enum)"},
      {"sim/a/f16\tfloat[16]\tn\trpm", Sim::kTypeFloatArray, 16, false, "rpm"},
      {"sim/a/f\tfloat[]\tn\t???\tUnknown unit.", Sim::kTypeFloatArray, 0, false,
       "Unknown unit."},
      {"sim/a/b40\tbyte[40]\tn\tstring", Sim::kTypeData, 40, false, "string"},
      {"sim/a/b\tbyte[]\ty", Sim::kTypeData, 0, true},
      {"2 1200 Sat Jun 13 12:00:00 2026", 0},  // the header
      {"sim/a/x\tint", 0},
      {"sim/a/x\tint\tmaybe\tunit", 0},
      {"sim/a/x\tstring\ty", 0},
      {"sim/a/x\tint[0]\ty", 0},
      {"sim/a/x\tint[4097]\ty", 0},
      {"sim/a/x\tint[8\ty", 0},
      {"sim/a x\tint\ty", 0},
      {"sim/a/x int y", 0},  // spaces are no tabs
      {"", 0},
  };
  for (const Case& c : cases) {
    const auto d = dataref_of_line(c.line);
    if (c.types == 0) {
      EXPECT_FALSE(d) << c.line;
      continue;
    }
    ASSERT_TRUE(d) << c.line;
    EXPECT_EQ(d->name, std::string_view(c.line).substr(0, d->name.size())) << c.line;
    EXPECT_EQ(d->types, c.types) << c.line;
    EXPECT_EQ(d->elements, c.elements) << c.line;
    EXPECT_EQ(d->writable, c.writable) << c.line;
    EXPECT_EQ(dataref_words(*d), c.words) << c.line;
  }
}

// Words as a list shows them: never the list's separator, no control
// character, valid UTF-8, at most 120 bytes cut between characters.
TEST(CatalogueFiles, WordsAreCleanAndShort) {
  const std::string dash = "\xE2\x80\x94";  // an em dash
  struct Case {
    std::string text;
    std::string words;
  };
  const Case cases[] = {
      {"Avionics power switch", "Avionics power switch"},
      {"  Heading bug \xE2\x80\x94 up  ", "Heading bug - up"},
      {"A" + dash + "B", "A" + dash + "B"},  // a dash without spaces is no separator
      {"Line\tone\r\ntwo\x7F", "Line one two"},
      {"caf\xC3\xA9 \xC3 \xFF\xED\xA0\x80!",
       "caf\xC3\xA9 ? ???"
       "?!"},
      {std::string(119, 'x') + "\xC3\xA9", std::string(119, 'x')},
      {std::string(130, 'y'), std::string(120, 'y')},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(clean_words(c.text), c.words) << c.text;
}

// Lines ending in LF or CR LF, the last without an end, a 1 MiB line between
// them: the same lines whatever the pieces read.
TEST(CatalogueFiles, LinesOfAnyLengthInPiecesOfAnySize) {
  TempDir dir;
  // Two lines are over the 4,096-byte limit, the 1 MiB one and the 5,000-byte one, and both stand
  // between short lines, so the reader has to find its place again after each.
  const std::string text = "first\r\n\nsecond\n" + std::string(1 << 20, 'x') +
                           "\nthird\r\n" + std::string(5000, 'y') + "\r\nlast";
  const std::string path = dir.write("list.txt", text);
  const std::vector<std::string> expected = {"first", "", "second", "third", "last"};
  // With 7 bytes a piece, "first" and its CR LF fill the first piece, the second is the empty line
  // and "secon", and the third begins with "d": a line has to be joined across reads. The 1 MiB
  // line then spans many pieces, while 65,536 bytes bring several short lines at once.
  for (const std::size_t piece :
       {std::size_t{7}, std::size_t{4096}, std::size_t{65536}}) {
    LineFile file;
    std::string why;
    ASSERT_EQ(file.open(path, &why), LineFile::Opened::kOk);
    std::vector<std::string> lines;
    // Whole lines are drained before the next read, because a read ends the life of the views;
    // emplace_back copies each one in time. The last line has no end, so it comes out once the end
    // of the file is known.
    while (!file.at_end()) {
      while (const auto line = file.line()) lines.emplace_back(*line);
      file.read(piece);
    }
    EXPECT_EQ(lines, expected) << piece;
    EXPECT_EQ(file.long_lines(), 2) << piece;
    EXPECT_FALSE(file.failed() || file.cut_short()) << piece;
  }
}

class CatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_.folder = dir_.path / "X-Plane";
    std::filesystem::create_directories(plugins());
  }
  // As the catalogue makes it (backslashes between the parts on Windows).
  std::filesystem::path plugins() const { return sim_.folder / "Resources" / "plugins"; }
  void write(const char* name, const std::string& text) const {
    std::ofstream(plugins() / name, std::ios::binary) << text;
  }
  /// Asks for the catalogue and steps it until built, a while after the
  /// last build; returns the frames.
  int build() {
    sim_.clock += CATALOGUE_REBUILD_SECONDS;
    catalogue_.want();
    int frames = 0;
    if (!catalogue_.building()) {
      catalogue_.step();  // one that follows the sim starts in its first frame
      ++frames;
    }
    while (catalogue_.building() && frames < 100000) {
      catalogue_.step();
      ++frames;
    }
    EXPECT_NE(catalogue_.view(), nullptr);
    return frames;
  }
  std::vector<std::string> commands() const {
    std::vector<std::string> names;
    for (const auto& c : catalogue_.view()->commands) names.push_back(c.name);
    return names;
  }
  std::vector<std::string> datarefs() const {
    std::vector<std::string> names;
    for (const auto& d : catalogue_.view()->datarefs) names.push_back(d.name);
    return names;
  }
  /// Every group of `kind` in order, with its names.
  std::vector<std::pair<std::string, std::vector<std::string>>> grouped(
      NameKind kind) const {
    std::vector<std::pair<std::string, std::vector<std::string>>> all;
    std::vector<std::string_view> names;
    for (const std::string& group : catalogue_.groups(kind)) {
      catalogue_.names_of(kind, group, names, 1000);
      all.emplace_back(group, std::vector<std::string>(names.begin(), names.end()));
    }
    return all;
  }
  std::vector<std::string> catalogue_logs() const {
    std::vector<std::string> lines;
    for (const auto& l : sim_.logs) {
      if (l.starts_with("catalogue: ")) lines.push_back(l);
    }
    return lines;
  }

  TempDir dir_;
  // Declared before log_ and catalogue_, which take references to it when they are constructed;
  // members are built in this order and destroyed in reverse.
  FakeSim sim_;
  detail::BoundedLog log_{sim_};
  Catalogue catalogue_{sim_, log_};
};

// Commands from Commands.txt and the mapping's (those X-Plane has);
// numeric datarefs of DataRefs.txt, arrays as their first 8 elements; each
// name once, sorted by bytes; the groups.
TEST_F(CatalogueTest, ListsWhatTheFilesNameSortedAndGrouped) {
  // beacon_lights_on comes twice here and once more from the simulator's commands below, yet is
  // expected once. One line ends in CR LF pairs with others in LF, and one name has no slash, for
  // the top-level group.
  write("Commands.txt",
        "sim/lights/taxi_lights_on  Taxi lights on.\r\n"
        "sim/lights/beacon_lights_on\tBeacon on.\r\n"
        "sim/view/chase\n"
        "sim/lights/beacon_lights_on again\n"
        "top_level_command\n");
  write("DataRefs.txt",
        "2 1200 Sat Jun 13 12:00:00 2026\n"
        "sim/time/paused\tint\tn\tboolean\tPaused?\n"
        "sim/cockpit2/electrical/battery_on\tint[3]\ty\tboolean\tBatteries.\n"
        "sim/cockpit2/engine/indicators/engine_speed_rpm\tfloat[16]\tn\trpm\tRPM.\n"
        "sim/aircraft/view/acf_ICAO\tbyte[40]\tn\tstring\tICAO.\n"
        "sim/flightmodel/position/latitude\tdouble\tn\tdegrees\tWhere.\n");
  Mapping mapping = builtin_mapping();
  sim_.add_command("sim/lights/beacon_lights_on");
  sim_.add_command("sim/starters/engage_starter_1");
  // Hands over the mapping before the build, which takes the mapping's commands from it.
  catalogue_.aircraft_loaded(mapping);
  build();
  // Of the built-in mapping's commands only those the simulator has.
  EXPECT_EQ(commands(),
            (std::vector<std::string>{
                "sim/lights/beacon_lights_on", "sim/lights/taxi_lights_on",
                "sim/starters/engage_starter_1", "sim/view/chase", "top_level_command"}));
  std::vector<std::string> rpm;
  for (int i = 0; i < 8; ++i)
    rpm.push_back("sim/cockpit2/engine/indicators/engine_speed_rpm[" + std::to_string(i) +
                  "]");
  std::vector<std::string> expected = {"sim/cockpit2/electrical/battery_on[0]",
                                       "sim/cockpit2/electrical/battery_on[1]",
                                       "sim/cockpit2/electrical/battery_on[2]"};
  expected.insert(expected.end(), rpm.begin(), rpm.end());
  expected.insert(expected.end(),
                  {"sim/flightmodel/position/latitude", "sim/time/paused"});
  EXPECT_EQ(datarefs(), expected);
  // Entry 1 of the sorted list is battery_on[1]: path() drops the "[1]", and index holds the 1.
  const CatalogueDataref& battery = catalogue_.view()->datarefs[1];
  EXPECT_EQ(battery.path(), "sim/cockpit2/electrical/battery_on");
  EXPECT_EQ(battery.index, 1);
  EXPECT_TRUE(battery.writable);
  EXPECT_EQ(catalogue_.view()->datarefs.back().index, -1);

  // A group is the path before the last part, cut to two parts for commands.
  const auto command_groups = catalogue_.groups(NameKind::kCommands);
  EXPECT_EQ(std::vector<std::string>(command_groups.begin(), command_groups.end()),
            (std::vector<std::string>{"(top level)", "sim/lights", "sim/starters",
                                      "sim/view"}));
  // Dataref groups go one part deeper, to three: engine_speed_rpm[0] lies under
  // sim/cockpit2/engine/indicators and is grouped as sim/cockpit2/engine. sim/time/paused has just
  // two parts before its name ends, so its group is sim/time.
  const auto dataref_groups = catalogue_.groups(NameKind::kDatarefs);
  EXPECT_EQ(std::vector<std::string>(dataref_groups.begin(), dataref_groups.end()),
            (std::vector<std::string>{"sim/cockpit2/electrical", "sim/cockpit2/engine",
                                      "sim/flightmodel/position", "sim/time"}));
  std::vector<std::string_view> names;
  // The result counts the whole group, 2, even though the limit of 1 lets a single name into the
  // vector; a caller can tell from this that names were left out.
  EXPECT_EQ(catalogue_.names_of(NameKind::kCommands, "sim/lights", names, 1), 2u);
  EXPECT_EQ(names, std::vector<std::string_view>{"sim/lights/beacon_lights_on"});
  EXPECT_EQ(catalogue_.names_of(NameKind::kCommands, "(top level)", names, 9), 1u);
  // No command sits directly under sim, and the deeper ones do not count for it.
  EXPECT_EQ(catalogue_.names_of(NameKind::kCommands, "sim", names, 9), 0u);
  // 13 entries: 3 for battery_on, 8 for engine_speed_rpm and 2 scalars. The byte dataref adds
  // none.
  EXPECT_EQ(catalogue_logs(),
            std::vector<std::string>{
                "catalogue: 5 commands, 13 dataref entries (DataRefs.txt)"});
}

// A name's group holds it alone: a shorter group is not its parent's.
TEST_F(CatalogueTest, GroupsAreThoseOfTheirOwnNames) {
  // Sorted by bytes, "-" comes before "/", so the order is sim/a, sim/a-b/y, sim/a/x,
  // sim/a/x/deeper, sim/b. The two names of group sim are therefore not neighbours, and a lookup
  // that took one unbroken run would miss sim/b.
  write("Commands.txt", "sim/a\nsim/a/x\nsim/b\nsim/a-b/y\nsim/a/x/deeper\n");
  build();
  std::vector<std::string_view> names;
  EXPECT_EQ(catalogue_.names_of(NameKind::kCommands, "sim", names, 9), 2u);
  EXPECT_EQ(names, (std::vector<std::string_view>{"sim/a", "sim/b"}));
  EXPECT_EQ(catalogue_.names_of(NameKind::kCommands, "sim/a", names, 9), 2u);
  EXPECT_EQ(names, (std::vector<std::string_view>{"sim/a/x", "sim/a/x/deeper"}));
  EXPECT_EQ(catalogue_.names_of(NameKind::kCommands, "sim/a-b", names, 9), 1u);
}

// 5,000 short commands take five frames by the names they take; 640 KiB of
// lines without a name take ten by the bytes they read.
TEST_F(CatalogueTest, EachFrameTakesAtMost1000NamesAndReads64KiB) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "c/" + std::to_string(i) + "\n";
  write("Commands.txt", text);
  write("DataRefs.txt", std::string(640 << 10, '\n'));
  const int frames = build();
  // Commands.txt, the mapping's commands, DataRefs.txt, the sort.
  EXPECT_GE(frames, 6 + 1 + 10 + 1);
  EXPECT_LE(frames, 6 + 1 + 11 + 2);
  EXPECT_EQ(commands().size(), 5000u);
}

// X-Plane 12's list: only numeric datarefs, arrays by their own size (at
// most 8 elements), no frame looking at more than 1,000. A later build takes
// only the datarefs listed since.
TEST_F(CatalogueTest, ListsXPlane12sDatarefsAndLaterOnlyTheNewOnes) {
  sim_.dataref_list = true;
  write("DataRefs.txt", "2 1200\nnot/read\tint\ty\n");  // not read: X-Plane lists
  for (int i = 0; i < 2500; ++i)
    sim_.add_typed_dataref("acme/f" + std::to_string(i), FakeSim::kTypeFloat);
  // The list says int array of 16, so 8 elements are expected; the float array of 3 gives 3. The
  // dataref with two scalar types counts once, and the one with a space in its name is asked about
  // but not listed.
  sim_.add_typed_dataref("acme/ints", FakeSim::kTypeIntArray, 16);
  sim_.add_typed_dataref("acme/three", FakeSim::kTypeFloatArray, 3);
  sim_.add_typed_dataref("acme/bytes", FakeSim::kTypeData, 40);
  sim_.add_typed_dataref("acme/both", FakeSim::kTypeFloat | FakeSim::kTypeDouble);
  sim_.add_typed_dataref("acme/bad name", FakeSim::kTypeInt);
  sim_.set_read_only("acme/both");
  catalogue_.want();
  long most_in_a_frame = 0;
  // Steps by hand, not through build(), to measure what each frame asked.
  while (catalogue_.building()) {
    const long before = sim_.infos_asked;
    catalogue_.step();
    most_in_a_frame = std::max(most_in_a_frame, sim_.infos_asked - before);
  }
  EXPECT_LE(most_in_a_frame, 1000);
  // The 2,500 floats and the five others, asked about once apiece.
  EXPECT_EQ(sim_.infos_asked, 2505);
  const auto names = datarefs();
  EXPECT_EQ(names.size(), 2500u + 8 + 3 + 1);
  // binary_search needs sorted names, which the view promises.
  for (const char* listed :
       {"acme/ints[0]", "acme/ints[7]", "acme/three[2]", "acme/both"})
    EXPECT_TRUE(std::binary_search(names.begin(), names.end(), listed)) << listed;
  for (const char* left_out : {"acme/ints[8]", "acme/three[3]", "acme/bytes", "not/read"})
    EXPECT_FALSE(std::binary_search(names.begin(), names.end(), left_out)) << left_out;
  const auto both =
      std::find_if(catalogue_.view()->datarefs.begin(), catalogue_.view()->datarefs.end(),
                   [](auto& d) { return d.name == "acme/both"; });
  EXPECT_FALSE(both->writable);
  EXPECT_EQ(catalogue_logs().back(),
            "catalogue: 0 commands, 2512 dataref entries (X-Plane's dataref list)");

  // Built for this aircraft: asked again, it stays.
  const auto generation = catalogue_.generation();
  catalogue_.want();
  EXPECT_FALSE(catalogue_.building());
  EXPECT_EQ(catalogue_.generation(), generation);
  // Datarefs registered since, and X-Plane says so.
  sim_.add_typed_dataref("late/one", FakeSim::kTypeInt);
  sim_.add_typed_dataref("late/two", FakeSim::kTypeIntArray, 2);
  catalogue_.datarefs_added();
  build();
  // Two more than the 2,505 before: the datarefs already known are not asked about again.
  EXPECT_EQ(sim_.infos_asked, 2507);
  // late/one adds one entry and late/two adds two.
  EXPECT_EQ(datarefs().size(), 2512u + 3);
  // The number changes with the rebuild, which is how a holder of the old view learns that it is
  // gone.
  EXPECT_NE(catalogue_.generation(), generation);
  // Another aircraft: built again from what was read, nothing asked again.
  catalogue_.aircraft_loaded(builtin_mapping());
  EXPECT_NE(catalogue_.view(), nullptr);  // until the next build starts
  build();
  EXPECT_EQ(sim_.infos_asked, 2507);
  EXPECT_EQ(datarefs().size(), 2515u);
}

// What cannot be read leaves what could, with one line saying what was not.
TEST_F(CatalogueTest, HoldsWhatCouldBeReadAndSaysWhatWasNot) {
  const std::string commands_txt = (plugins() / "Commands.txt").string();
  const std::string datarefs_txt = (plugins() / "DataRefs.txt").string();
  std::string binary;
  for (int i = 0; i < 3000; ++i) {
    const char c = static_cast<char>((i * 37) % 256);
    if (c != '\n' && c != '\r') binary += c;
  }
  struct Case {
    const char* what;
    std::optional<std::string> commands;  // nothing: no file; "/": a folder
    std::optional<std::string> datarefs;
    std::vector<std::string> names;  // commands, then datarefs
    std::vector<std::string> logs;
  };
  const std::vector<Case> cases = {
      {"no files",
       std::nullopt,
       std::nullopt,
       {},
       {"catalogue: no Commands.txt at " + commands_txt + ": its names are not listed",
        "catalogue: no DataRefs.txt at " + datarefs_txt + ": its names are not listed",
        "catalogue: 0 commands, 0 dataref entries (DataRefs.txt)"}},
      {"folders",
       "/",
       "/",
       {},
       {"catalogue: " + commands_txt +
            " cannot be read (not a file): its names are not listed",
        "catalogue: " + datarefs_txt +
            " cannot be read (not a file): its names are not listed",
        "catalogue: 0 commands, 0 dataref entries (DataRefs.txt)"}},
      {"binary, then a name without a line end",
       binary + "\nsim/a desc",
       "",
       {"sim/a"},
       {"catalogue: " + commands_txt + ": 1 line that names no command skipped",
        "catalogue: 1 commands, 0 dataref entries (DataRefs.txt)"}},
      {"a 1 MiB line, names that break the rule",
       "sim/a\n" + std::string(1 << 20, 'z') + "\nsim/\xc3\xa9\nsim/b\r\n",
       "header\nsim/d\tint\ty\nsim/bad[1]\tint\ty\nsim/e\tstring\tn\n",
       {"sim/a", "sim/b", "sim/d"},
       {"catalogue: " + commands_txt +
            ": 1 line that names no command skipped; 1 line over 4096 bytes skipped",
        "catalogue: " + datarefs_txt + ": 2 lines that name no numeric dataref skipped",
        "catalogue: 2 commands, 1 dataref entries (DataRefs.txt)"}},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(plugins());
    std::filesystem::create_directories(plugins());
    for (const auto& [name, text] :
         {std::pair{"Commands.txt", c.commands}, std::pair{"DataRefs.txt", c.datarefs}}) {
      if (text == "/") {
        std::filesystem::create_directories(plugins() / name);
      } else if (text) {
        write(name, *text);
      }
    }
    sim_.logs.clear();
    Catalogue catalogue(sim_, log_);  // each case's line, the same as the last or not
    catalogue.want();
    while (catalogue.building()) catalogue.step();
    std::vector<std::string> names;
    for (const auto& command : catalogue.view()->commands) names.push_back(command.name);
    for (const auto& d : catalogue.view()->datarefs) names.push_back(d.name);
    EXPECT_EQ(names, c.names) << c.what;
    EXPECT_EQ(catalogue_logs(), c.logs) << c.what;
  }
}
// At most 20,000 commands and 60,000 dataref entries; of a file beyond
// 16 MiB only that much is read.
TEST_F(CatalogueTest, BoundsLeaveTheRestOut) {
  std::string commands_txt;
  for (int i = 0; i < 20005; ++i) commands_txt += "c/" + std::to_string(i) + "\n";
  write("Commands.txt", commands_txt);
  std::string datarefs_txt = "header\n";
  for (int i = 0; i < 7501; ++i)
    datarefs_txt += "d/" + std::to_string(i) + "\tint[8]\ty\n";
  write("DataRefs.txt", datarefs_txt);
  build();
  EXPECT_EQ(commands().size(), 20000u);
  EXPECT_EQ(datarefs().size(), 60000u);
  EXPECT_EQ(catalogue_logs(),
            (std::vector<std::string>{
                "catalogue: more than 20000 commands: the rest are not listed",
                "catalogue: more than 60000 dataref entries: the rest are not listed",
                "catalogue: 20000 commands, 60000 dataref entries (DataRefs.txt)"}));

  write("Commands.txt", std::string((16 << 20) + 10, '\n') + "c/after\n");
  std::filesystem::remove(plugins() / "DataRefs.txt");
  sim_.logs.clear();
  catalogue_.aircraft_loaded(Mapping{});
  EXPECT_GE(build(), 256);
  EXPECT_TRUE(commands().empty());
  EXPECT_EQ(catalogue_logs().front(),
            "catalogue: " + (plugins() / "Commands.txt").string() +
                ": only its first 16 MiB read");
}

/// `count` names `prefix` + "n<i>" (i from 1000, so that byte order is
/// number order).
std::vector<std::string> numbered(const std::string& prefix, int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i)
    names.push_back(prefix + "n" + std::to_string(1000 + i));
  return names;
}

// A group of more than 150 names splits by one more segment, again and
// again; one that cannot is cut into runs in byte order; nothing is lost,
// and a name with an empty segment is never listed.
TEST_F(CatalogueTest, GroupsSplitUntilTheyFitOrRunInParts) {
  struct Case {
    const char* what;
    std::vector<std::string> names;  // commands: groups start at two segments
    std::vector<std::pair<std::string, std::size_t>> groups;  // and their sizes
  };
  const auto join = [](std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const Case cases[] = {
      {"150 fit", numbered("sim/lights/", 150), {{"sim/lights", 150}}},
      {"151 that end there: runs",
       numbered("big/g/", 151),
       {{"big/g (1)", 150}, {"big/g (2)", 1}}},
      {"split by the next segment, the rest stays",
       join({numbered("s/a/x/", 100), numbered("s/a/y/", 60), numbered("s/a/", 5)}),
       {{"s/a", 5}, {"s/a/x", 100}, {"s/a/y", 60}}},
      {"split again and again, then runs",
       join({numbered("r/a/b/c/", 301), {"r/a/one"}}),
       {{"r/a", 1}, {"r/a/b/c (1)", 150}, {"r/a/b/c (2)", 150}, {"r/a/b/c (3)", 1}}},
      {"a small deeper group is not split",
       join({numbered("d/a/b/c/", 3), numbered("d/a/", 2)}),
       {{"d/a", 5}}},
      {"top level in runs",
       numbered("", 151),
       {{"(top level) (1)", 150}, {"(top level) (2)", 1}}},
      {"short names", {"q/one", "q/two", "top"}, {{"(top level)", 1}, {"q", 2}}},
      {"empty segments are never listed",
       {"/lead", "trail/", "a//b", "ok/name"},
       {{"ok", 1}}},
  };
  for (const Case& c : cases) {
    std::string text;
    for (const std::string& name : c.names) text += name + " Words of " + name + "\n";
    write("Commands.txt", text);
    Catalogue catalogue(sim_, log_);
    catalogue.want();
    while (catalogue.building()) catalogue.step();
    std::vector<std::pair<std::string, std::size_t>> groups;
    std::vector<std::string_view> names;
    std::vector<std::string_view> words;
    for (const std::string& group : catalogue.groups(NameKind::kCommands)) {
      groups.emplace_back(group, catalogue.names_of(NameKind::kCommands, group, names,
                                                    words, protocol::MAX_GROUP_NAMES));
      ASSERT_EQ(words.size(), names.size()) << c.what;
      for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(words[i], "Words of " + std::string(names[i])) << c.what;
    }
    EXPECT_EQ(groups, c.groups) << c.what;
  }
}

// Over names of many shapes, both kinds: every name in exactly one group,
// no group over 150, each name under its group's path, groups in order.
TEST_F(CatalogueTest, EveryNameIsInOneGroupUnderItsPath) {
  sim_.dataref_list = true;
  std::string commands;
  unsigned seed = 12345;
  const auto next = [&seed](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int i = 0; i < 4000; ++i) {
    std::string name;
    const unsigned segments = 1 + next(6);
    for (unsigned s = 0; s < segments; ++s) {
      if (s > 0) name += '/';
      // Few values per segment near the root: large groups to split.
      name += std::string(1, static_cast<char>('a' + next(s < 2 ? 3 : 26)));
    }
    name += std::to_string(i);
    commands += name + "\n";
    sim_.add_typed_dataref(
        name, i % 7 == 0 ? FakeSim::kTypeIntArray : FakeSim::kTypeFloat, 1 + next(3));
  }
  write("Commands.txt", commands);
  build();
  for (const NameKind kind : {NameKind::kCommands, NameKind::kDatarefs}) {
    std::vector<std::string> all;
    const auto groups = grouped(kind);
    for (const auto& [group, names] : groups) {
      EXPECT_LE(names.size(), protocol::MAX_GROUP_NAMES) << group;
      EXPECT_FALSE(names.empty()) << group;
      const std::string path = group.substr(0, group.find(" ("));
      for (const std::string& name : names) {
        if (path == protocol::TOP_LEVEL_GROUP) {
          EXPECT_EQ(name.find('/'), std::string::npos) << group << " " << name;
        } else {
          EXPECT_TRUE(name.starts_with(path + "/")) << group << " " << name;
        }
        all.push_back(name);
      }
    }
    EXPECT_TRUE(std::is_sorted(groups.begin(), groups.end()));
    std::vector<std::string> expected;
    if (kind == NameKind::kCommands) {
      expected = this->commands();
    } else {
      expected = datarefs();
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, expected);  // each once, none lost
    EXPECT_LE(groups.size(), protocol::MAX_GROUPS);
  }
}

// X-Plane 12.1's size (3,126 commands, 11,027 dataref entries), its largest
// groups as large as X-Plane's own: fewer than 300 groups of each kind.
TEST_F(CatalogueTest, XPlane12SizedListsMakeFewerThan300Groups) {
  sim_.dataref_list = true;
  std::string commands;
  int command_count = 0;
  const auto command = [&](const std::string& name) {
    commands += name + " A made-up command.\n";
    ++command_count;
  };
  for (int i = 0; i < 384; ++i) command("sim/GPS/g1000n" + std::to_string(i));
  for (int g = 0; command_count < 3126; ++g) {
    for (int i = 0; i < 30 && command_count < 3126; ++i)
      command("sim/area" + std::to_string(g) + "/command_" + std::to_string(i));
  }
  write("Commands.txt", commands);
  std::size_t entries = 0;
  const auto dataref = [&](const std::string& name, int elements) {
    sim_.add_typed_dataref(name,
                           elements > 1 ? FakeSim::kTypeFloatArray : FakeSim::kTypeFloat,
                           static_cast<std::size_t>(elements));
    entries += static_cast<std::size_t>(std::min(elements, 8));
  };
  const std::pair<const char*, int> large[] = {{"sim/operation/failures/rel_", 809},
                                               {"sim/multiplayer/position/plane_", 798},
                                               {"sim/cockpit2/radios/actuators/r_", 676},
                                               {"sim/weapons/w_", 649},
                                               {"sim/flightmodel2/engines/e_", 568},
                                               {"sim/cockpit2/engine/indicators/i_", 556},
                                               {"sim/cockpit2/tcas/targets/t_", 552},
                                               {"sim/flightmodel/controls/c_", 516}};
  for (const auto& [prefix, count] : large) {
    for (int i = 0; i < count; ++i) dataref(prefix + std::to_string(i), 1);
  }
  for (int g = 0; entries < 11027; ++g) {
    for (int i = 0; i < 12 && entries < 11027; ++i) {
      const std::string name = "sim/part" + std::to_string(g % 40) + "/sub" +
                               std::to_string(g) + "/value_" + std::to_string(i);
      dataref(name, i % 4 == 0 && entries + 8 <= 11027 ? 8 : 1);
    }
  }
  build();
  EXPECT_EQ(this->commands().size(), 3126u);
  EXPECT_EQ(datarefs().size(), 11027u);
  for (const NameKind kind : {NameKind::kCommands, NameKind::kDatarefs}) {
    const auto groups = grouped(kind);
    EXPECT_LT(groups.size(), 300u);
    for (const auto& [group, names] : groups) EXPECT_LE(names.size(), 150u) << group;
  }
}

// Orphaned datarefs are left out of each build and come back with their
// plugin; an array of no elements when first listed is sized again; the
// catalogue in force stays until the next is done, and one that comes out
// the same changes nothing.
TEST_F(CatalogueTest, FollowsTheSimOrphansLateSizesAndSameBuilds) {
  sim_.dataref_list = true;
  sim_.add_typed_dataref("acme/panel/switch", FakeSim::kTypeInt);
  sim_.add_typed_dataref("acme/panel/late_array", FakeSim::kTypeFloatArray, 0);
  sim_.add_typed_dataref("sim/time/paused", FakeSim::kTypeInt);
  write("DataRefs.txt",
        "2 1200\nsim/time/paused\tint\tn\tboolean\tPaused?\n"
        "acme/panel/switch\tint\ty\t???\tNot the aircraft's own.\n");
  build();
  EXPECT_EQ(datarefs(),
            (std::vector<std::string>{"acme/panel/switch", "sim/time/paused"}));
  // Words from DataRefs.txt on X-Plane 12 too.
  std::vector<std::string_view> names;
  std::vector<std::string_view> words;
  catalogue_.names_of(NameKind::kDatarefs, "sim/time", names, words, 150);
  EXPECT_EQ(words, std::vector<std::string_view>{"Paused? (boolean)"});
  const auto first = catalogue_.generation();

  // Built again with nothing changed: the same catalogue stays in force.
  catalogue_.look_again();
  build();
  EXPECT_EQ(catalogue_.generation(), first);

  sim_.orphan("acme/panel/switch");
  sim_.resize("acme/panel/late_array", 2);
  catalogue_.look_again();
  sim_.clock += CATALOGUE_REBUILD_SECONDS;
  catalogue_.step();  // under way: the one in force answers
  EXPECT_TRUE(catalogue_.building());
  EXPECT_EQ(datarefs(),
            (std::vector<std::string>{"acme/panel/switch", "sim/time/paused"}));
  build();
  EXPECT_EQ(datarefs(),
            (std::vector<std::string>{"acme/panel/late_array[0]",
                                      "acme/panel/late_array[1]", "sim/time/paused"}));
  EXPECT_NE(catalogue_.generation(), first);
  EXPECT_EQ(
      catalogue_logs().back(),
      "catalogue: 0 commands, 3 dataref entries (X-Plane's dataref list), 1 orphaned "
      "datarefs left out");

  sim_.orphan("acme/panel/switch", false);  // its plugin is back
  catalogue_.datarefs_added();
  build();
  EXPECT_EQ(datarefs().front(), "acme/panel/late_array[0]");
  EXPECT_EQ(datarefs().size(), 4u);
}

// The cockpit's names: those X-Plane has join their ordinary groups and
// "(this cockpit)", by tooltip then name, those without a tooltip after;
// more than 150 in runs.
TEST_F(CatalogueTest, TheCockpitsNamesByTheirTooltips) {
  sim_.add_command("acme/ap/hdg_up");
  sim_.add_command("acme/ap/hdg_dn");
  sim_.add_typed_dataref("sim/cockpit2/electrical/battery_on", FakeSim::kTypeIntArray, 2);
  sim_.add_typed_dataref("acme/panel/knob", FakeSim::kTypeFloat);
  write("Commands.txt", "acme/ap/hdg_up Heading up.\n");
  catalogue_.set_cockpit(
      {{"acme/ap/hdg_up", "HDG bug (+)"},
       {"acme/ap/hdg_dn", "HDG bug (-)"},
       {"acme/ap/no_such", "Not in X-Plane"},
       {"acme/ap/hdg_up", "HDG bug (+)"}},
      {{"sim/cockpit2/electrical/battery_on[1]", "Battery 2"},
       {"sim/cockpit2/electrical/battery_on", "Battery master \xE2\x80\x94 main"},
       {"sim/cockpit2/electrical/battery_on[5]", "Past the end"},
       {"acme/panel/knob", ""},
       {"acme/panel/knob", "Knob"}});
  build();
  const auto commands = grouped(NameKind::kCommands);
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.front().first, "(this cockpit)");
  EXPECT_EQ(commands.front().second,  // "(+)" before "(-)" in byte order
            (std::vector<std::string>{"acme/ap/hdg_up", "acme/ap/hdg_dn"}));
  EXPECT_EQ(commands[1], (std::pair<std::string, std::vector<std::string>>{
                             "acme/ap", {"acme/ap/hdg_dn", "acme/ap/hdg_up"}}));
  std::vector<std::string_view> names;
  std::vector<std::string_view> words;
  catalogue_.names_of(NameKind::kDatarefs, "(this cockpit)", names, words, 150);
  EXPECT_EQ(names, (std::vector<std::string_view>{"sim/cockpit2/electrical/battery_on[1]",
                                                  "sim/cockpit2/electrical/battery_on[0]",
                                                  "acme/panel/knob", "acme/panel/knob"}));
  EXPECT_EQ(words, (std::vector<std::string_view>{"Battery 2", "Battery master - main",
                                                  "Knob", ""}));
  catalogue_.names_of(NameKind::kCommands, "acme/ap", names, words, 150);
  EXPECT_EQ(words, (std::vector<std::string_view>{"", "Heading up."}));

  std::vector<CockpitName> many;
  for (int i = 0; i < 151; ++i) {
    sim_.add_command("acme/c/n" + std::to_string(1000 + i));
    many.push_back(
        {"acme/c/n" + std::to_string(1000 + i), "Switch " + std::to_string(1000 + i)});
  }
  catalogue_.set_cockpit(std::move(many), {});
  build();
  const auto groups = catalogue_.groups(NameKind::kCommands);
  ASSERT_GE(groups.size(), 2u);
  EXPECT_EQ(groups[0], "(this cockpit) (1)");
  EXPECT_EQ(groups[1], "(this cockpit) (2)");
  EXPECT_TRUE(catalogue_.groups(NameKind::kDatarefs).empty());
}

// Out of memory at any point of a build: the catalogue in force stays whole
// (nothing of it freed), and the next build, when wanted, is made.
TEST_F(CatalogueTest, AFailedBuildLeavesTheOneInForce) {
  std::string text;
  for (int i = 0; i < 400; ++i)
    text += "acme/g" + std::to_string(i % 3) + "/c" + std::to_string(i) + " Words.\n";
  write("Commands.txt", text);
  write("DataRefs.txt", "2 1200\nsim/time/paused\tint\tn\tboolean\tPaused?\n");
  build();
  const auto commands = this->commands();
  const auto groups = grouped(NameKind::kCommands);
  const auto generation = catalogue_.generation();
  write("Commands.txt", text + "acme/new/one\n");
  int failed = 0;
  for (const long left : {0L, 1L, 3L, 10L, 30L, 100L, 300L, 1000L}) {
    catalogue_.look_again();
    sim_.clock += CATALOGUE_REBUILD_SECONDS;
    test::allocations_left = left;
    try {
      do {
        catalogue_.step();
      } while (catalogue_.building());
    } catch (const std::bad_alloc&) {
      ++failed;
    }
    test::allocations_left = -1;
    if (catalogue_.generation() != generation) break;  // enough memory for all
    EXPECT_FALSE(catalogue_.building()) << left;
    EXPECT_EQ(this->commands(), commands) << left;
    EXPECT_EQ(grouped(NameKind::kCommands), groups) << left;
  }
  EXPECT_GE(failed, 5);
  catalogue_.look_again();
  build();
  EXPECT_EQ(this->commands().size(), commands.size() + 1);
}

}  // namespace
}  // namespace brenlow::xplane
