// Tests of the bridge's command link and status datagrams, and of the
// addresses the bridge uses.

#include "simlink/command_link.h"

#include <gtest/gtest.h>

#include "simlink/brenlow_plugin.h"
#include "simlink/bridge_config.h"
#include "testing/bridge_fixture.h"

namespace brenlow::simlink {
namespace {

using namespace std::chrono_literals;

class CommandLinkTest : public test::BridgeFixture {};

// The fixture's peer is a real UDP receiver, so the test waits for the datagram to arrive before
// it compares texts. The three log lines are compared as a whole list, which fixes their order and
// rules out any extra line between or after them.
TEST_F(CommandLinkTest, CommandGoesOutAsOneDatagramWithItsLogLines) {
  auto& bridge = start_bridge();
  EXPECT_TRUE(bridge.send_command_to_xplane("beacon_lights_on"));
  ASSERT_TRUE(peer.wait_for_count(1, 5s));
  EXPECT_EQ(peer.texts(), std::vector<std::string>{R"({"command": "beacon_lights_on"})"});
  EXPECT_EQ(
      lines_after_start(),
      (std::vector<std::string>{
          "INFO:brenlow:Debug Plugin: Command sent from Touch Portal to Xplane via "
          "UDP socket: beacon_lights_on",
          R"(INFO:brenlow:Debug Plugin: Command message sent to Xplane: {"command": "beacon_lights_on"})",
          "INFO:brenlow:Debug Plugin: Success Command message has been sent to "
          "Xplane via UDP socket: beacon_lights_on",
      }));
}

TEST_F(CommandLinkTest, StatusDatagramsAreAsciiAndLogged) {
  auto& bridge = start_bridge();
  bridge.send_running_status("running");
  bridge.send_version_status("1.0-\xC3\xA9");
  ASSERT_TRUE(peer.wait_for_count(2, 5s));
  EXPECT_EQ(peer.texts(), (std::vector<std::string>{
                              R"({"running_status": "running"})",
                              R"({"version_status": "1.0-\u00e9"})",
                          }));
  EXPECT_EQ(lines_after_start(),
            (std::vector<std::string>{
                "INFO:brenlow:[Running] Status sent to X-Plane: running",
                "INFO:brenlow:[Version] Status sent to X-Plane: 1.0-\xC3\xA9",
            }));
}

TEST_F(CommandLinkTest, NoPeerListeningStillCountsAsSent) {
  asio::ip::udp::endpoint nobody;
  {
    // The inner scope ends the peer's life before the bridge exists, so its port was free a moment
    // ago and nobody listens there. Only the endpoint is kept.
    test::FakeSimPeer gone;  // takes a free port and gives it back
    nobody = gone.endpoint();
  }
  config.peer = nobody;
  bridge_ = std::make_unique<BrenlowPlugin>(sink, config);
  EXPECT_TRUE(bridge_->send_command_to_xplane("fuel_pump_on"));
  // The second send is the one that matters: an ICMP answer to the first could otherwise surface
  // here as an error.
  EXPECT_TRUE(bridge_->send_command_to_xplane("fuel_pump_off"));
}

TEST_F(CommandLinkTest, AfterShutdownSendsFailAndAreLogged) {
  auto& bridge = start_bridge();
  bridge.shutdown();
  bridge.shutdown();  // a second call changes nothing
  // Closing the socket leaves command_socket_created_ true, so this call still takes the full
  // path: both announcing lines, then the error of the failed send. With the one line of the
  // failed status, that makes the four lines checked below.
  EXPECT_FALSE(bridge.send_command_to_xplane("fuel_pump_on"));
  bridge.send_running_status("running");
  auto lines = lines_after_start();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0],
            "INFO:brenlow:Debug Plugin: Command sent from Touch Portal to Xplane via UDP "
            "socket: fuel_pump_on");
  EXPECT_EQ(
      lines[1],
      R"(INFO:brenlow:Debug Plugin: Command message sent to Xplane: {"command": "fuel_pump_on"})");
  EXPECT_TRUE(lines[2].starts_with("ERROR:brenlow:Debug Plugin: Error sending command: "))
      << lines[2];
  EXPECT_TRUE(
      lines[3].starts_with("ERROR:brenlow:[Running] Failed to send running status: "))
      << lines[3];
  EXPECT_EQ(peer.received().size(), 0u);
}

TEST_F(CommandLinkTest, ListensOnTheLoopbackAddressOnly) {
  auto& bridge = start_bridge();
  ASSERT_TRUE(bridge.listen_endpoint());
  EXPECT_EQ(bridge.listen_endpoint()->address().to_string(), "127.0.0.1");
  // A default BridgeConfig is checked here, not the fixture's config, which may use other ports.
  EXPECT_EQ(BridgeConfig().listen.address().to_string(), "127.0.0.1");
  EXPECT_EQ(BridgeConfig().listen.port(), 5051);
  EXPECT_EQ(BridgeConfig().peer.address().to_string(), "127.0.0.1");
  EXPECT_EQ(BridgeConfig().peer.port(), 5050);
}

}  // namespace
}  // namespace brenlow::simlink
