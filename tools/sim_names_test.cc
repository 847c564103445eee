// Tests of the simulated aircraft's names: its xp_found parts are what
// brenlow's decoder takes, each within 1,024 bytes, and together the whole
// list in order, words and all; its cockpit joins the lists when read.

#include "tools/sim_names.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "simlink/found_datagram.h"

namespace brenlow::tools {
namespace {

/// The parts decoded and put together: the entries and, when any came, the
/// words.
struct Whole {
  std::vector<std::string> entries, words;
};
// Checks each part on its own while joining them: its size, its place counted from 1, the total,
// and that the decoder left nothing out.
Whole decoded(const std::vector<std::string>& parts) {
  Whole whole;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    EXPECT_LE(parts[i].size(), 1024u);
    const auto part = simlink::decode_xp_found(parts[i]);
    if (!std::holds_alternative<simlink::FoundPart>(part)) {
      ADD_FAILURE() << std::get<std::string>(part) << "\n" << parts[i];
      // Skips a part that does not decode, with the failure recorded, so that the later parts are
      // still checked.
      continue;
    }
    const auto& found = std::get<simlink::FoundPart>(part);
    EXPECT_EQ(found.part, static_cast<int>(i + 1));
    EXPECT_EQ(found.parts, static_cast<int>(parts.size()));
    EXPECT_TRUE(found.left_out.empty()) << parts[i];
    whole.entries.insert(whole.entries.end(), found.entries.begin(), found.entries.end());
    whole.words.insert(whole.words.end(), found.words.begin(), found.words.end());
  }
  return whole;
}

TEST(SimNames, PartsFitTheListenerAndDecodeToTheWholeList) {
  std::vector<std::string> long_names, long_words;
  // Each name is 158 characters, 160 as JSON. The letters repeat after 26, so the last four names
  // are duplicates that must survive. Every third text holds quotes and grows from 20 characters
  // to 24 bytes once quoted and escaped, which puts the escaping into the size count.
  for (int i = 0; i < 30; ++i) {
    long_names.push_back("sim/g/h/" + std::string(150, static_cast<char>('a' + i % 26)));
    long_words.push_back(i % 3 ? std::string(120, 'w') : "Volts \"quoted\" - bus");
  }
  // The long cases follow from the sizes, with a head of 71 bytes. Without words, a fifth name
  // brings the estimate to 908 bytes and a sixth to 1069, so 30 names take 6 parts of five. With
  // words, a third entry gives 868 and a fourth 1054, so they take 10 parts of three.
  struct Case {
    std::string kind, group;
    std::vector<std::string> entries, words;
    std::size_t parts;
  } cases[] = {
      {"datarefs", "", {"sim/a/b", "(top level)", "(this cockpit)"}, {}, 1},
      {"commands", "sim/x", {}, {}, 1},  // an unknown group: one empty part
      {"datarefs", "sim/g/h", long_names, {}, 6},
      {"datarefs", "sim/g/h", long_names, long_words, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group + " " + std::to_string(c.words.size()));
    const auto parts = found_parts(c.kind, c.group, c.entries, c.words);
    EXPECT_EQ(parts.size(), c.parts);
    const Whole whole = decoded(parts);
    EXPECT_EQ(whole.entries, c.entries);
    EXPECT_EQ(whole.words, c.words);
  }
  // The catalogue's own answers decode too; the switches take several parts.
  EXPECT_GT(answer_xp_find("datarefs", "sim/cockpit2/switches").size(), 1u);
  EXPECT_EQ(decoded(answer_xp_find("commands", "sim/lights")).words[0],
            "Beacon lights toggle");
  EXPECT_TRUE(answer_xp_find("planes", std::nullopt).empty());
}

TEST(SimNames, TheCockpitReadJoinsBothKindsAndSaysTheNamesChanged) {
  // Starts with no read done; the steps below share this object and depend on their order.
  SimNames names;
  const auto answer = [&](const char* message) {
    return names.answer(nlohmann::json::parse(message));
  };
  const auto groups = [&](const char* kind) {
    return decoded(*names.answer({{"xp_find", kind}})).entries;
  };
  EXPECT_EQ(groups("commands"), (std::vector<std::string>{"sim/fuel", "sim/lights"}));
  // The raw strings with "(this cockpit)" need the ~ delimiter, because the name's closing
  // parenthesis and the quote after it would end a plain one.
  EXPECT_TRUE(decoded(*answer(R"~({"xp_find": "datarefs", "group": "(this cockpit)"})~"))
                  .entries.empty());
  // Neither a component command nor another X-Plane command is taken as a request for names, and
  // neither counts as a read: the next answer must say generation 1.
  EXPECT_EQ(answer(R"({"command": "beacon_lights_on"})"), std::nullopt);
  EXPECT_EQ(answer(R"({"xp_command": "sim/lights/beacon_lights_toggle"})"), std::nullopt);

  EXPECT_EQ(*answer(R"({"xp_command": "brenlow_sim/cockpit/read"})"),
            std::vector<std::string>{R"({"type": "xp_catalogue", "generation": 1})"});
  // Same groups as before, with the cockpit after them although it would sort first.
  EXPECT_EQ(groups("commands"),
            (std::vector<std::string>{"sim/fuel", "sim/lights", "(this cockpit)"}));
  EXPECT_EQ(groups("datarefs").back(), "(this cockpit)");
  const Whole cockpit =
      decoded(*answer(R"~({"xp_find": "commands", "group": "(this cockpit)"})~"));
  EXPECT_EQ(cockpit.entries, (std::vector<std::string>{"sim/lights/beacon_lights_toggle",
                                                       "sim/fuel/fuel_pump_1_on",
                                                       "sim/fuel/fuel_pump_1_off"}));
  // The last text is empty but present, so each text still stands at its name's index.
  EXPECT_EQ(cockpit.words,
            (std::vector<std::string>{"Beacon light switch", "Fuel pump - left", ""}));
  // A repeated read is counted again, although the lists stay the same.
  EXPECT_EQ(*answer(R"({"xp_command": "brenlow_sim/cockpit/read"})"),
            std::vector<std::string>{R"({"type": "xp_catalogue", "generation": 2})"});
}

}  // namespace
}  // namespace brenlow::tools
