// The parts of xp_found answers: their exact bytes, the size bound with as
// many whole items as fit, the parts' numbers, and escaping.

#include "xplane/core/found_parts.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// Every part at most 1,024 bytes, as full as the next whole item (a name
// with its words) allows; the items in order over the parts, once each, each
// name's words beside it; part 1..n of n, also where n gains a digit.
TEST(FoundParts, PartsHoldAsManyWholeItemsAsFit) {
  struct Case {
    std::size_t items;
    std::size_t bytes;      // of each item
    std::size_t words = 0;  // bytes of each name's words, every third none
  };
  const Case cases[] = {{1, 20},         {40, 20},      {300, 60},
                        {500, 206},      {2000, 200},   {37, 1},
                        {150, 206, 120}, {150, 40, 60}, {1, 206, 120}};
  for (const Case& c : cases) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < c.items; ++i) {
      std::string name = "g/" + std::to_string(i);
      name.resize(std::max(c.bytes, name.size()), 'x');
      names.push_back(name);
    }
    std::vector<std::string> words;
    for (std::size_t i = 0; i < c.items; ++i) {
      // Quotes, escaped to twice their bytes, and an em dash's bytes.
      std::string w = i % 3 == 2 ? "" : "\"w\" \xC3\xA9 " + std::to_string(i);
      if (!w.empty()) w.resize(std::max(c.words, w.size()), 'w');
      words.push_back(c.words == 0 ? "" : w);
    }
    const auto items = views(names);
    const auto item_words = views(words);
    const auto parts = found_parts(protocol::KIND_DATAREFS, "g", items, item_words);
    std::vector<std::string> seen;
    std::vector<std::string> seen_words;
    for (std::size_t p = 0; p < parts.size(); ++p) {
      const std::string& part = parts[p];
      EXPECT_LE(part.size(), protocol::MAX_FOUND_BYTES) << c.items << " part " << p;
      const auto json = nlohmann::json::parse(part);
      EXPECT_EQ(json["part"], p + 1);
      EXPECT_EQ(json["parts"], parts.size());
      EXPECT_EQ(json["group"], "g");
      const std::size_t before = seen.size();
      for (const auto& name : json["names"]) seen.push_back(name.get<std::string>());
      for (const auto& w : json["words"]) seen_words.push_back(w.get<std::string>());
      EXPECT_EQ(seen_words.size(), seen.size()) << c.items << " part " << p;
      EXPECT_GT(seen.size(), before) << "an empty part";
      // The next item, with its separators, would not have fitted.
      if (p + 1 < parts.size()) {
        const std::string& w = words[seen.size()];
        const auto quotes = static_cast<std::size_t>(std::count(w.begin(), w.end(), '"'));
        EXPECT_GT(part.size() + 4 + names[seen.size()].size() + 4 + w.size() + quotes,
                  protocol::MAX_FOUND_BYTES)
            << c.items << " part " << p;
      }
    }
    EXPECT_EQ(seen, names) << c.items;
    EXPECT_EQ(seen_words, words) << c.items;
  }
}

}  // namespace
}  // namespace brenlow::xplane
