// Fuzz target: what Touch Portal sends on the plugin's connection.
//
// The input is cut into lines at its line feeds, as the client's framing cuts
// the stream (longer than MAX_LINE_BYTES: dropped), and each line goes to the
// client's dispatch. The handlers are the program's own action and Flaps
// slider handlers, on a bridge whose peer is a socket nobody reads, and a checker that
// checks what every event carries: an object, never another plugin's message.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "host/action_dispatch.h"
#include "host/flaps_connector.h"
#include "host/tp_client.h"
#include "simlink/brenlow_plugin.h"

namespace {

using brenlow::fuzz::require;
using brenlow::host::TPClient;

class NullSink : public brenlow::StateSink {
 public:
  std::error_code createState(std::string_view, std::string_view, std::string_view,
                              std::string_view) override {
    return {};
  }
  std::error_code stateUpdate(std::string_view, std::string_view) override { return {}; }
  std::error_code connectorUpdate(std::string_view, int) override { return {}; }
};

brenlow::simlink::BrenlowPlugin& bridge() {
  static NullSink sink;
  // The peer: a socket that is bound but never read, so sends succeed without
  // the kernel answering each with a port-unreachable message.
  static asio::io_context io;
  static asio::ip::udp::socket peer(
      io, asio::ip::udp::endpoint(asio::ip::address_v4::loopback(), 0));
  static auto* plugin = [] {
    brenlow::simlink::BridgeConfig config;
    config.listen.port(0);
    config.peer = peer.local_endpoint();
    // A held START repeats on the worker thread while inputs run, and each
    // chain ends soon after its release; it never stops by itself.
    config.repeat_interval = std::chrono::milliseconds(10);
    config.auto_stop_delay = std::chrono::hours(1);
    return new brenlow::simlink::BrenlowPlugin(sink, config);
  }();
  return *plugin;
}

void check_payload(const nlohmann::json& payload) {
  require(payload.is_object(), "an event without an object");
  auto id = payload.find("pluginId");
  require(id == payload.end() || *id == "brenlow", "another plugin's message was raised");
}

TPClient& client() {
  static auto* tp = [] {
    auto* c = new TPClient("brenlow", "Plugin BRENLOW", "INFO", "/dev/null");
    for (auto event :
         {TPClient::Event::kConnect, TPClient::Event::kInfo, TPClient::Event::kAction,
          TPClient::Event::kConnectorChange, TPClient::Event::kShutdown}) {
      c->on(event, check_payload);
    }
    c->on(TPClient::Event::kAction, [](const nlohmann::json& payload) {
      brenlow::host::onAction(bridge(), payload);
    });
    c->on(TPClient::Event::kConnectorChange, [](const nlohmann::json& payload) {
      brenlow::host::onConnectorChange(bridge(), payload);
    });
    c->map_hold(std::string(brenlow::host::MAGNETOS_START_PRESS),
                std::string(brenlow::host::MAGNETOS_START_PRESS),
                std::string(brenlow::host::MAGNETOS_START_RELEASE));
    return c;
  }();
  return *tp;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  brenlow::fuzz::silence_logs();
  client();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const auto line = rest.substr(0, end);
    if (line.size() <= TPClient::MAX_LINE_BYTES) client().handle_line(line);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  bridge().stop_magnetos_start_sequence();  // each input starts from rest
  return 0;
}
