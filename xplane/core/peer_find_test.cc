// Names on request through the peer: xp_find read, answered from the
// catalogue in xp_found parts once it is built, paced per frame, bounded.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "testing/temp_dir.h"
#include "xplane/core/fake_sim.h"
#include "xplane/core/peer.h"

namespace brenlow::xplane {
namespace {

using brenlow::test::TempDir;

class PeerFindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_.folder = dir_.path;
    std::filesystem::create_directories(dir_.path / "Resources/plugins");
  }
  void commands_txt(const std::string& text) const {
    std::ofstream(dir_.path / "Resources/plugins/Commands.txt", std::ios::binary) << text;
  }
  /// Ticks `n` frames; the xp_found parts sent in each.
  std::vector<std::vector<std::string>> frames(int n) {
    std::vector<std::vector<std::string>> found;
    for (int i = 0; i < n; ++i) {
      sent_.clear();
      sim_.clock += 1.0 / 60;
      peer_.tick();
      found.emplace_back();
      for (auto& d : sent_) {
        if (d.starts_with(R"({"type": "xp_found")")) found.back().push_back(d);
      }
    }
    return found;
  }
  /// The parts of the next `n` frames, in order.
  std::vector<std::string> parts(int n) {
    std::vector<std::string> all;
    for (auto& frame : frames(n)) all.insert(all.end(), frame.begin(), frame.end());
    return all;
  }

  TempDir dir_;
  FakeSim sim_;
  std::vector<std::string> sent_;
  Peer peer_{sim_, [this](std::string_view d) { sent_.emplace_back(d); }};
};

// A request that comes while the catalogue is built is answered when it is
// built; an unknown group is one part without names.
TEST_F(PeerFindTest, AnswersOnceBuiltByteForByte) {
  commands_txt(
      "sim/lights/beacon_lights_on  Beacon on.\nsim/lights/nav_lights_on\n"
      "sim/view/chase\n");
  peer_.resolve();
  peer_.handle_datagram(R"({"xp_find": "commands"})");
  peer_.handle_datagram(R"({"xp_find": "commands", "group": "sim/lights"})");
  peer_.handle_datagram(R"({"xp_find": "datarefs", "group": "no/such/group"})");
  // Commands.txt, the mapping's commands (no DataRefs.txt), the sort.
  const auto found = frames(3);
  for (int i = 0; i < 2; ++i)
    EXPECT_TRUE(found[static_cast<std::size_t>(i)].empty()) << i;
  EXPECT_EQ(
      found[2],
      (std::vector<std::string>{
          R"({"type": "xp_found", "kind": "commands", "groups": ["sim/lights", "sim/view"], "part": 1, "parts": 1})",
          R"({"type": "xp_found", "kind": "commands", "group": "sim/lights", "names": ["sim/lights/beacon_lights_on", "sim/lights/nav_lights_on"], "words": ["Beacon on.", ""], "part": 1, "parts": 1})",
          R"({"type": "xp_found", "kind": "datarefs", "group": "no/such/group", "names": [], "words": [], "part": 1, "parts": 1})"}));
  // Built: the next request is answered at the next frame.
  peer_.handle_datagram(R"({"xp_find": "datarefs"})");
  EXPECT_EQ(
      parts(1),
      std::vector<std::string>{
          R"({"type": "xp_found", "kind": "datarefs", "groups": [], "part": 1, "parts": 1})"});
}

// At most 8 parts a frame over all requests, first come first served; a
// request waiting already is not queued twice; at most 16 wait.
TEST_F(PeerFindTest, EightPartsAFrameOverAllRequests) {
  std::string text;
  for (int g = 0; g < 300; ++g)
    text += "group_" + std::to_string(g) + "_with_a_longer_name/of/x\n";
  for (int n = 0; n < 40; ++n)
    text += "one/group/" + std::string(60, 'n') + std::to_string(n) + "\n";
  commands_txt(text);
  peer_.resolve();
  peer_.handle_datagram(R"({"xp_find": "commands"})");
  peer_.handle_datagram(R"({"xp_find": "commands", "group": "one/group"})");
  peer_.handle_datagram(R"({"xp_find": "commands"})");  // waits already
  for (int i = 0; i < 20; ++i) {
    peer_.handle_datagram(R"({"xp_find": "commands", "group": "g)" + std::to_string(i) +
                          "\"}");
  }
  std::vector<std::string> all;
  for (const auto& frame : frames(30)) {
    EXPECT_LE(frame.size(), 8u);
    all.insert(all.end(), frame.begin(), frame.end());
  }
  ASSERT_FALSE(all.empty());
  const auto first = nlohmann::json::parse(all.front());
  const int group_parts = first["parts"];
  EXPECT_GE(group_parts, 8);  // 301 groups of 20 bytes and more
  std::size_t groups = 0;
  for (int p = 0; p < group_parts; ++p) {
    const auto part = nlohmann::json::parse(all[static_cast<std::size_t>(p)]);
    EXPECT_EQ(part["part"], p + 1);
    EXPECT_TRUE(part.contains("groups"));
    groups += part["groups"].size();
  }
  EXPECT_EQ(groups, 301u);
  const auto names = nlohmann::json::parse(all[static_cast<std::size_t>(group_parts)]);
  EXPECT_EQ(names["group"], "one/group");
  const int name_parts = names["parts"];
  EXPECT_GE(name_parts, 2);
  // The groups, the one group's names, and 14 of the 20 unknown groups: 16
  // requests wait at most.
  EXPECT_EQ(all.size(), static_cast<std::size_t>(group_parts + name_parts + 14));
  EXPECT_EQ(std::count(sim_.logs.begin(), sim_.logs.end(),
                       "xp_find: more than 16 requests waiting: further ones are dropped "
                       "until they are answered (not logged again)"),
            1);
}

// A group of more than 150 names that cannot split is sent in runs of 150;
// at most 2,000 groups, the first in order, the cut logged once.
TEST_F(PeerFindTest, GroupsInRunsOf150AndTwoThousandGroupsAtMost) {
  std::string text;
  for (int n = 0; n < 600; ++n) text += "big/group/n" + std::to_string(1000 + n) + "\n";
  for (int g = 0; g < 2100; ++g) text += "g" + std::to_string(10000 + g) + "/x\n";
  commands_txt(text);
  peer_.resolve();
  for (int twice = 0; twice < 2; ++twice) {
    peer_.handle_datagram(R"j({"xp_find": "commands", "group": "big/group (4)"})j");
    peer_.handle_datagram(R"({"xp_find": "commands"})");
    std::vector<std::string> names, groups;
    for (const auto& d : parts(40)) {
      const auto part = nlohmann::json::parse(d);
      for (const auto& n : part.value("names", nlohmann::json::array()))
        names.push_back(n);
      for (const auto& g : part.value("groups", nlohmann::json::array()))
        groups.push_back(g);
    }
    ASSERT_EQ(names.size(), 150u);
    EXPECT_EQ(names.front(), "big/group/n1450");
    EXPECT_EQ(names.back(), "big/group/n1599");
    ASSERT_EQ(groups.size(), 2000u);
    EXPECT_EQ(groups.front(), "big/group (1)");
    EXPECT_EQ(groups[3], "big/group (4)");
    EXPECT_EQ(groups.back(), "g11995");
  }
  EXPECT_EQ(std::count(sim_.logs.begin(), sim_.logs.end(),
                       "xp_find: more than 2000 groups of commands: the first 2000 are "
                       "sent (not logged again)"),
            1);
}

// A request that is not one is logged once per cause and not answered.
TEST_F(PeerFindTest, BadRequestsAreLoggedOnceAndNotAnswered) {
  struct Case {
    std::string datagram;
    const char* line;
  };
  const char* bad_kind = R"(xp_find: must be "commands" or "datarefs" (ignored))";
  const char* bad_group =
      R"(xp_find: "group" must be a text of 1 to 200 bytes (ignored))";
  const Case cases[] = {
      {R"({"xp_find": 1})", bad_kind},
      {R"({"xp_find": "planes"})", bad_kind},
      {R"({"xp_find": "commands", "group": 5})", bad_group},
      {R"({"xp_find": "commands", "group": ""})", bad_group},
      {R"({"xp_find": "commands", "group": ")" + std::string(201, 'g') + "\"}",
       bad_group},
      {R"({"xp_find": "datarefs", "group": "a\u0001b"})", bad_group},
  };
  peer_.resolve();
  frames(10);
  for (const Case& c : cases) {
    peer_.handle_datagram(c.datagram);
    EXPECT_TRUE(parts(2).empty()) << c.datagram;
    EXPECT_EQ(std::count(sim_.logs.begin(), sim_.logs.end(), c.line), 1) << c.datagram;
  }
  // 200 bytes of any text but control characters is a group (none we have).
  const std::string odd = "\\\"\xc3\xa9" + std::string(196, 'g');
  peer_.handle_datagram(R"({"xp_find": "commands", "group": "\\\")" +
                        std::string("\xc3\xa9") + std::string(196, 'g') + "\"}");
  const auto answer = parts(5);  // the catalogue is built first
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(answer[0])["group"], odd);
}

}  // namespace
}  // namespace brenlow::xplane
