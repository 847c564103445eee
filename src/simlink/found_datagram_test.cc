// Tests of the names-on-request and learning datagrams: the requests as
// written, the answers' checks as a table of good and bad datagrams.

#include "simlink/found_datagram.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json_scan.h"

namespace brenlow::simlink {
namespace {

// Pins the exact text of the requests and the outcome of each answer decoder. The request test
// compares whole strings, so a changed space or member order fails it. The answer tests walk
// tables in which a row holds a datagram and either the expected content or the expected reason;
// comparing the reason's text shows which check refused the row, not just that one did. xp_found
// goes in as bytes through the whole path, while xp_learned and xp_learning are scanned first, as
// their decoders take only a scanned datagram.
TEST(FoundDatagram, RequestsAreWrittenAsTheContractSpellsThem) {
  EXPECT_EQ(encode_xp_find(NameKind::kCommands, std::nullopt),
            R"({"xp_find": "commands"})");
  EXPECT_EQ(encode_xp_find(NameKind::kDatarefs, "sim/cockpit2/electrical"),
            R"({"xp_find": "datarefs", "group": "sim/cockpit2/electrical"})");
  EXPECT_EQ(encode_xp_find(NameKind::kCommands, "(top level)"),
            R"~({"xp_find": "commands", "group": "(top level)"})~");
  EXPECT_EQ(encode_xp_learn(true), R"({"xp_learn": true})");
  EXPECT_EQ(encode_xp_learn(false), R"({"xp_learn": false})");
}

// Since the checks stop at the first failure, a row's reason also fixes their order. The row with
// part 3 of parts 2 passes the range check on both numbers and is refused only by their
// comparison.
TEST(FoundDatagram, XpFoundIsCheckedInFull) {
  // One byte over the longest path, so refused; the 200 bytes of longest_group below are the last
  // length accepted. Together they hold the limit from both sides.
  const std::string long_group(201, 'a');
  const std::string longest_group(200, 'a');
  // Built in a loop because it needs 2,001 entries. Each is the valid name "g", and repeats are
  // not checked, so only the count can refuse this datagram.
  std::string too_many = R"({"type": "xp_found", "kind": "commands", "groups": [)";
  // The comma goes before each entry but the first, giving "g","g" with none left over, which
  // would not be valid JSON. std::string makes the + join texts instead of adding to a pointer.
  for (int i = 0; i < 2001; ++i) too_many += std::string(i ? "," : "") + R"("g")";
  too_many += R"(], "part": 1, "parts": 1})";
  // An aggregate with defaults at the end, so a bad row gives only its datagram and reason.
  struct Case {
    std::string datagram;
    std::string why;  // empty: good
    std::vector<std::string> entries = {};
    std::string group = "";  // of a good names' part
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
      {R"~({"type": "xp_found", "kind": "commands", "group": "(top level)", "names": ["nameless"], "part": 1, "parts": 1})~",
       "",
       {"nameless"},
       "(top level)"},
      {R"({"type": "xp_found", "kind": "commands", "groups": [], "part": 1000, "parts": 1000.0})",
       ""},
      {R"({"type": "xp_found", "kind": "commands", "groups": [")" + longest_group +
           R"("], "part": 1, "parts": 1})",
       "",
       {longest_group}},
      // Bad: kind, part and parts, the list's shape, each entry.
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
      {R"({"type": "xp_found", "kind": "commands", "groups": [1], "part": 1, "parts": 1})",
       "one of its groups is not a text"},
      {R"({"type": "xp_found", "kind": "commands", "groups": ["sim lights"], "part": 1, "parts": 1})",
       "one of its groups is not valid"},
      {R"({"type": "xp_found", "kind": "commands", "groups": [""], "part": 1, "parts": 1})",
       "one of its groups is not valid"},
      {R"({"type": "xp_found", "kind": "commands", "groups": [")" + long_group +
           R"("], "part": 1, "parts": 1})",
       "one of its groups is not valid"},
      {R"({"type": "xp_found", "kind": "commands", "groups": ["é"], "part": 1, "parts": 1})",
       "one of its groups is not valid"},
      {too_many, "it has too many groups"},
      {R"~({"type": "xp_found", "kind": "commands", "group": "(learned)", "names": [], "part": 1, "parts": 1})~",
       "its group is not a valid group name"},
      {R"({"type": "xp_found", "kind": "commands", "group": 7, "names": [], "part": 1, "parts": 1})",
       "its group is not a valid group name"},
      {R"({"type": "xp_found", "kind": "commands", "group": "sim/lights", "part": 1, "parts": 1})",
       "its names are not a list"},
      // A command has no index; a name belongs to the group it came with.
      {R"({"type": "xp_found", "kind": "commands", "group": "sim/lights", "names": ["sim/lights/x[0]"], "part": 1, "parts": 1})",
       "one of its names is not valid"},
      {R"({"type": "xp_found", "kind": "commands", "group": "sim/lights", "names": ["sim/fuel/pump_on"], "part": 1, "parts": 1})",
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
    // All rows share one loop, so a failure would not tell which row it came from without this.
    SCOPED_TRACE(c.datagram);
    // The std::string converts to a string_view and so picks the overload for bytes, which is what
    // lets the last rows test bad UTF-8, a non-object and a wrong type.
    const auto decoded = decode_xp_found(c.datagram);
    if (!c.why.empty()) {
      // An ASSERT, because std::get on the wrong alternative throws. It leaves the whole test, so
      // the rows after a failed one are not run.
      ASSERT_TRUE(std::holds_alternative<std::string>(decoded));
      EXPECT_EQ(std::get<std::string>(decoded), c.why);
      continue;
    }
    // The streamed reason is evaluated only when the assertion fails, and then the variant does
    // hold the string.
    ASSERT_TRUE(std::holds_alternative<FoundPart>(decoded))
        << std::get<std::string>(decoded);
    const FoundPart& part = std::get<FoundPart>(decoded);
    // Compares order as well as content: entries must come out as they were sent.
    EXPECT_EQ(part.entries, c.entries);
    // An absent group is compared as "". The two cannot be confused, since the decoder refuses an
    // empty group name.
    EXPECT_EQ(part.group.value_or(""), c.group);
  }
}

// The first table covers xp_learned and the short list after it xp_learning. Kinds are singular
// here, so the row with "commands" must fail, and a dataref without a value fails where a command
// passes.
TEST(FoundDatagram, XpLearningAndXpLearnedAreChecked) {
  struct Case {
    std::string datagram;
    std::string why;  // empty: good
    NameKind kind = NameKind::kCommands;
    std::string name = "";
    // Rows for commands leave this at 0, which is also what the decoder leaves in Learned for
    // them.
    double value = 0;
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
  };
  for (const Case& c : learned) {
    SCOPED_TRACE(c.datagram);
    JsonScan scan;
    // The decoder relies on a scanned JSON object, so a row that is not one would test nothing and
    // stops the test.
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
    // Exact comparison is sound here: -0.25 and 0 have exact binary forms.
    EXPECT_EQ(std::get<Learned>(decoded).value, c.value);
  }
  // The number is the expected outcome: 1 for true, 0 for false, -1 for refused. The first entry
  // spells out std::pair to give the list its type, and the others convert to it.
  for (const auto& [datagram, on] :
       {std::pair{R"({"type": "xp_learning", "on": true})", 1},
        {R"({"type": "xp_learning", "on": false})", 0},
        {R"({"type": "xp_learning", "on": 1})", -1},
        {R"({"type": "xp_learning"})", -1}}) {
    JsonScan scan;
    ASSERT_EQ(scan.scan(datagram), JsonScan::Kind::kObject);
    const auto decoded = decode_xp_learning(scan);
    if (on < 0) {
      // If the decoder accepted the row, std::get throws, which GoogleTest reports as a failure.
      // This covers both the number 1 and a missing member.
      EXPECT_EQ(std::get<std::string>(decoded), "its on is not true or false")
          << datagram;
    } else {
      EXPECT_EQ(std::get<bool>(decoded), on == 1) << datagram;
    }
  }
}

}  // namespace
}  // namespace brenlow::simlink
