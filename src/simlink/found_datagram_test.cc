// Tests of the names-on-request and learning datagrams: the requests as
// written, the answers' checks as a table of good and bad datagrams.

#include "simlink/found_datagram.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json_scan.h"

namespace brenlow::simlink {
namespace {

// Each request is compared as one whole string, so the blanks after colons and commas and the
// place of xp_find before group are pinned as well. std::nullopt must leave the group member out
// entirely, not write it as null or as an empty text.
TEST(FoundDatagram, RequestsAreWrittenAsTheContractSpellsThem) {
  EXPECT_EQ(encode_xp_find(NameKind::kCommands, std::nullopt),
            R"({"xp_find": "commands"})");
  EXPECT_EQ(encode_xp_find(NameKind::kDatarefs, "sim/cockpit2/electrical"),
            R"({"xp_find": "datarefs", "group": "sim/cockpit2/electrical"})");
  // The literal needs the ~ delimiter: the text holds )" right after "top level", which would end
  // a plain R"( literal early.
  EXPECT_EQ(encode_xp_find(NameKind::kCommands, "(top level)"),
            R"~({"xp_find": "commands", "group": "(top level)"})~");
  EXPECT_EQ(encode_xp_learn(true), R"({"xp_learn": true})");
  EXPECT_EQ(encode_xp_learn(false), R"({"xp_learn": false})");
}

// Every row holds a whole datagram and goes through the overload of decode_xp_found that takes
// bytes. A bad row gives the exact refusal; a good one gives the complete content expected,
// including what was left out of it.
TEST(FoundDatagram, XpFoundIsCheckedInFull) {
  const std::string long_group(201, 'a');
  const std::string longest_group(200, 'a');
  // The longest words still taken. The row that writes words_120 followed by one more w makes 121
  // bytes and expects "" in that name's place, so the two rows meet at the limit.
  const std::string words_120(120, 'w');
  std::string too_many = R"({"type": "xp_found", "kind": "commands", "groups": [)";
  for (int i = 0; i < 2001; ++i) too_many += std::string(i ? "," : "") + R"("g")";
  too_many += R"(], "part": 1, "parts": 1})";
  // "a/n" begins with the path of group a and '/', so each of the 151 names is valid and of its
  // group, and only their number can cause the refusal. The 2,001 groups above are all the valid
  // name "g" for the same reason.
  std::string names_151 =
      R"({"type": "xp_found", "kind": "commands", "group": "a", "names": [)";
  for (int i = 0; i < 151; ++i) names_151 += std::string(i ? "," : "") + R"("a/n")";
  names_151 += R"(], "part": 1, "parts": 1})";
  // A group's names in `group`, with `more` members after them.
  const auto names_in = [](std::string group, std::string names, std::string more = "") {
    // The kind is fixed to datarefs, so that names with an index can be valid here. `names` is put
    // in as raw JSON, quotes included, and `more` has to bring its own leading comma: , "words":
    // ["one"] lands between the names and part.
    return R"({"type": "xp_found", "kind": "datarefs", "group": ")" + group +
           R"(", "names": [)" + names + "]" + more + R"(, "part": 1, "parts": 1})";
  };
  const auto groups_of = [](std::string groups) {
    return R"({"type": "xp_found", "kind": "commands", "groups": [)" + groups +
           R"(], "part": 1, "parts": 1})";
  };
  // The rows fill these members in order. One that expects left_out but no group or words has to
  // write "" and {} on the way, and a bad row stops after `why`.
  struct Case {
    std::string datagram;
    std::string why;  // empty: good
    std::vector<std::string> entries = {};
    std::string group = "";  // of a good names' part
    // One text per name when the list is taken, with "" holding the place of words left out: four
    // names whose first three words are at fault give {"", "", "", "ok"}. A list that is at fault
    // as a whole gives an empty vector.
    std::vector<std::string> words = {};
    // Causes stand in the order they first occur. In the long row of groups "sim//a" brings the
    // cause about //, "/sim" the one about the ends, 1 the one about texts and "sim lights" the
    // last; "sim//b" repeats the first and adds nothing.
    std::vector<std::string> left_out = {};
  } cases[] = {
      // Good: a part of the groups, a part of a group's names, an unknown
      // group's one empty part, the top level, an index, the last of 1,000.
      {R"~({"type": "xp_found", "kind": "datarefs", "groups": ["sim/cockpit2/electrical", "(top level)"], "part": 1, "parts": 3})~",
       "",
       {"sim/cockpit2/electrical", "(top level)"}},
      {R"({"type": "xp_found", "kind": "datarefs", "group": "sim/cockpit2/electrical", "names": ["sim/cockpit2/electrical/battery_on[0]", "sim/cockpit2/electrical/x"], "part": 2, "parts": 2})",
       "",
       {"sim/cockpit2/electrical/battery_on[0]", "sim/cockpit2/electrical/x"},
       "sim/cockpit2/electrical"},
      {R"({"type": "xp_found", "kind": "commands", "group": "nope", "names": [], "part": 1, "parts": 1})",
       "",
       {},
       "nope"},
      {R"({"type": "xp_found", "kind": "commands", "groups": [], "part": 1000, "parts": 1000.0})",
       ""},
      // Groups: runs, the cockpit's, the longest path; an entry that is no
      // group is left out, one cause told once, and the rest taken.
      {groups_of(
           R"~("(this cockpit)", "(this cockpit) (2)", "sim/weapons (12)", "(top level) (1)", ")~" +
           longest_group + "\""),
       "",
       {"(this cockpit)", "(this cockpit) (2)", "sim/weapons (12)", "(top level) (1)",
        longest_group}},
      {groups_of(
           R"~("sim//a", "/sim", "sim/", "sim/a", "sim//b", 1, "sim lights", "", "é", "sim (0)", "sim (01)", "sim (10000)", "sim ()", "(learned)", ")~" +
           long_group + "\""),
       "",
       {"sim/a"},
       "",
       {},
       {"a group whose name holds //", "a group whose name begins or ends with /",
        "a group that is not a text", "a group whose name is not valid"}},
      {R"({"type": "xp_found", "kind": "commands", "groups": ["sim/a"], "words": [""], "part": 1, "parts": 1})",
       "",
       {"sim/a"},
       "",
       {},
       {"its words, which come with groups"}},
      // Names of a group: its path and '/', no '/' at the top level, any
      // name in the cockpit's; runs by their path.
      {names_in("sim/a (2)", R"("sim/a/b", "sim/a/c/d[1]")"),
       "",
       {"sim/a/b", "sim/a/c/d[1]"},
       "sim/a (2)"},
      {names_in("(top level)", R"("nameless", "x[3]")"),
       "",
       {"nameless", "x[3]"},
       "(top level)"},
      {names_in("(top level) (1)", R"("nameless")"), "", {"nameless"}, "(top level) (1)"},
      {names_in("(this cockpit) (1)", R"("sim/x/y", "acme/z[0]", "top")"),
       "",
       {"sim/x/y", "acme/z[0]", "top"},
       "(this cockpit) (1)"},
      {names_in("sim/a", R"("sim/ab/c")"), "one of its names is not of its group"},
      {names_in("sim/a", R"("sim/a")"), "one of its names is not of its group"},
      {names_in("sim/a (2)", R"("sim/a (2)/b")"), "one of its names is not valid"},
      {names_in("(top level)", R"("sim/a")"), "one of its names is not of its group"},
      {names_in("(this cockpit)", R"("sim/a[x]")"), "one of its names is not valid"},
      {names_in("sim//a", "[]"), "its group is not a valid group name"},
      {names_in("sim/a/", "[]"), "its group is not a valid group name"},
      // Words: one per name, each a text of at most 120 bytes without the
      // separator; else left out (all of them, or the one), the names taken.
      {names_in("sim/a", R"("sim/a/b", "sim/a/c")",
                R"~(, "words": ["Volts - bus 1 (V)", ""])~"),
       "",
       {"sim/a/b", "sim/a/c"},
       "sim/a",
       {"Volts - bus 1 (V)", ""}},
      {names_in("sim/a", R"("sim/a/b")", R"(, "words": [")" + words_120 + R"("])"),
       "",
       {"sim/a/b"},
       "sim/a",
       {words_120}},
      {names_in("sim/a", R"("sim/a/b", "sim/a/c", "sim/a/d", "sim/a/e")",
                R"(, "words": [")" + words_120 + R"(w", 7, "a \u2014 b", "ok"])"),
       "",
       {"sim/a/b", "sim/a/c", "sim/a/d", "sim/a/e"},
       "sim/a",
       {"", "", "", "ok"},
       {"a name's words, which are longer than 120 bytes",
        "a name's words, which are not a text",
        "a name's words, which hold \" \xE2\x80\x94 \""}},
      {names_in("sim/a", R"("sim/a/b", "sim/a/c")", R"(, "words": ["one"])"),
       "",
       {"sim/a/b", "sim/a/c"},
       "sim/a",
       {},
       {"its words, which are not one per name"}},
      {names_in("sim/a", R"("sim/a/b")", R"(, "words": "one")"),
       "",
       {"sim/a/b"},
       "sim/a",
       {},
       {"its words, which are not a list"}},
      {names_in("sim/a", R"("sim/a/b")", R"(, "words": null)"), "", {"sim/a/b"}, "sim/a"},
      // Bad: kind, part and parts, the list's shape, each name.
      {R"({"type": "xp_found", "kind": "command", "groups": [], "part": 1, "parts": 1})",
       "its kind is not commands or datarefs"},
      {R"({"type": "xp_found", "groups": [], "part": 1, "parts": 1})",
       "its kind is not commands or datarefs"},
      {R"({"type": "xp_found", "kind": "commands", "groups": [], "part": 0, "parts": 1})",
       "its part or parts is not a whole number from 1 to 1000"},
      {R"({"type": "xp_found", "kind": "commands", "groups": [], "part": 1.5, "parts": 2})",
       "its part or parts is not a whole number from 1 to 1000"},
      {R"({"type": "xp_found", "kind": "commands", "groups": [], "part": 1, "parts": 1001})",
       "its part or parts is not a whole number from 1 to 1000"},
      {R"({"type": "xp_found", "kind": "commands", "groups": [], "part": "1", "parts": 1})",
       "its part or parts is not a whole number from 1 to 1000"},
      {R"({"type": "xp_found", "kind": "commands", "groups": [], "part": 3, "parts": 2})",
       "its part is above its parts"},
      {R"({"type": "xp_found", "kind": "commands", "part": 1, "parts": 1})",
       "its groups are not a list"},
      {R"({"type": "xp_found", "kind": "commands", "names": [], "part": 1, "parts": 1})",
       "it has names without a group"},
      {R"({"type": "xp_found", "kind": "commands", "group": "sim", "groups": [], "names": [], "part": 1, "parts": 1})",
       "it has both a group and groups"},
      {too_many, "it has too many groups"},
      {names_151, "it has too many names"},
      {R"~({"type": "xp_found", "kind": "commands", "group": "(learned)", "names": [], "part": 1, "parts": 1})~",
       "its group is not a valid group name"},
      {R"({"type": "xp_found", "kind": "commands", "group": 7, "names": [], "part": 1, "parts": 1})",
       "its group is not a valid group name"},
      {R"({"type": "xp_found", "kind": "commands", "group": "sim/lights", "part": 1, "parts": 1})",
       "its names are not a list"},
      // A command has no index.
      {R"({"type": "xp_found", "kind": "commands", "group": "sim/lights", "names": ["sim/lights/x[0]"], "part": 1, "parts": 1})",
       "one of its names is not valid"},
      {R"({"type": "xp_found", "kind": "datarefs", "group": "sim/a/b", "names": ["sim/a/b/c[4096]"], "part": 1, "parts": 1})",
       "one of its names is not valid"},
      {R"({"type": "xp_found", "kind": "datarefs", "group": "sim/a/b", "names": [null], "part": 1, "parts": 1})",
       "one of its names is not a text"},
      // The whole datagram, as the listener would refuse it.
      {"{\"type\": \"xp_found\", \"kind\": \"\xff\"}", "it is not valid UTF-8"},
      {R"(["xp_found"])", "it is not a JSON object"},
      {R"({"type": "xp_learned", "kind": "commands"})", "it is not an xp_found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.datagram);
    // This overload scans the bytes itself, which lets the last rows expect refusals that concern
    // the datagram as a whole: bad UTF-8, an array at the top, and the type of another datagram.
    const auto decoded = decode_xp_found(c.datagram);
    if (!c.why.empty()) {
      // ASSERT leaves the test at the first row with the wrong outcome, since std::get on the
      // alternative the variant does not hold would throw; a failed EXPECT after it still lets
      // later rows run.
      ASSERT_TRUE(std::holds_alternative<std::string>(decoded));
      // The exact text also pins which check comes first when a datagram has several faults.
      // names_in("sim//a", "[]") yields "names": [[]], a name that is no text, yet the group's
      // refusal is expected; the xp_learned row lacks part and parts too, yet its type is what is
      // told.
      EXPECT_EQ(std::get<std::string>(decoded), c.why);
      continue;
    }
    // The streamed std::get is evaluated only when the assertion fails. The variant then holds the
    // text, so it prints why a good row was refused.
    ASSERT_TRUE(std::holds_alternative<FoundPart>(decoded))
        << std::get<std::string>(decoded);
    const FoundPart& part = std::get<FoundPart>(decoded);
    EXPECT_EQ(part.entries, c.entries);
    EXPECT_EQ(part.group.value_or(""), c.group);
    // For "words": null both this and left_out stay empty: null counts as no words at all, whereas
    // words that are a text, or that come with groups, are dropped and told as a cause.
    EXPECT_EQ(part.words, c.words);
    EXPECT_EQ(part.left_out, c.left_out);
  }
}

// Each row is read both ways: list_entry has to build the entry, and name_in_entry has to get the
// name back from it under the same group.
TEST(FoundDatagram, AnEntryStandsForTheNameItsGroupPutsIt) {
  const std::string dash = " \xE2\x80\x94 ";
  const struct {
    std::string name, words, group, entry;
  } cases[] = {
      {"sim/a/b", "Avionics power", "sim/a", "sim/a/b" + dash + "Avionics power"},
      {"sim/a/b[1]", "", "sim/a", "sim/a/b[1]"},
      {"sim/a/b", "Volts - bus 1", "sim/a (3)", "sim/a/b" + dash + "Volts - bus 1"},
      {"top", "Top", "(top level)", "top" + dash + "Top"},
      {"sim/x/y", "Battery master", "(this cockpit)",
       "Battery master" + dash + "sim/x/y"},
      {"acme/hdg_up", "HDG bug (+) - fast", "(this cockpit) (2)",
       "HDG bug (+) - fast" + dash + "acme/hdg_up"},
      {"acme/hdg_dn", "", "(this cockpit) (1)", "acme/hdg_dn"},
      {"sim/a/b", "learned", "(learned)", "sim/a/b" + dash + "learned"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(list_entry(c.name, c.words, c.group), c.entry);
    // The words may hold " - " with a plain hyphen, which is no separator: "HDG bug (+) - fast"
    // stays whole, and in the cockpit's group the name is what follows the one real separator.
    // Without words there is no separator, and the whole entry comes back.
    EXPECT_EQ(name_in_entry(c.entry, c.group), c.name);
  }
  // Words that hold the separator all the same: the name is where the group
  // puts it; a bare name, as buttons made before hold, is itself anywhere.
  EXPECT_EQ(name_in_entry("sim/a/b" + dash + "x" + dash + "y", "sim/a"), "sim/a/b");
  // The cut is after the last separator: of the pieces x, y and sim/a/b only the third is the
  // name. Cutting at the first would leave y and a separator in front of it.
  EXPECT_EQ(name_in_entry("x" + dash + "y" + dash + "sim/a/b", "(this cockpit)"),
            "sim/a/b");
  for (const char* group : {"sim/a", "(this cockpit)", "(learned)", ""})
    EXPECT_EQ(name_in_entry("sim/a/b", group), "sim/a/b") << group;
  EXPECT_EQ(name_in_entry("", "sim/a"), "");
  EXPECT_EQ(group_path("sim/a (12)"), "sim/a");
  EXPECT_EQ(group_path("(this cockpit) (1)"), "(this cockpit)");
  // 0 is below the lowest run number, 1, so " (0)" is no run and stays part of the text. "(top
  // level)" below also ends in a parenthesis, but holds no number, and stays whole.
  EXPECT_EQ(group_path("sim/a (0)"), "sim/a (0)");
  EXPECT_EQ(group_path("(top level)"), "(top level)");
}

TEST(FoundDatagram, XpLearningAndXpLearnedAreChecked) {
  // xp_learned says command and dataref in the singular, where xp_found has the plural; the row
  // with "commands" is expected to be refused for it.
  struct Case {
    std::string datagram;
    std::string why;  // empty: good
    NameKind kind = NameKind::kCommands;
    std::string name = "";
    double value = 0;
    std::string words = "";
    std::string left_out = "";
  } learned[] = {
      {R"({"type": "xp_learned", "kind": "command", "name": "sim/lights/beacon_lights_toggle"})",
       "", NameKind::kCommands, "sim/lights/beacon_lights_toggle"},
      {R"({"type": "xp_learned", "kind": "dataref", "name": "sim/a/b[3]", "value": -0.25})",
       "", NameKind::kDatarefs, "sim/a/b[3]", -0.25},
      {R"({"type": "xp_learned", "kind": "commands", "name": "sim/a"})",
       "its kind is not command or dataref"},
      {R"({"type": "xp_learned", "kind": "command", "name": "sim/a[1]"})",
       "its name is not valid"},
      {R"({"type": "xp_learned", "kind": "command"})", "its name is not valid"},
      {R"({"type": "xp_learned", "kind": "dataref", "name": "sim/a"})",
       "its value is not a number"},
      {R"({"type": "xp_learned", "kind": "dataref", "name": "sim/a", "value": "1"})",
       "its value is not a number"},
      // Words: taken when they are a text of at most 120 bytes without the
      // separator, else left out.
      {R"({"type": "xp_learned", "kind": "command", "name": "sim/a", "words": "Beacon - on"})",
       "", NameKind::kCommands, "sim/a", 0, "Beacon - on"},
      {R"({"type": "xp_learned", "kind": "command", "name": "sim/a", "words": 1})", "",
       NameKind::kCommands, "sim/a", 0, "", "its words, which are not a text"},
      {R"({"type": "xp_learned", "kind": "command", "name": "sim/a", "words": ")" +
           std::string(121, 'w') + R"("})",
       "", NameKind::kCommands, "sim/a", 0, "",
       "its words, which are longer than 120 bytes"},
  };
  for (const Case& c : learned) {
    SCOPED_TRACE(c.datagram);
    // decode_xp_learned takes no bytes, so the datagram is scanned here first. The scan has to
    // yield an object before the decoder may look for members in it.
    JsonScan scan;
    ASSERT_EQ(scan.scan(c.datagram), JsonScan::Kind::kObject);
    const auto decoded = decode_xp_learned(scan);
    if (!c.why.empty()) {
      ASSERT_TRUE(std::holds_alternative<std::string>(decoded));
      EXPECT_EQ(std::get<std::string>(decoded), c.why);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<Learned>(decoded));
    EXPECT_EQ(std::get<Learned>(decoded).kind, c.kind);
    EXPECT_EQ(std::get<Learned>(decoded).name, c.name);
    EXPECT_EQ(std::get<Learned>(decoded).value, c.value);
    EXPECT_EQ(std::get<Learned>(decoded).words, c.words);
    // An empty text means that no cause is expected, so it becomes an empty vector; a vector
    // holding "" would be one cause without a text and would not match.
    EXPECT_EQ(std::get<Learned>(decoded).left_out,
              c.left_out.empty() ? std::vector<std::string>{}
                                 : std::vector<std::string>{c.left_out});
  }
  // 1 and 0 stand for the expected on, -1 for a refusal. The first row spells out std::pair
  // because the list's element type cannot be deduced from bare braces; the others convert to it.
  // The number 1 must not pass for true.
  for (const auto& [datagram, on] :
       {std::pair{R"({"type": "xp_learning", "on": true})", 1},
        {R"({"type": "xp_learning", "on": false})", 0},
        {R"({"type": "xp_learning", "on": 1})", -1},
        {R"({"type": "xp_learning"})", -1}}) {
    JsonScan scan;
    ASSERT_EQ(scan.scan(datagram), JsonScan::Kind::kObject);
    const auto decoded = decode_xp_learning(scan);
    if (on < 0) {
      EXPECT_EQ(std::get<std::string>(decoded), "its on is not true or false")
          << datagram;
    } else {
      EXPECT_EQ(std::get<bool>(decoded), on == 1) << datagram;
    }
  }
}

TEST(FoundDatagram, XpCatalogueCarriesAWholeGeneration) {
  const std::string bad = "its generation is not a whole number from 0 to 2^53";
  // -1 marks a refusal, as no valid generation is negative. 7.0 counts as whole. 9007199254740993
  // is 2^53 + 1, which as a double rounds to 2^53, the highest value taken, so a check of the
  // rounded double alone would let it through; the row expects a refusal.
  for (const auto& [datagram, generation] :
       {std::pair<std::string, std::int64_t>{
            R"({"type": "xp_catalogue", "generation": 0})", 0},
        {R"({"type": "xp_catalogue", "generation": 42})", 42},
        {R"({"type": "xp_catalogue", "generation": 7.0})", 7},
        {R"({"type": "xp_catalogue", "generation": 9007199254740992})", 9007199254740992},
        {R"({"type": "xp_catalogue", "generation": 9007199254740993})", -1},
        {R"({"type": "xp_catalogue", "generation": -1})", -1},
        {R"({"type": "xp_catalogue", "generation": 1.5})", -1},
        {R"({"type": "xp_catalogue", "generation": "3"})", -1},
        {R"({"type": "xp_catalogue"})", -1}}) {
    JsonScan scan;
    ASSERT_EQ(scan.scan(datagram), JsonScan::Kind::kObject);
    const auto decoded = decode_xp_catalogue(scan);
    if (generation < 0) {
      EXPECT_EQ(std::get<std::string>(decoded), bad) << datagram;
    } else {
      EXPECT_EQ(std::get<std::uint64_t>(decoded), static_cast<std::uint64_t>(generation))
          << datagram;
    }
  }
}

}  // namespace
}  // namespace brenlow::simlink
