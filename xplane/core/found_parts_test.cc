// The parts of xp_found answers: their exact bytes, the size bound with as
// many whole items as fit, the parts' numbers, and escaping.

#include "xplane/core/found_parts.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "protocol/protocol.h"

namespace brenlow::xplane {
namespace {

std::vector<std::string_view> views(const std::vector<std::string>& items) {
  return {items.begin(), items.end()};
}

TEST(FoundParts, SmallAnswersByteForByte) {
  struct Case {
    const char* what;
    std::optional<std::string_view> group;
    std::vector<std::string> items;
    std::vector<std::string> words;
    std::string part;  // the one part
  };
  const Case cases[] = {
      {"groups",
       std::nullopt,
       {"(top level)", "sim/lights"},
       {},
       R"j({"type": "xp_found", "kind": "commands", "groups": ["(top level)", "sim/lights"], "part": 1, "parts": 1})j"},
      {"a group's names",
       "sim/lights",
       {"sim/lights/beacon_lights_on"},
       {"Beacon on"},
       R"({"type": "xp_found", "kind": "commands", "group": "sim/lights", "names": ["sim/lights/beacon_lights_on"], "words": ["Beacon on"], "part": 1, "parts": 1})"},
      {"an unknown group",
       "no/such",
       {},
       {},
       R"({"type": "xp_found", "kind": "commands", "group": "no/such", "names": [], "words": [], "part": 1, "parts": 1})"},
      {"no groups at all",
       std::nullopt,
       {},
       {},
       R"({"type": "xp_found", "kind": "commands", "groups": [], "part": 1, "parts": 1})"},
      {"texts escaped",
       "a\"b\\c\x01\xc3\xa9",
       {"x\ty"},
       {"a\"b"},
       R"({"type": "xp_found", "kind": "commands", "group": "a\"b\\c\u0001)"
       "\xc3\xa9"
       R"(", "names": ["x\u0009y"], "words": ["a\"b"], "part": 1, "parts": 1})"},
  };
  for (const Case& c : cases) {
    const auto items = views(c.items);
    const auto words = views(c.words);
    EXPECT_EQ(found_parts(protocol::KIND_COMMANDS, c.group, items, words),
              std::vector<std::string>{c.part})
        << c.what;
  }
}

// Every part at most 1,024 bytes, as full as the next whole item allows; the
// items in order over the parts, once each; part 1..n of n, also where n
// gains a digit.
TEST(FoundParts, PartsHoldAsManyWholeItemsAsFit) {
  struct Case {
    std::size_t items;
    std::size_t bytes;  // of each item
  };
  const Case cases[] = {{1, 20}, {40, 20}, {300, 60}, {500, 206}, {2000, 200}, {37, 1}};
  for (const Case& c : cases) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < c.items; ++i) {
      std::string name = "g/" + std::to_string(i);
      name.resize(std::max(c.bytes, name.size()), 'x');
      names.push_back(name);
    }
    const auto items = views(names);
    const auto parts = found_parts(protocol::KIND_DATAREFS, "g", items);
    std::vector<std::string> seen;
    for (std::size_t p = 0; p < parts.size(); ++p) {
      const std::string& part = parts[p];
      EXPECT_LE(part.size(), protocol::MAX_FOUND_BYTES) << c.items << " part " << p;
      const auto json = nlohmann::json::parse(part);
      EXPECT_EQ(json["part"], p + 1);
      EXPECT_EQ(json["parts"], parts.size());
      EXPECT_EQ(json["group"], "g");
      const std::size_t before = seen.size();
      for (const auto& name : json["names"]) seen.push_back(name.get<std::string>());
      EXPECT_GT(seen.size(), before) << "an empty part";
      // The next item, with its separator, would not have fitted.
      if (p + 1 < parts.size()) {
        EXPECT_GT(part.size() + 4 + names[seen.size()].size(), protocol::MAX_FOUND_BYTES)
            << c.items << " part " << p;
      }
    }
    EXPECT_EQ(seen, names) << c.items;
  }
}

}  // namespace
}  // namespace brenlow::xplane
