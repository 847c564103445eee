// Fuzz target: one datagram from the simulator-side peer.
//
// The bytes go where the listener hands a received datagram (at most 1024
// bytes, as the receive cuts them): the UTF-8 check, the JSON parse, and the
// handler of its type: a state update's translation, an X-Plane value's
// state, an X-Plane dataref's sliders, the peer's hello, its heartbeat
// (with its learning), what it could not do, names found and what it
// learned. Every update must
// name one of our states and carry a text that state can show: one of the
// catalogue's texts for the 24 cockpit states; for an X-Plane value's state, declared
// once with its name and group before any update, valid UTF-8 of at most 128
// bytes; for learning, ON, OFF or STARTING, a valid name, a number in its
// shortest form; for the last problem, valid UTF-8 of at most 128 bytes.
// Sliders move only if they are ours, to 0..100. Only the pick actions' group
// lists are filled (no list is being edited), the learned group first, the
// cockpit's groups right after it; an xp_catalogue asks for them again. A
// group's names that decode make entries beside their words from which the
// same names are read back, by their group.

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "fuzz/fuzz_support.h"
#include "host/flaps_connector.h"
#include "host/pick_actions.h"
#include "host/touch_portal_sink.h"
#include "host/touch_portal_states.h"
#include "protocol/protocol.h"
#include "simlink/brenlow_plugin.h"
#include "simlink/bridge_config.h"
#include "simlink/datagram.h"
#include "simlink/found_datagram.h"
#include "simlink/xp_values.h"
#include "utf8.h"
#include "xp_name.h"

namespace {

using brenlow::fuzz::require;

bool is_xp_state_name(std::string_view name) {
  return brenlow::simlink::XpValues::valid_name(name);
}

bool is_xp_text(std::string_view value) {
  return value.size() <= brenlow::simlink::XpValues::MAX_VALUE_BYTES &&
         brenlow::is_valid_utf8(value);
}

// The sliders placed before the run (their long ids without "pc_brenlow_").
const std::string kSliders[] = {
    "brenlow.connector.xp_dataref|brenlow.connector.xp_dataref.name=sim/a|"
    "brenlow.connector.xp_dataref.min=0|brenlow.connector.xp_dataref.max=1",
    "brenlow.connector.xp_dataref|brenlow.connector.xp_dataref.name=sim/a|"
    "brenlow.connector.xp_dataref.min=10|brenlow.connector.xp_dataref.max=-10",
    "brenlow.connector.xp_dataref|brenlow.connector.xp_dataref.name=sim/b[1]|"
    "brenlow.connector.xp_dataref.min=2|brenlow.connector.xp_dataref.max=2",
};

/// Checks every update as it reaches Touch Portal; keeps only the X-Plane
/// states declared (at most 256), so long runs stay small.
class CheckingSink : public brenlow::host::TouchPortalSink {
 public:
  std::error_code createState(std::string_view id, std::string_view desc,
                              std::string_view value, std::string_view group) override {
    require(id.starts_with(brenlow::host::XP_STATE_PREFIX),
            "a datagram declared a state that is not an X-Plane value's");
    const std::string_view name = id.substr(brenlow::host::XP_STATE_PREFIX.size());
    require(is_xp_state_name(name), "an X-Plane value's state with an invalid name");
    require(desc == "X-Plane: " + std::string(name), "an X-Plane value's description");
    require(group == brenlow::host::XP_STATE_GROUP, "an X-Plane value's group");
    require(is_xp_text(value), "an X-Plane value's state declared with a bad text");
    require(declared_.insert(std::string(id)).second, "an X-Plane state declared twice");
    require(declared_.size() <= brenlow::simlink::XpValues::MAX_NAMES,
            "more X-Plane states than allowed");
    return {};
  }
  std::error_code stateUpdate(std::string_view id, std::string_view value) override {
    static const std::set<std::string, std::less<>> values = {
        "ON",     "OFF",     "RIGHT",   "LEFT",    "BOTH",    "START",  "UNKNOWN",
        "Flap_0", "Flap_10", "Flap_20", "Flap_30", "COCKPIT", "WINGMAN"};
    require(id.starts_with("brenlow.state."), "update of a state that is not ours");
    using brenlow::LearnFact;
    if (id == brenlow::host::learn_state_id(LearnFact::kLearning)) {
      require(value == "ON" || value == "OFF" || value == "STARTING",
              "Learning is neither ON, OFF nor STARTING");
      return {};
    }
    if (id == brenlow::host::learn_state_id(LearnFact::kCommand)) {
      // "" before any.
      require(value.empty() || brenlow::protocol::valid_xp_path(value),
              "a learned command that is no name");
      return {};
    }
    if (id == brenlow::host::learn_state_id(LearnFact::kDataref)) {
      require(value.empty() || brenlow::protocol::valid_xp_dataref_name(value),
              "a learned dataref that is no name");
      return {};
    }
    if (id == brenlow::host::learn_state_id(LearnFact::kValue)) {
      require(value.empty() || (brenlow::parse_xp_value(value).has_value() &&
                                brenlow::simlink::number_text(
                                    *brenlow::parse_xp_value(value)) == value),
              "a learned value that is not a number in its shortest form");
      return {};
    }
    if (id == brenlow::host::xplane_state_id(brenlow::XplaneFact::kConnected)) {
      require(value == "Yes" || value == "No", "X-Plane connected is neither Yes nor No");
      return {};
    }
    if (id == brenlow::host::xplane_state_id(brenlow::XplaneFact::kAircraft) ||
        id == brenlow::host::xplane_state_id(brenlow::XplaneFact::kProfile)) {
      require(value.size() <= 64 && brenlow::is_valid_utf8(value),
              "an X-Plane status text that is not UTF-8 of at most 64 bytes");
      return {};
    }
    if (id == brenlow::host::xplane_state_id(brenlow::XplaneFact::kLastProblem)) {
      require(value.size() <= 128 && brenlow::is_valid_utf8(value),
              "a last problem that is not UTF-8 of at most 128 bytes");
      return {};
    }
    if (id == brenlow::host::xplane_state_id(brenlow::XplaneFact::kProblems)) {
      require(!value.empty() && value.size() <= 9 &&
                  std::all_of(value.begin(), value.end(),
                              [](char c) { return c >= '0' && c <= '9'; }),
              "mapping problems that are not a count");
      return {};
    }
    if (id.starts_with(brenlow::host::XP_STATE_PREFIX)) {
      require(declared_.contains(id), "update of an X-Plane state never declared");
      require(is_xp_text(value), "update of an X-Plane state with a bad text");
      return {};
    }
    require(values.contains(value), "update with a text no state shows");
    return {};
  }
  std::error_code choiceUpdate(std::string_view id, std::span<const std::string> values,
                               std::string_view instance) override {
    // Only the pick actions' group lists: no list is edited here. Each
    // starts with the learned group, then valid groups or the placeholder.
    bool group_list = false;
    for (const auto& action : brenlow::host::pick_actions())
      group_list = group_list || id == action.group_list;
    require(group_list && instance.empty(),
            "a choiceUpdate of a list that is not a group list");
    require(!values.empty() && values[0] == brenlow::protocol::LEARNED_GROUP,
            "a group list without the learned group first");
    require(values.size() <= 1 + brenlow::protocol::MAX_GROUPS, "too many groups");
    bool cockpit_done = false;
    for (std::size_t i = 1; i < values.size(); ++i) {
      require(brenlow::simlink::valid_group_name(values[i]) ||
                  (values.size() == 2 && values[i] == brenlow::protocol::NOT_ANSWERING),
              "a group list with an entry that is no group");
      const bool cockpit = brenlow::simlink::is_cockpit_group(values[i]);
      require(!cockpit || !cockpit_done, "a cockpit's group after another group");
      cockpit_done = cockpit_done || !cockpit;
    }
    return {};
  }
  std::error_code connectorUpdate(std::string_view id, int value) override {
    if (id == brenlow::host::FLAPS_CONNECTOR_ID) {
      require(value == 0 || value == 33 || value == 66 || value == 100,
              "the slider moved to no flap detent");
      return {};
    }
    require(std::find(std::begin(kSliders), std::end(kSliders), id) != std::end(kSliders),
            "update of a connector that is not ours");
    require(id != kSliders[2], "a slider whose ends are equal moved");
    require(value >= 0 && value <= 100, "a slider moved beyond its ends");
    return {};
  }

 private:
  std::set<std::string, std::less<>> declared_;
};

brenlow::simlink::BrenlowPlugin& bridge() {
  static CheckingSink sink;
  static brenlow::host::TouchPortalStates states(sink);
  // The peer: a socket that is bound but never read, so the watch lists that
  // hellos answer with go nowhere.
  static asio::io_context io;
  static asio::ip::udp::socket peer(
      io, asio::ip::udp::endpoint(asio::ip::address_v4::loopback(), 0));
  static auto* plugin = [] {
    brenlow::simlink::BridgeConfig config;
    config.listen.port(0);  // the fuzzer feeds bytes directly; no peer sends
    config.peer = peer.local_endpoint();
    auto* p = new brenlow::simlink::BrenlowPlugin(states, config);
    // X-Plane's side, the group lists and learning are shown, as after Touch
    // Portal's info.
    p->show_xplane_status();
    p->show_find_and_learn();
    // Placed as Touch Portal names them.
    for (const auto& id : kSliders) {
      brenlow::host::onShortConnectorId(*p, {{"type", "shortConnectorIdNotification"},
                                             {"connectorId", "pc_brenlow_" + id}});
    }
    return p;
  }();
  return *plugin;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  brenlow::fuzz::silence_logs();
  bridge();
  return 0;
}

/// A group's names that decode: each entry beside its words stands for its
/// name again, by its group; the words as the checks allow them.
void check_entries(std::string_view bytes) {
  namespace simlink = brenlow::simlink;
  namespace protocol = brenlow::protocol;
  const auto decoded = simlink::decode_xp_found(bytes);
  const auto* part = std::get_if<simlink::FoundPart>(&decoded);
  if (part == nullptr || !part->group) return;
  require(part->entries.size() <= simlink::MAX_GROUP_ENTRIES, "too many names");
  require(part->words.empty() || part->words.size() == part->entries.size(),
          "words that are not one per name");
  for (std::size_t i = 0; i < part->entries.size(); ++i) {
    const std::string& name = part->entries[i];
    const std::string words = part->words.empty() ? "" : part->words[i];
    require(words.size() <= protocol::MAX_WORDS_BYTES &&
                words.find(protocol::WORDS_SEPARATOR) == std::string::npos,
            "words that cannot stand beside a name");
    const std::string entry = simlink::list_entry(name, words, *part->group);
    require(simlink::name_in_entry(entry, *part->group) == name,
            "an entry that does not stand for its name");
  }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The listener drops what is longer.
  constexpr std::size_t kReceiveBuffer = brenlow::protocol::MAX_DATAGRAM_BYTES;
  const std::string_view bytes(reinterpret_cast<const char*>(data),
                               size < kReceiveBuffer ? size : kReceiveBuffer);
  bridge().handle_state_datagram(bytes);
  check_entries(bytes);
  return 0;
}
