// Fuzz target: what Touch Portal sends on the plugin's connection.
//
// The input is cut into lines at its line feeds, as the client's framing cuts
// the stream (longer than MAX_LINE_BYTES: dropped), and each line goes to the
// client's dispatch. The handlers are the program's own: actions, held actions,
// sliders, page changes and short connector ids, on a bridge whose peer is a
// socket read after each input. A checker checks what every event carries (an
// object, never another plugin's message) and what reaches the peer: only our
// datagrams, each exactly as its encoder writes it, with valid names.

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/action_dispatch.h"
#include "host/flaps_connector.h"
#include "host/pick_actions.h"
#include "host/state_catalogue.h"
#include "host/touch_portal_sink.h"
#include "host/touch_portal_states.h"
#include "host/tp_client.h"
#include "host/xp_actions.h"
#include "protocol/protocol.h"
#include "simlink/brenlow_plugin.h"
#include "simlink/bridge_config.h"
#include "simlink/datagram.h"
#include "simlink/found_datagram.h"
#include "xp_name.h"

namespace {

using brenlow::fuzz::require;
using brenlow::host::TPClient;

class NullSink : public brenlow::host::TouchPortalSink {
 public:
  std::error_code createState(std::string_view, std::string_view, std::string_view,
                              std::string_view) override {
    return {};
  }
  std::error_code removeState(std::string_view) override { return {}; }
  std::error_code stateUpdate(std::string_view, std::string_view) override { return {}; }
  std::error_code connectorUpdate(std::string_view, int) override { return {}; }
  std::error_code choiceUpdate(std::string_view id, std::span<const std::string> values,
                               std::string_view instance) override {
    // Only a pick action's name list, for the instance being edited: the
    // peer is never heard here, so its placeholder, or the learned names
    // (none).
    bool name_list = false;
    for (const auto& action : brenlow::host::pick_actions())
      name_list = name_list || id == action.name_list;
    require(name_list, "a choiceUpdate of a list that is not a pick action's names");
    require(!instance.empty() && instance.size() <= 256,
            "a name list updated without its instance");
    require(values.empty() ||
                (values.size() == 1 && values[0] == brenlow::protocol::NOT_ANSWERING),
            "a name list with names nobody sent");
    return {};
  }
};

// The peer: a bound socket, so sends succeed without the kernel answering each
// with a port-unreachable message; read after each input.
asio::ip::udp::socket& peer() {
  static asio::io_context io;
  static asio::ip::udp::socket socket(
      io, asio::ip::udp::endpoint(asio::ip::address_v4::loopback(), 0));
  return socket;
}

brenlow::host::TouchPortalStates& states() {
  static NullSink sink;
  static brenlow::host::TouchPortalStates states(sink);
  return states;
}

brenlow::simlink::BrenlowPlugin& bridge() {
  static auto* plugin = [] {
    brenlow::simlink::BridgeConfig config;
    config.listen.port(0);
    config.peer = peer().local_endpoint();
    // A held START repeats on the worker thread while inputs run, and each
    // chain ends soon after its release; it never stops by itself.
    config.repeat_interval = std::chrono::milliseconds(10);
    config.auto_stop_delay = std::chrono::hours(1);
    // Held commands likewise: released at the end of each input.
    config.hold_repeat_interval = std::chrono::milliseconds(10);
    config.hold_limit = std::chrono::hours(1);
    return new brenlow::simlink::BrenlowPlugin(states(), config);
  }();
  return *plugin;
}

void check_payload(const nlohmann::json& payload) {
  require(payload.is_object(), "an event without an object");
  auto id = payload.find("pluginId");
  require(id == payload.end() || *id == "brenlow", "another plugin's message was raised");
}

// The commands held by this input's downs, released when it ends.
std::set<std::string>& held_names() {
  static std::set<std::string> names;
  return names;
}

/// True when `bytes` is one datagram the plugin sends, exactly as its encoder
/// writes it, with a valid name.
bool is_our_datagram(std::string_view bytes) {
  const auto message = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object() || message.empty()) return false;
  const auto string_at = [&](const char* key) -> std::string {
    auto it = message.find(key);
    return it != message.end() && it->is_string() ? it->get<std::string>()
                                                  : std::string();
  };
  namespace simlink = brenlow::simlink;
  if (message.contains("command")) {
    static const std::set<std::string> commands = [] {
      std::set<std::string> all = {"magnetos_start", "magnetos_both"};
      for (const auto& action : brenlow::host::action_map()) all.emplace(action.command);
      return all;
    }();
    const std::string command = string_at("command");
    return commands.contains(command) &&
           bytes == simlink::encode_datagram("command", command);
  }
  if (message.contains("xp_command")) {
    const std::string name = string_at("xp_command");
    if (!brenlow::valid_xp_command_name(name)) return false;
    if (bytes == simlink::encode_xp_command(name)) return true;
    return bytes == simlink::encode_xp_hold(name, true) ||
           bytes == simlink::encode_xp_hold(name, false);
  }
  if (message.contains("xp_dataref")) {
    const std::string name = string_at("xp_dataref");
    if (!brenlow::valid_xp_name(name)) return false;
    if (bytes == simlink::encode_xp_toggle(name)) return true;
    auto set = message.find("set");
    return set != message.end() && set->is_number() &&
           std::isfinite(set->get<double>()) &&
           bytes == simlink::encode_xp_set(name, set->get<double>());
  }
  if (message.contains("xp_learn")) {
    return bytes == simlink::encode_xp_learn(true) ||
           bytes == simlink::encode_xp_learn(false);
  }
  if (message.contains("xp_watch")) {
    auto list = message.find("xp_watch");
    if (!list->is_array()) return false;
    std::vector<std::string> names;
    for (const auto& name : *list) {
      if (!name.is_string() || !brenlow::valid_xp_name(name.get<std::string>()))
        return false;
      names.push_back(name.get<std::string>());
    }
    // A part of a numbered list, as its encoder writes one: the names of
    // that part, valid, within the bound.
    auto number = [&](const char* key) {
      auto it = message.find(key);
      return it != message.end() && it->is_number_unsigned() ? it->get<std::uint64_t>()
                                                             : std::uint64_t{0};
    };
    const std::uint64_t list_number = number("list"), part = number("part"),
                        parts = number("parts");
    if (message.size() != 4 || list_number == 0 || part == 0 || part > parts ||
        bytes.size() > brenlow::protocol::MAX_DATAGRAM_BYTES) {
      return false;
    }
    std::string expected = simlink::encode_xp_watch_parts(names, list_number).front();
    const auto tail = expected.rfind(R"("part": )");
    expected = expected.substr(0, tail) + R"("part": )" + std::to_string(part) +
               R"(, "parts": )" + std::to_string(parts) + "}";
    return bytes == expected;
  }
  return false;
}

/// Reads what reached the peer and checks each datagram.
void check_sent() {
  auto& socket = peer();
  std::error_code ec;
  socket.non_blocking(true, ec);
  static std::array<char, 65536> buffer;
  for (;;) {
    const std::size_t n = socket.receive(asio::buffer(buffer), 0, ec);
    if (ec) break;
    require(is_our_datagram(std::string_view(buffer.data(), n)),
            "a datagram the plugin does not send went out");
  }
}

TPClient& client() {
  static auto* tp = [] {
    auto* c = new TPClient("brenlow", "Plugin BRENLOW", "INFO", "/dev/null");
    for (auto event :
         {TPClient::Event::kConnect, TPClient::Event::kInfo, TPClient::Event::kAction,
          TPClient::Event::kConnectorChange, TPClient::Event::kShutdown,
          TPClient::Event::kHold, TPClient::Event::kBroadcast,
          TPClient::Event::kShortConnectorId, TPClient::Event::kListChange}) {
      c->on(event, check_payload);
    }
    c->on(TPClient::Event::kAction, [](const nlohmann::json& payload) {
      brenlow::host::onAction(bridge(), payload);
    });
    c->on(TPClient::Event::kConnectorChange, [](const nlohmann::json& payload) {
      brenlow::host::onConnectorChange(bridge(), payload);
    });
    c->on(TPClient::Event::kHold, [](const nlohmann::json& payload) {
      if (payload.value("type", "") == "down") {
        for (auto field :
             {brenlow::host::XP_COMMAND_NAME, brenlow::host::XP_PICK_COMMAND_NAME}) {
          if (const auto* name = brenlow::host::data_field(payload, field);
              name != nullptr && name->is_string()) {
            held_names().emplace(brenlow::trim_xp_text(name->get<std::string>()));
          }
        }
      }
      brenlow::host::onHold(bridge(), payload);
    });
    c->on(TPClient::Event::kBroadcast, [](const nlohmann::json& payload) {
      brenlow::host::onBroadcast(states(), payload);
    });
    c->on(TPClient::Event::kShortConnectorId, [](const nlohmann::json& payload) {
      brenlow::host::onShortConnectorId(bridge(), payload);
    });
    c->on(TPClient::Event::kListChange, [](const nlohmann::json& payload) {
      brenlow::host::onListChange(bridge(), payload);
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
  // Each input starts from rest.
  bridge().stop_magnetos_start_sequence();
  for (const auto& name : held_names()) bridge().release_xp_command(name);
  held_names().clear();
  check_sent();
  return 0;
}
