// Tests of the simulated aircraft's names: its xp_found parts are what
// brenlow's decoder takes, each within 1,024 bytes, and together the whole
// list in order.

#include "tools/sim_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simlink/found_datagram.h"

namespace brenlow::tools {
namespace {

TEST(SimNames, PartsFitTheListenerAndDecodeToTheWholeList) {
  std::vector<std::string> long_names;
  for (int i = 0; i < 30; ++i)
    long_names.push_back("sim/g/h/" + std::string(150, static_cast<char>('a' + i % 26)));
  struct Case {
    std::string kind, group;
    std::vector<std::string> entries;
    std::size_t parts;
  } cases[] = {
      {"datarefs", "", {"sim/a/b", "(top level)"}, 1},
      {"commands", "sim/x", {}, 1},  // an unknown group: one empty part
      {"datarefs", "sim/g/h", long_names, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    const auto parts = found_parts(c.kind, c.group, c.entries);
    ASSERT_EQ(parts.size(), c.parts);
    std::vector<std::string> whole;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      EXPECT_LE(parts[i].size(), 1024u);
      const auto decoded = simlink::decode_xp_found(parts[i]);
      ASSERT_TRUE(std::holds_alternative<simlink::FoundPart>(decoded))
          << std::get<std::string>(decoded) << "\n"
          << parts[i];
      const auto& part = std::get<simlink::FoundPart>(decoded);
      EXPECT_EQ(part.part, static_cast<int>(i + 1));
      EXPECT_EQ(part.parts, static_cast<int>(parts.size()));
      EXPECT_EQ(part.group.value_or(""), c.group);
      whole.insert(whole.end(), part.entries.begin(), part.entries.end());
    }
    EXPECT_EQ(whole, c.entries);
  }
  // The catalogue's own answers decode too; the switches take several parts.
  EXPECT_GT(answer_xp_find("datarefs", "sim/cockpit2/switches").size(), 1u);
  for (const auto& part : answer_xp_find("commands", std::nullopt)) {
    EXPECT_TRUE(
        std::holds_alternative<simlink::FoundPart>(simlink::decode_xp_found(part)))
        << part;
  }
  EXPECT_TRUE(answer_xp_find("planes", std::nullopt).empty());
}

}  // namespace
}  // namespace brenlow::tools
