// Tests of the magneto START sequence, with short timings, against a peer that
// records the datagrams and their arrival times. Timers never fire early, so
// lower bounds on time are exact and upper bounds stay loose.

#include "simlink/magneto_sequence.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <thread>

#include "simlink/brenlow_plugin.h"
#include "testing/bridge_fixture.h"

namespace brenlow::simlink {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr char kStart[] = R"({"command": "magnetos_start"})";
constexpr char kBoth[] = R"({"command": "magnetos_both"})";

class MagnetoSequenceTest : public test::BridgeFixture {
 protected:
  MagnetoSequenceTest() {
    config.repeat_interval = 50ms;
    config.auto_stop_delay = 1000ms;
  }

  /// Waits for the one "magnetos_both", then a few more intervals, and checks
  /// that it is the last datagram and the only one. Returns its arrival time.
  Clock::time_point expect_ends_with_one_both() {
    auto both_arrived = [&] {
      for (const auto& d : peer.received()) {
        if (d.bytes == kBoth) return true;
      }
      return false;
    };
    const auto deadline = Clock::now() + 10s;
    while (!both_arrived() && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(4 * config.repeat_interval);
    auto received = peer.received();
    EXPECT_FALSE(received.empty());
    if (received.empty()) return Clock::now();
    EXPECT_EQ(received.back().bytes, kBoth) << "a datagram followed magnetos_both";
    EXPECT_EQ(std::count_if(received.begin(), received.end(),
                            [](const auto& d) { return d.bytes == kBoth; }),
              1);
    return received.back().arrived;
  }

  std::ptrdiff_t count_starts() {
    auto received = peer.received();
    return std::count_if(received.begin(), received.end(),
                         [](const auto& d) { return d.bytes == kStart; });
  }
};

TEST_F(MagnetoSequenceTest, PressThenReleaseSendsStartsThenOneBoth) {
  auto& bridge = start_bridge();
  bridge.start_magnetos_start_sequence();
  ASSERT_TRUE(peer.wait_for_count(2, 5s));
  auto first = peer.texts();
  EXPECT_EQ(first[0], kStart);
  EXPECT_EQ(first[1], kStart);  // back to back at the press
  ASSERT_TRUE(peer.wait_for_count(5, 5s)) << "the repeats did not come";
  bridge.stop_magnetos_start_sequence();
  expect_ends_with_one_both();
  // Released well before the auto-stop: its timer sends nothing more.
  std::this_thread::sleep_for(config.auto_stop_delay);
  EXPECT_EQ(peer.texts().back(), kBoth);
  auto lines = lines_after_start();
  EXPECT_EQ(lines.front(), "INFO:brenlow:Debug Plugin: Starting magnetos START sequence");
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "INFO:brenlow:Debug Plugin: Stopping magnetos START sequence"),
            lines.end());
}

TEST_F(MagnetoSequenceTest, WithoutReleaseTheAutoStopSendsOneBoth) {
  auto& bridge = start_bridge();
  const auto pressed = Clock::now();
  bridge.start_magnetos_start_sequence();
  const auto stopped = expect_ends_with_one_both();
  EXPECT_GE(stopped - pressed, config.auto_stop_delay);
  // One chain: at most one step per interval, plus the two at the press.
  EXPECT_LE(count_starts(), (stopped - pressed) / config.repeat_interval + 2);
  EXPECT_GE(count_starts(), 5);
  // A release afterwards sends nothing.
  const auto before = peer.received().size();
  bridge.stop_magnetos_start_sequence();
  std::this_thread::sleep_for(2 * config.repeat_interval);
  EXPECT_EQ(peer.received().size(), before);
}

TEST_F(MagnetoSequenceTest, ReleaseWithoutPressSendsNothing) {
  auto& bridge = start_bridge();
  bridge.stop_magnetos_start_sequence();
  EXPECT_TRUE(bridge.send_command_to_xplane("fuel_pump_on"));  // a marker
  ASSERT_TRUE(peer.wait_for_count(1, 5s));
  EXPECT_EQ(peer.texts(), std::vector<std::string>{R"({"command": "fuel_pump_on"})"});
  auto lines = logs.stderr_lines();
  EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("Stopping") != l.npos;
  }));
}

TEST_F(MagnetoSequenceTest, SecondPressMovesTheAutoStopAndAddsAChain) {
  auto& bridge = start_bridge();
  bridge.start_magnetos_start_sequence();
  std::this_thread::sleep_for(config.auto_stop_delay / 2);
  const auto second = Clock::now();
  const auto starts_before = count_starts();
  bridge.start_magnetos_start_sequence();
  const auto stopped = expect_ends_with_one_both();
  EXPECT_GE(stopped - second, config.auto_stop_delay);
  // One chain could send at most one start per interval; two chains send more.
  const auto one_chain_at_most = (stopped - second) / config.repeat_interval + 1 + 2;
  EXPECT_GT(count_starts() - starts_before, one_chain_at_most);
}

TEST_F(MagnetoSequenceTest, MagnetoReportsAreHeldBackWhileHolding) {
  auto& bridge = start_bridge();
  bridge.start_magnetos_start_sequence();
  bridge.handle_state_update("magnetos", 3);
  bridge.handle_state_update("magnetos", 4);
  bridge.handle_state_update("fuel_pump", 1);  // other components pass
  bridge.stop_magnetos_start_sequence();
  bridge.handle_state_update("magnetos", 3);
  using Call = test::RecordingStates::Call;
  EXPECT_EQ(sink.calls(), (std::vector<Call>{
                              {"show_component", "magnetos", "START"},
                              {"show_component", "fuel_pump", "ON"},
                              {"show_component", "magnetos", "BOTH"},
                          }));
  auto lines = logs.stderr_lines();
  EXPECT_EQ(
      std::count(lines.begin(), lines.end(),
                 "INFO:brenlow:Ignoring magnetos state update during START sequence"),
      1);
}

TEST_F(MagnetoSequenceTest, ShutdownWhileHoldingSendsBothFirst) {
  auto& bridge = start_bridge();
  bridge.start_magnetos_start_sequence();
  ASSERT_TRUE(peer.wait_for_count(3, 5s));
  const auto start = Clock::now();
  bridge.shutdown();
  EXPECT_LT(Clock::now() - start, config.auto_stop_delay)
      << "shutdown waited for the auto-stop";
  expect_ends_with_one_both();
  auto lines = logs.stderr_lines();
  EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.starts_with("ERROR:");
  })) << "a send of the sequence hit the closed socket";
}

}  // namespace
}  // namespace brenlow::simlink
