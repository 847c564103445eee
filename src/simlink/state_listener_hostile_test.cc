// The state listener against senders that are not on this machine's loop-back
// address.

#include "simlink/brenlow_plugin.h"

#include <gtest/gtest.h>

#include "testing/bridge_fixture.h"

namespace brenlow::simlink {
namespace {

using Call = testing::RecordingSink::Call;
using namespace std::chrono_literals;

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

class ListenerSenderTest : public testing::BridgeFixture {};

TEST_F(ListenerSenderTest, DatagramsFromOtherAddressesAreDropped) {
  asio::io_context io;
  const auto address = non_loopback_address(io);
  if (!address) GTEST_SKIP() << "this machine has no address besides the loop-back one";
  auto& bridge = start_bridge();
  asio::ip::udp::socket outsider(io, {*address, 0});
  outsider.send_to(
      asio::buffer(std::string_view(R"({"type": "state_update", "component": "fuel_pump", "state": 1})")),
      *bridge.listen_endpoint());
  // Sent after it, from the loop-back address: once this one is handled, the
  // first has been received too.
  send_state(R"({"type": "state_update", "component": "avionics", "state": 1})");
  ASSERT_TRUE(sink.wait_for_count(1, 5s));
  EXPECT_TRUE(logs.wait_for_line(
      "INFO:brenlow:Touch Portal state updated: brenlow.state.avionics = ON", 5s));
  EXPECT_EQ(sink.calls(),
            (std::vector<Call>{{"stateUpdate", "brenlow.state.avionics", "ON", ""}}));
}

}  // namespace
}  // namespace brenlow::simlink
