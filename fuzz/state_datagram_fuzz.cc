// Fuzz target: one state-update datagram from the simulator-side peer.
//
// The bytes go where the listener hands a received datagram (at most 1024
// bytes, as the receive cuts them): the UTF-8 check, the JSON parse, the
// translation and the update handed to Touch Portal. Every update must name
// one of our states and carry one of the texts that state can show.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "plugin.h"
#include "simlink/brenlow_plugin.h"
#include "state_sink.h"

namespace {

using brenlow::fuzz::require;

/// Checks every update as it arrives; keeps nothing, so long runs stay small.
class CheckingSink : public brenlow::StateSink {
 public:
  std::error_code createState(std::string_view, std::string_view, std::string_view,
                              std::string_view) override {
    require(false, "a datagram declared a state");
    return {};
  }
  std::error_code stateUpdate(std::string_view id, std::string_view value) override {
    static const std::set<std::string, std::less<>> values = {
        "ON",     "OFF",     "RIGHT",   "LEFT",    "BOTH",    "START",  "UNKNOWN",
        "Flap_0", "Flap_10", "Flap_20", "Flap_30", "COCKPIT", "WINGMAN"};
    require(id.starts_with("brenlow.state."), "update of a state that is not ours");
    require(values.contains(value), "update with a text no state shows");
    return {};
  }
  std::error_code connectorUpdate(std::string_view id, int value) override {
    require(id == brenlow::FLAPS_CONNECTOR_ID, "update of a connector that is not ours");
    require(value == 0 || value == 33 || value == 66 || value == 100,
            "the slider moved to no flap detent");
    return {};
  }
};

brenlow::simlink::BrenlowPlugin& bridge() {
  static CheckingSink sink;
  static auto* plugin = [] {
    brenlow::simlink::BridgeConfig config;
    config.listen.port(0);  // the fuzzer feeds bytes directly; no peer sends
    return new brenlow::simlink::BrenlowPlugin(sink, config);
  }();
  return *plugin;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  brenlow::fuzz::silence_logs();
  bridge();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kReceiveBuffer = 1024;
  const std::string_view bytes(reinterpret_cast<const char*>(data),
                               size < kReceiveBuffer ? size : kReceiveBuffer);
  bridge().handle_state_datagram(bytes);
  return 0;
}
