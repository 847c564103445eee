// Tests of the state listener against datagrams on an ephemeral port, and
// against senders that are not on this machine's loop-back address.

#include "simlink/state_listener.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <thread>

#include "simlink/brenlow_plugin.h"
#include "testing/bridge_fixture.h"

namespace brenlow::simlink {
namespace {

using Call = test::RecordingStates::Call;
using namespace std::chrono_literals;

class StateListenerTest : public test::BridgeFixture {
 protected:
  /// Sends every datagram of `bytes`, then a valid one as a marker, and waits
  /// until the marker has been translated: the listener is still serving.
  void send_and_settle(const std::vector<std::string>& bytes) {
    for (const auto& b : bytes) send_state(b);
    const auto before = markers_shown();
    send_state(R"({"type": "state_update", "component": "engine_running", "state": 1})");
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (markers_shown() == before) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline)
          << "the listener stopped serving";
      std::this_thread::sleep_for(1ms);
    }
  }
  std::ptrdiff_t markers_shown() const {
    auto calls = sink.calls();
    return std::count(calls.begin(), calls.end(),
                      Call{"show_component", "engine_running", "ON"});
  }
};

TEST_F(StateListenerTest, ValidUpdateReachesTheHost) {
  start_bridge();
  send_and_settle({R"({"type": "state_update", "component": "fuel_pump", "state": 1})"});
  auto calls = sink.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], (Call{"show_component", "fuel_pump", "ON"}));
}

TEST_F(StateListenerTest, BadDatagramsAreLoggedAndTheListenerGoesOn) {
  start_bridge();
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;  // none: dropped silently
  } cases[] = {
      {R"({"type": "other", "component": "fuel_pump", "state": 1})", {}},
      {R"({"component": "fuel_pump", "state": 1})", {}},
      {"{}", {}},
      {"[1, 2]",
       {"ERROR:brenlow:Error listening for states: the datagram holds JSON array, not an "
        "object"}},
      {"42",
       {"ERROR:brenlow:Error listening for states: the datagram holds JSON number, not "
        "an object"}},
      {R"({"type": "state_update", "comp)",
       {"ERROR:brenlow:Invalid JSON received for state update"}},
      {"", {"ERROR:brenlow:Invalid JSON received for state update"}},
      {"NaN", {"ERROR:brenlow:Invalid JSON received for state update"}},
      {"{\"type\": \"state_update\", \"component\": \"\xFF\", \"state\": 1}",
       {"ERROR:brenlow:Error listening for states: the datagram is not valid UTF-8"}},
      {R"({"type": "state_update", "component": "flap", "state": "down"})",
       {"INFO:brenlow:State update received: flap = down",
        "ERROR:brenlow:Error listening for states: flap state is not a number: down"}},
      {R"({"type": "state_update", "component": "magnetos", "state": [3]})",
       {"INFO:brenlow:State update received: magnetos = [3]",
        "ERROR:brenlow:Error listening for states: magnetos state is not a position: "
        "[3]"}},
      // More than 1024 bytes of valid JSON: cut to 1024 by the receive.
      {R"({"type": "state_update", "component": "fuel_pump", "state": 1, "pad": ")" +
           std::string(1100, 'x') + "\"}",
       {"ERROR:brenlow:Invalid JSON received for state update"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 80));
    const auto before = lines_after_start().size();
    send_and_settle({c.bytes});
    auto lines = lines_after_start();
    std::vector<std::string> new_lines(lines.begin() + static_cast<long>(before),
                                       lines.end());
    std::vector<std::string> expected = c.lines;
    // The marker's own line closes every case.
    expected.push_back("INFO:brenlow:State update received: engine_running = 1");
    EXPECT_EQ(new_lines, expected);
  }
  // Only the markers reached the host.
  for (const auto& call : sink.calls()) EXPECT_EQ(call.id, "engine_running");
}

TEST_F(StateListenerTest, QueuedDatagramsAreTakenTogetherInOrder) {
  start_bridge();
  // The first update is held inside the sink while the rest queue up on the
  // socket; the listener then takes them all in the same batch.
  sink.hold();
  constexpr int kBurst = 100;
  const char* const kComponents[] = {"fuel_pump", "pitot_heat", "nav_lights"};
  for (int i = 0; i < kBurst; ++i) {
    send_state(std::string(R"({"type": "state_update", "component": ")") +
               kComponents[i % 3] + R"(", "state": )" + std::to_string(i / 3 % 2) + "}");
  }
  ASSERT_TRUE(sink.wait_for_count(1, 5s));
  sink.release();
  ASSERT_TRUE(sink.wait_for_count(kBurst, 5s));
  auto calls = sink.calls();
  ASSERT_EQ(calls.size(), static_cast<std::size_t>(kBurst));
  for (int i = 0; i < kBurst; ++i) {
    EXPECT_EQ(calls[i].id, kComponents[i % 3]) << i;
    EXPECT_EQ(calls[i].value, i / 3 % 2 ? "ON" : "OFF") << i;
  }
  EXPECT_EQ(sink.batch_sizes(), std::vector<std::size_t>{kBurst});
  send_and_settle({});  // and serves on
}

TEST_F(StateListenerTest, MissingMembersArePassedAsNull) {
  start_bridge();
  send_and_settle({R"({"type": "state_update", "component": "fuel_pump"})",
                   R"({"type": "state_update", "state": 1})"});
  auto calls = sink.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], (Call{"show_component", "fuel_pump", "OFF"}));
  auto lines = logs.stderr_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "WARNING:brenlow:Unknown component received: null"),
            lines.end());
}

TEST_F(StateListenerTest, AnUpdateTheHostRefusesLeavesTheListenerServing) {
  start_bridge();
  sink.fail_with(std::make_error_code(std::errc::not_connected));
  send_state(R"({"type": "state_update", "component": "fuel_pump", "state": 1})");
  ASSERT_TRUE(sink.wait_for_count(1, 5s));
  sink.fail_with({});
  send_and_settle({});
}

TEST_F(StateListenerTest, PortAlreadyTakenIsLoggedAndCommandsStillGo) {
  test::FakeSimPeer squatter;  // holds a UDP port on 127.0.0.1
  config.listen.port(squatter.port());
  auto& bridge = start_bridge();
  EXPECT_FALSE(bridge.listen_endpoint());
  auto lines = logs.stderr_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.starts_with(
        "ERROR:brenlow:Debug Plugin: Error initializing state listener: ");
  }));
  EXPECT_TRUE(bridge.send_command_to_xplane("fuel_pump_on"));
  ASSERT_TRUE(peer.wait_for_count(1, 5s));
  EXPECT_EQ(peer.texts()[0], R"({"command": "fuel_pump_on"})");
}

TEST_F(StateListenerTest, ShutdownEndsTheListenerAtOnceAndSilently) {
  auto& bridge = start_bridge();
  const auto port = bridge.listen_endpoint()->port();
  const auto before = lines_after_start().size();
  const auto start = std::chrono::steady_clock::now();
  bridge.shutdown();
  // Woken, not waited for: well inside the 1 s receive time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms);
  peer.send_to(port, R"({"type": "state_update", "component": "fuel_pump", "state": 1})");
  EXPECT_EQ(lines_after_start().size(), before);
  EXPECT_TRUE(sink.calls().empty());
}

/// A local address other than the loop-back one: the source the machine would
/// use towards a documentation-only address (nothing is sent there).
std::optional<asio::ip::address> non_loopback_address(asio::io_context& io) {
  asio::ip::udp::socket probe(io);
  std::error_code ec;
  probe.open(asio::ip::udp::v4(), ec);
  if (!ec) probe.connect({asio::ip::make_address_v4("192.0.2.1"), 9}, ec);
  if (ec) return std::nullopt;
  const auto local = probe.local_endpoint(ec).address();
  if (ec || local.is_loopback() || local.is_unspecified()) return std::nullopt;
  return local;
}

class ListenerSenderTest : public test::BridgeFixture {};

TEST_F(ListenerSenderTest, DatagramsFromOtherAddressesAreDropped) {
  asio::io_context io;
  const auto address = non_loopback_address(io);
  if (!address) GTEST_SKIP() << "this machine has no address besides the loop-back one";
  auto& bridge = start_bridge();
  asio::ip::udp::socket outsider(io, {*address, 0});
  outsider.send_to(
      asio::buffer(std::string_view(
          R"({"type": "state_update", "component": "fuel_pump", "state": 1})")),
      *bridge.listen_endpoint());
  // Sent after it, from the loop-back address: once this one is handled, the
  // first has been received too.
  send_state(R"({"type": "state_update", "component": "avionics", "state": 1})");
  ASSERT_TRUE(sink.wait_for_count(1, 5s));
  EXPECT_EQ(sink.calls(), (std::vector<Call>{{"show_component", "avionics", "ON"}}));
}

}  // namespace
}  // namespace brenlow::simlink
