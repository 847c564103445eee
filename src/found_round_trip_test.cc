// The names-on-request answer across the wire: brenlow.xpl's parts
// (xplane/core/found_parts) read back by brenlow's decoder
// (simlink/found_datagram). Each part fits brenlow's listener buffer, is
// accepted whole, and the parts put together are the list that was sent, in
// order: the two sides agree on the framing, the escaping, the numbering and
// the group rule.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "protocol/protocol.h"
#include "simlink/found_datagram.h"
#include "xplane/core/found_parts.h"

namespace brenlow {
namespace {

// `count` names of `group`, each padded to `bytes` bytes (at least the
// group, a '/', a letter and a number); dataref names with array elements
// now and then.
std::vector<std::string> names_of(const std::string& group, int count, std::size_t bytes,
                                  bool datarefs = false) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    std::string name = (group == protocol::TOP_LEVEL_GROUP ? "" : group + "/") + "n" +
                       std::to_string(i) + "_";
    const bool element = datarefs && i % 7 == 3;
    const std::size_t room = element ? bytes - 3 : bytes;
    if (name.size() < room) name.append(room - name.size(), 'x');
    if (element) name += "[" + std::to_string(i % 8) + "]";
    names.push_back(std::move(name));
  }
  return names;
}

struct RoundTrip {
  const char* what;
  std::string_view kind;
  std::optional<std::string> group;  // nothing: the list of groups
  std::vector<std::string> items;
  int parts;  // how many parts the answer takes
};

TEST(FoundRoundTrip, PartsSentAreThePartsRead) {
  std::vector<std::string> groups;
  for (std::size_t i = 0; i < protocol::MAX_GROUPS; ++i)
    groups.push_back("acme/group_" + std::to_string(i) + "/panel");
  const std::vector<RoundTrip> cases = {
      {"no groups at all", protocol::KIND_COMMANDS, std::nullopt, {}, 1},
      {"an unknown group", protocol::KIND_DATAREFS, "sim/nowhere", {}, 1},
      {"a few groups, the top level first",
       protocol::KIND_COMMANDS,
       std::nullopt,
       {std::string(protocol::TOP_LEVEL_GROUP), "laminar/B738", "sim/lights"},
       1},
      {"the most groups", protocol::KIND_DATAREFS, std::nullopt, groups, 0},
      {"a group's names, one part",
       protocol::KIND_DATAREFS,
       "sim/cockpit2/electrical",
       {"sim/cockpit2/electrical/battery_on[0]", "sim/cockpit2/electrical/battery_on[1]",
        "sim/cockpit2/electrical/bus_volts[0]"},
       1},
      {"names without a group", protocol::KIND_COMMANDS,
       std::string(protocol::TOP_LEVEL_GROUP),
       names_of(std::string(protocol::TOP_LEVEL_GROUP), 40, 30), 0},
      // 500 names of 200 bytes: over a hundred parts, so `parts` has
      // three digits and every part's room is counted with them.
      {"the largest group", protocol::KIND_DATAREFS, "acme/very/long",
       names_of("acme/very/long", 500, protocol::MAX_XP_PATH_BYTES, true), 0},
      // Names of every length near the point where a part is full.
      {"names of every length", protocol::KIND_COMMANDS, "acme/x",
       [] {
         std::vector<std::string> names;
         for (std::size_t bytes = 10; bytes <= 200; ++bytes)
           names.push_back(names_of("acme/x", 1, bytes).front());
         return names;
       }(),
       0},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string_view> items(c.items.begin(), c.items.end());
    const std::optional<std::string_view> group =
        c.group ? std::optional<std::string_view>(*c.group) : std::nullopt;
    const std::vector<std::string> sent = xplane::found_parts(c.kind, group, items);
    ASSERT_FALSE(sent.empty());
    if (c.parts > 0) {
      EXPECT_EQ(static_cast<int>(sent.size()), c.parts);
    }

    std::vector<std::string> read;
    for (std::size_t i = 0; i < sent.size(); ++i) {
      const std::string& bytes = sent[i];
      EXPECT_LE(bytes.size(), protocol::MAX_FOUND_BYTES) << bytes;
      const auto decoded = simlink::decode_xp_found(bytes);
      ASSERT_TRUE(std::holds_alternative<simlink::FoundPart>(decoded))
          << std::get<std::string>(decoded) << "\n"
          << bytes;
      const auto& part = std::get<simlink::FoundPart>(decoded);
      EXPECT_EQ(simlink::kind_text(part.kind), c.kind);
      EXPECT_EQ(part.group, c.group);
      EXPECT_EQ(part.part, static_cast<int>(i) + 1);
      EXPECT_EQ(part.parts, static_cast<int>(sent.size()));
      // As full as the buffer allows: the next item would not have fitted.
      if (i + 1 < sent.size()) {
        EXPECT_GT(bytes.size(), protocol::MAX_FOUND_BYTES - 220);
      }
      read.insert(read.end(), part.entries.begin(), part.entries.end());
    }
    EXPECT_EQ(read, c.items);
  }
}

}  // namespace
}  // namespace brenlow
