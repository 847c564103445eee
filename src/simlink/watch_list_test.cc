// The watch list: its parts' bytes and bound, the merge of sliders and value
// states, the retries and the checks of xp_watching, through the bridge.

#include "simlink/watch_list.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "simlink/datagram.h"
#include "testing/bridge_fixture.h"

namespace brenlow::simlink {
namespace {

using namespace std::chrono_literals;

// Checks the watch list at three levels: the text of the encoded parts, merge() on its own, and
// the exchange with the peer through a running bridge. In the bridge tests define() adds a value
// state, which makes the bridge send a list, and handle_state_datagram() plays the peer's answer.
// What was sent is then read from peer and what was warned about from logs. List numbers start at
// 1 for each test's bridge, which is why the expected texts can name them.
TEST(WatchListParts, AsManyWholeNamesAsFitInEachPart) {
  EXPECT_EQ(
      encode_xp_watch_parts({}, 1),
      std::vector<std::string>{R"({"xp_watch": [], "list": 1, "part": 1, "parts": 1})"});
  const std::vector<std::string> two = {"sim/a[1]", "sim/b"};
  EXPECT_EQ(
      encode_xp_watch_parts(two, 12),
      std::vector<std::string>{
          R"({"xp_watch": ["sim/a[1]", "sim/b"], "list": 12, "part": 1, "parts": 1})"});
  // 256 of the longest names, and names that fill a part to the byte or one
  // over: every part within the bound, the names back in order.
  for (std::size_t length : {200u, 60u, 1u}) {
    // The second number has 12 digits, so it takes more of each part and moves the places where
    // the names are divided.
    for (unsigned long long list : {1ull, 123456789012ull}) {
      SCOPED_TRACE(std::to_string(length) + " " + std::to_string(list));
      std::vector<std::string> names;
      for (int i = 0; i < 256; ++i) {
        std::string name = "x" + std::to_string(i) + "/";
        // Pads the name to the wanted length: for 60, "x7/" gets 57 letters. For 1 the prefix is
        // already longer, so a single letter is added. The index keeps all 256 names distinct.
        name += std::string(length > name.size() ? length - name.size() : 1, 'n');
        names.push_back(name);
      }
      const auto parts = encode_xp_watch_parts(names, list);
      std::vector<std::string> back;
      for (std::size_t k = 0; k < parts.size(); ++k) {
        EXPECT_LE(parts[k].size(), protocol::MAX_DATAGRAM_BYTES);
        const auto part = nlohmann::json::parse(parts[k]);
        EXPECT_EQ(part["list"], list);
        EXPECT_EQ(part["part"], k + 1);
        EXPECT_EQ(part["parts"], parts.size());
        for (const auto& name : part["xp_watch"]) back.push_back(name.get<std::string>());
        // Full: the next part's first name would not have fitted.
        if (k + 1 < parts.size()) {
          const auto next = nlohmann::json::parse(parts[k + 1]);
          // The 4 bytes are the quotes, comma and space that one more name would add. The limit is
          // lowered by 6, so a part may stop a few bytes short of full and still pass.
          EXPECT_GT(parts[k].size() + next["xp_watch"][0].get<std::string>().size() + 4,
                    protocol::MAX_DATAGRAM_BYTES - 6);
        }
      }
      // Equality with the input shows that no name was lost, repeated, split or moved between
      // parts.
      EXPECT_EQ(back, names);
    }
  }
}

TEST(WatchListParts, SlidersFirstDistinctAtMost256) {
  // "a" repeats within the sliders and "b" across the two lists. Each keeps its first place, so
  // only "c" and "d" are added from the values.
  const std::vector<std::string> sliders = {"a", "b", "a"}, values = {"c", "b", "d"};
  EXPECT_EQ(WatchList::merge(sliders, values),
            (std::vector<std::string>{"a", "b", "c", "d"}));
  std::vector<std::string> many;
  for (int i = 0; i < 300; ++i) many.push_back("n" + std::to_string(i));
  bool cut = false;
  // "first" takes one of the 256 places, which leaves 255 for n0 to n254; n255 to n299 are cut.
  // The temporary vector lives until the call ends, and merge() returns copies, so nothing
  // dangles.
  const auto merged = WatchList::merge(std::vector<std::string>{"first"}, many, &cut);
  EXPECT_TRUE(cut);
  ASSERT_EQ(merged.size(), 256u);
  EXPECT_EQ(merged.front(), "first");
  EXPECT_EQ(merged.back(), "n254");
}

class WatchListTest : public test::BridgeFixture {
 protected:
  void SetUp() override {
    // Set before the bridge starts. With two retries the warning then comes after three periods,
    // about 150 ms.
    config.watch_retry = 50ms;
    start_bridge();
  }
  void define(const std::string& state, const std::string& dataref) {
    ValueDef def;
    def.state = state;
    def.dataref = dataref;
    // A failed ASSERT leaves only this helper, not the test that called it; the definition is then
    // not given to the bridge.
    ASSERT_EQ(check_value_def(&def), "");
    bridge_->define_value(def);
  }
  std::size_t count_of(const std::string& text) const {
    const auto texts = peer.texts();
    // Whole texts are compared, so the same names under another list number do not count.
    return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), text));
  }
  std::vector<std::string> warnings() const {
    auto lines = logs.stderr_lines();
    // Keeps the warnings only, so that other log lines cannot disturb the exact comparisons.
    std::erase_if(lines, [](const std::string& l) { return !l.starts_with("WARNING:"); });
    return lines;
  }
};

TEST_F(WatchListTest, SentAgainTwiceWithoutAnAnswerThenOneWarning) {
  define("a", "sim/a");
  const std::string one = R"({"xp_watch": ["sim/a"], "list": 1, "part": 1, "parts": 1})";
  // Three copies are the first send and its two repeats.
  EXPECT_TRUE(peer.wait_for(
      [&](const auto& texts) { return std::count(texts.begin(), texts.end(), one) == 3; },
      5s));
  const std::string warning =
      "WARNING:brenlow:brenlow.xpl did not confirm the X-Plane datarefs watched (list 1, "
      "1 names): the value states and sliders may not follow the aircraft";
  // Waiting for the warning also makes sure that list 1 was given up, so defining b sends list 2
  // at once instead of waiting behind list 1.
  EXPECT_TRUE(logs.wait_for_line(warning, 5s));
  // An answered list is not sent again; a shorter count is said.
  define("b", "sim/b");
  // One name is fewer than the two sent: the answer still confirms the list, but with a warning.
  bridge_->handle_state_datagram(R"({"type": "xp_watching", "list": 2, "names": 1})");
  const std::string two =
      R"({"xp_watch": ["sim/a", "sim/b"], "list": 2, "part": 1, "parts": 1})";
  std::this_thread::sleep_for(200ms);  // four retry periods
  // A single copy after several periods shows that the answer stopped the retries.
  EXPECT_EQ(count_of(two), 1u);
  EXPECT_EQ(
      warnings(),
      (std::vector<std::string>{
          warning,
          "WARNING:brenlow:brenlow.xpl watches 1 of the 2 X-Plane datarefs of list 2"}));
}

TEST_F(WatchListTest, BadAnswersAreDroppedWithOneLinePerCause) {
  define("a", "sim/a");
  // The second round must add no lines. The first three texts fail on the list number, the next
  // three on the count and the last on a list never sent, so 14 datagrams give three warnings, in
  // the order the causes first appeared.
  for (int i = 0; i < 2; ++i) {
    for (const char* bad : {
             R"({"type": "xp_watching", "list": "1", "names": 1})",
             R"({"type": "xp_watching", "list": 0, "names": 1})",
             R"({"type": "xp_watching", "list": 1.5, "names": 1})",
             R"({"type": "xp_watching", "list": 1, "names": -1})",
             R"({"type": "xp_watching", "list": 1, "names": 257})",
             R"({"type": "xp_watching", "list": 1})",
             R"({"type": "xp_watching", "list": 9, "names": 1})",
         }) {
      bridge_->handle_state_datagram(bad);
    }
  }
  const std::string prefix = "WARNING:brenlow:Ignoring an xp_watching: ";
  const std::string suffix = " (further ones like it are not logged until a good one)";
  auto got = warnings();
  // No good answer is ever given here, so list 1 may run out of retries while the test runs. That
  // warning depends on timing and is taken out.
  std::erase_if(got,
                [](const std::string& l) { return l.find("did not confirm") != l.npos; });
  EXPECT_EQ(got, (std::vector<std::string>{
                     prefix + "its list is not a list number" + suffix,
                     prefix + "its names are not a count from 0 to 256" + suffix,
                     prefix + "it is for a list never sent" + suffix}));
}

}  // namespace
}  // namespace brenlow::simlink
