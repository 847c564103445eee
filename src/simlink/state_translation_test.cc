// Tests of the state translation in the simulator link's own terms: values
// that cannot be compared. What the host shows of each component is tested
// in host/touch_portal_states_test.cc.

#include "simlink/state_translation.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "simlink/brenlow_plugin.h"
#include "simlink/bridge_config.h"
#include "testing/log_capture.h"
#include "testing/recording_states.h"

namespace brenlow::simlink {
namespace {

using nlohmann::json;

/// A bridge that only translates: its sockets are on ephemeral ports and no
/// peer listens.
struct TranslationTest : ::testing::Test {
  TranslationTest() {
    config.peer.port(9);  // discard; nothing is sent in these tests anyway
    config.listen.port(0);
  }
  BridgeConfig config;
  test::LogCapture logs;
  test::RecordingStates sink;
};

TEST_F(TranslationTest, ValuesThatCannotBeComparedThrow) {
  BrenlowPlugin bridge(sink, config);
  const json bad[][2] = {
      {"flap", "0.5"},
      {"flap", nullptr},
      {"flap", json::array({0.5})},
      {"flap", json::object()},
      {"magnetos", json::array({3})},
      {"magnetos", json::object({{"a", 3}})},
  };
  for (const auto& c : bad) {
    EXPECT_THROW(bridge.handle_state_update(c[0], c[1]), std::invalid_argument)
        << c[0] << " = " << c[1];
  }
  EXPECT_TRUE(sink.calls().empty());
}

}  // namespace
}  // namespace brenlow::simlink
