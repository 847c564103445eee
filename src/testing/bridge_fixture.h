// BridgeFixture: a bridge wired to a FakeSimPeer on ephemeral loop-back
// ports, with its log captured, its states recorded in the simulator link's
// own terms (RecordingStates). BridgeFixtureBase is what it shares with
// HostBridgeFixture, whose states go the way to Touch Portal.

#ifndef BRENLOW_TESTING_BRIDGE_FIXTURE_H_
#define BRENLOW_TESTING_BRIDGE_FIXTURE_H_

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "simlink/brenlow_plugin.h"
#include "simlink/bridge_config.h"
#include "state_sink.h"
#include "testing/fake_sim_peer.h"
#include "testing/log_capture.h"
#include "testing/recording_states.h"

namespace brenlow::test {

using namespace std::chrono_literals;

class BridgeFixtureBase : public ::testing::Test {
 protected:
  /// Starts the bridge; tests may change `config` first.
  simlink::BrenlowPlugin& start_bridge() {
    config.peer = peer.endpoint();
    bridge_ = std::make_unique<simlink::BrenlowPlugin>(bridge_states(), config);
    return *bridge_;
  }
  /// Where the bridge's states go. Fixtures that derive from this destroy the
  /// bridge before it.
  virtual StateSink& bridge_states() = 0;

  /// Sends `bytes` to the bridge's state listener.
  void send_state(std::string_view bytes) {
    peer.send_to(bridge_->listen_endpoint()->port(), bytes);
  }
  /// Runs `act`, then has the bridge send a marker command, and returns the
  /// datagrams that reached the peer in between.
  std::vector<std::string> datagrams_during(const std::function<void()>& act) {
    const auto before = peer.texts().size();
    act();
    bridge_->send_command_to_xplane("marker");
    EXPECT_TRUE(peer.wait_for(
        [before](const auto& texts) {
          return texts.size() > before && texts.back() == R"({"command": "marker"})";
        },
        5s));
    auto texts = peer.texts();
    return {texts.begin() + static_cast<std::ptrdiff_t>(before), texts.end() - 1};
  }
  /// Lines logged after the bridge's own start-up lines.
  std::vector<std::string> lines_after_start() const {
    auto lines = logs.stderr_lines();
    std::erase_if(lines, [](const std::string& l) {
      return l.starts_with("INFO:brenlow:Debug Plugin: Network socket initialized") ||
             l.starts_with(
                 "INFO:brenlow:Debug Plugin: Touch Portal State listener started");
    });
    return lines;
  }

  LogCapture logs;
  FakeSimPeer peer;
  simlink::BridgeConfig config = [] {
    simlink::BridgeConfig c;
    c.listen.port(0);
    return c;
  }();
  std::unique_ptr<simlink::BrenlowPlugin> bridge_;
};

class BridgeFixture : public BridgeFixtureBase {
 protected:
  ~BridgeFixture() override { bridge_.reset(); }
  StateSink& bridge_states() override { return sink; }

  RecordingStates sink;
};

}  // namespace brenlow::test

#endif  // BRENLOW_TESTING_BRIDGE_FIXTURE_H_
