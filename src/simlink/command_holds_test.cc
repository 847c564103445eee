// Tests of the held X-Plane commands, through the bridge, with a short repeat
// and a short hold limit, against a peer that records the datagrams and their
// arrival times. Timers never fire early, so lower bounds on time are exact
// and upper bounds stay loose.

#include "simlink/command_holds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "testing/bridge_fixture.h"

namespace brenlow::simlink {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string held(std::string_view name) {
  return R"({"xp_command": ")" + std::string(name) + R"(", "hold": true})";
}
std::string released(std::string_view name) {
  return R"({"xp_command": ")" + std::string(name) + R"(", "hold": false})";
}

class CommandHoldsTest : public test::BridgeFixture {
 protected:
  CommandHoldsTest() {
    config.hold_repeat_interval = 20ms;
    config.hold_limit = 400ms;
  }

  std::ptrdiff_t count(const std::string& text) const {
    auto texts = peer.texts();
    return std::count(texts.begin(), texts.end(), text);
  }
  bool wait_for_text(const std::string& text, std::ptrdiff_t n = 1) {
    return peer.wait_for(
        [&](const auto& texts) {
          return std::count(texts.begin(), texts.end(), text) >= n;
        },
        10s);
  }
  /// The arrival times of the datagrams whose bytes are `text`.
  std::vector<Clock::time_point> arrivals(const std::string& text) const {
    std::vector<Clock::time_point> times;
    for (const auto& d : peer.received()) {
      if (d.bytes == text) times.push_back(d.arrived);
    }
    return times;
  }
  std::vector<std::string> warnings() const {
    auto lines = logs.stderr_lines();
    std::erase_if(lines, [](const std::string& l) { return !l.starts_with("WARNING:"); });
    return lines;
  }
  /// Lets a few repeat intervals pass: whatever was due has arrived.
  void settle() const { std::this_thread::sleep_for(5 * config.hold_repeat_interval); }
};

TEST_F(CommandHoldsTest, RepeatsEachHoldUntilItsOwnUp) {
  auto& bridge = start_bridge();
  const auto down = Clock::now();
  ASSERT_TRUE(bridge.hold_xp_command("sim/starters/engage_starter_1"));
  ASSERT_TRUE(bridge.hold_xp_command("sim/trim/up"));
  ASSERT_TRUE(wait_for_text(held("sim/starters/engage_starter_1"), 5));
  ASSERT_TRUE(wait_for_text(held("sim/trim/up"), 5));

  // The first repeat comes a whole interval after the down's own datagram.
  const auto starter = arrivals(held("sim/starters/engage_starter_1"));
  EXPECT_GE(starter[1] - down, config.hold_repeat_interval);
  EXPECT_GE(starter[4] - down, 4 * config.hold_repeat_interval);

  ASSERT_TRUE(bridge.release_xp_command("sim/starters/engage_starter_1"));
  const auto trim_before = count(held("sim/trim/up"));
  settle();
  // The other hold goes on repeating; the released one sends nothing more.
  EXPECT_GT(count(held("sim/trim/up")), trim_before);
  auto texts = peer.texts();
  auto end =
      std::find(texts.begin(), texts.end(), released("sim/starters/engage_starter_1"));
  ASSERT_NE(end, texts.end());
  EXPECT_EQ(std::find(end, texts.end(), held("sim/starters/engage_starter_1")),
            texts.end());

  ASSERT_TRUE(bridge.release_xp_command("sim/trim/up"));
  settle();
  texts = peer.texts();
  EXPECT_EQ(texts.back(), released("sim/trim/up"));
  EXPECT_EQ(count(released("sim/starters/engage_starter_1")), 1);
  EXPECT_EQ(count(released("sim/trim/up")), 1);
  // An up with nothing held sends nothing.
  EXPECT_FALSE(bridge.release_xp_command("sim/trim/up"));
  settle();
  EXPECT_EQ(peer.texts().size(), texts.size());
  EXPECT_TRUE(warnings().empty());
}

TEST_F(CommandHoldsTest, AHoldWithoutUpEndsAtTheLimitWithAWarning) {
  auto& bridge = start_bridge();
  const auto down = Clock::now();
  ASSERT_TRUE(bridge.hold_xp_command("sim/starters/engage_starter_1"));
  ASSERT_TRUE(wait_for_text(released("sim/starters/engage_starter_1")));
  settle();
  const auto received = peer.received();
  ASSERT_GE(received.size(), 2u);
  EXPECT_EQ(received.back().bytes, released("sim/starters/engage_starter_1"));
  EXPECT_GE(received.back().arrived - down, config.hold_limit);
  // Repeats came all along: about one per interval.
  EXPECT_GE(count(held("sim/starters/engage_starter_1")), 5);
  EXPECT_EQ(warnings(),
            std::vector<std::string>{
                "WARNING:brenlow:Releasing X-Plane command "
                "sim/starters/engage_starter_1: held for 0.4 s without a release"});
  // The late up finds nothing held.
  EXPECT_FALSE(bridge.release_xp_command("sim/starters/engage_starter_1"));
  settle();
  EXPECT_EQ(peer.texts().size(), received.size());
}

TEST_F(CommandHoldsTest, ADownAgainHoldsAfreshAndTheLimitStartsAgain) {
  config.hold_limit = 300ms;
  auto& bridge = start_bridge();
  ASSERT_TRUE(bridge.hold_xp_command("sim/trim/up"));
  std::this_thread::sleep_for(200ms);
  const auto again = Clock::now();
  ASSERT_TRUE(bridge.hold_xp_command("sim/trim/up"));
  ASSERT_TRUE(wait_for_text(released("sim/trim/up")));
  EXPECT_GE(arrivals(released("sim/trim/up")).front() - again, config.hold_limit);
  EXPECT_EQ(bridge.release_xp_command("sim/trim/up"), false);
}

TEST_F(CommandHoldsTest, ANinthHoldIsRefusedAndShutdownReleasesEveryHold) {
  config.hold_limit = 60s;
  auto& bridge = start_bridge();
  std::vector<std::string> names;
  for (int i = 0; i < 9; ++i) names.push_back("sim/test/cmd_" + std::to_string(i));
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(bridge.hold_xp_command(names[i]));
  EXPECT_FALSE(bridge.hold_xp_command(names[8]));
  // A name already held is not a ninth.
  EXPECT_TRUE(bridge.hold_xp_command(names[0]));
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(wait_for_text(held(names[i]), 3));
  EXPECT_EQ(warnings(), std::vector<std::string>{
                            "WARNING:brenlow:Ignoring brenlow.xp.command down for "
                            "sim/test/cmd_8: 8 X-Plane commands are held already"});

  bridge.shutdown();
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(wait_for_text(released(names[i])));
  settle();
  const auto texts = peer.texts();
  ASSERT_GE(texts.size(), 8u);
  // The last eight datagrams let the eight go, each once; nothing of the ninth.
  std::vector<std::string> last(texts.end() - 8, texts.end());
  std::sort(last.begin(), last.end());
  std::vector<std::string> expected;
  for (int i = 0; i < 8; ++i) expected.push_back(released(names[i]));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(last, expected);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(count(released(names[i])), 1);
  EXPECT_EQ(count(held(names[8])), 0);
  // Nothing is held after shutdown.
  EXPECT_FALSE(bridge.hold_xp_command(names[8]));
}

}  // namespace
}  // namespace brenlow::simlink
