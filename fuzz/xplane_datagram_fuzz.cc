// Fuzz target: the X-Plane peer's core fed datagrams from brenlow.
//
// The input is lines. A line is one datagram, except the control lines:
//   #t<d>   the clock moves on d * 0.05 s (d a digit), then a tick
//   #r      release() (the plugin is disabled)
//   #R      resolve() (the user's aircraft loaded)
//   #A<acf> resolve(acf, "BE58") (the user's aircraft loaded, by its file)
//   #m<json> a mapping file's text, then resolve()
//   #h      hello() (the socket bound, or the aircraft loaded)
//   #l      the menu's learning item chosen (on when off, off when on)
//   #a      aircraft_loaded() (learning stops)
//   #f<d>   the pilot flips acme/c<d> (d a digit) and writes acme/float
// and a first line "#key" makes the simulator one without the starter
// command (START held by writing the key). After each datagram the clock
// moves on 0.01 s and the peer ticks. Beside stock X-Plane's names the
// simulator has an aircraft's own: commands acme/c0..acme/c9 and datarefs
// of every type (acme/int, acme/float, acme/double, acme/ints[8],
// acme/floats[8], acme/bytes, acme/read_only, acme/orphan).
//
// Properties: a command is never ended more often than begun, nor begun
// again while held; none is held after release(), and the simulator holds
// exactly the START hold's command and the at most 8 the peer holds by name
// (one held by both counts once); every datagram sent is a state
// update of one of the 22 components with a number, in exactly brenlow's
// text, or an xp_value (a state name, a text of at most 128 bytes), an
// xp_dataref (a valid dataref name, a finite number), the xp_hello or the
// heartbeat (xp_status: three texts of valid UTF-8, at most 64 bytes, and the
// peer's count of problems), an xp_found part (at most 1,024 bytes, part 1
// to parts, groups or a group's names that follow the name rule, from the
// simulator's dataref list), xp_learning or xp_learned (a valid name of the
// catalogue; a dataref's finite number); magnetos shows 4 while START is
// held. Learning walks a catalogue of the acme names: its handlers are
// never unregistered unless registered, and none is left after release().

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "xplane/core/fake_sim.h"
#include "xplane/core/mapping.h"
#include "xplane/core/peer.h"

namespace {

using brenlow::xplane::COMPONENT_NAMES;
using brenlow::xplane::FakeSim;
using brenlow::xplane::Peer;

/// Ends the run as a crash when a property fails, so libFuzzer keeps the input.
void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "property failed: %s\n", what);
  std::abort();
}

/// Checks the heartbeat, {"type": "xp_status", ...}.
void check_status(std::string_view d, const Peer& peer) {
  // The parser rejects broken UTF-8 in a text (a discarded value is no object).
  const auto message = nlohmann::json::parse(d.begin(), d.end(), nullptr, false);
  require(message.is_object() && message.size() == 6, "not an object of its members");
  require(message["learning"] == peer.learning(), "not the peer's learning");
  for (const char* field : {"aircraft", "icao", "profile"}) {
    const auto& text = message[field];
    require(text.is_string() && text.get_ref<const std::string&>().size() <= 64,
            "a status text that is not one of at most 64 bytes");
  }
  require(message["problems"] == peer.mapping_problems(), "not the peer's problems");
}

/// Checks an xp_value, xp_dataref or xp_hello datagram.
void check_xp(std::string_view d) {
  const auto message = nlohmann::json::parse(d.begin(), d.end(), nullptr, false);
  require(message.is_object(), "not an object");
  const auto& type = message["type"];
  if (type == "xp_learning") {
    require(d == R"({"type": "xp_learning", "on": true, "ready": false})" ||
                d == R"({"type": "xp_learning", "on": true, "ready": true})" ||
                d == R"({"type": "xp_learning", "on": false, "ready": false})",
            "not brenlow's xp_learning");
    return;
  }
  if (type == "xp_catalogue") {
    require(message.size() == 2 && message["generation"].is_number_unsigned() &&
                message["generation"] >= 2,
            "not brenlow.xpl's xp_catalogue");
    return;
  }
  if (type == "xp_watching") {
    require(message.size() == 3u && message["list"].is_number_unsigned() &&
                message["list"] >= 1 && message["names"].is_number_unsigned() &&
                message["names"] <= 256,
            "not brenlow's xp_watching");
    return;
  }
  if (type == "xp_problem") {
    // A discarded parse (broken UTF-8) is no object: the check above.
    require(d.size() <= 1024 && message.size() == 2u && message["text"].is_string() &&
                message["text"].get_ref<const std::string&>().size() <= 200,
            "not an xp_problem of at most 200 bytes of UTF-8");
    return;
  }
  if (type == "xp_learned") {
    const bool dataref = message["kind"] == "dataref";
    require(message.size() == (dataref ? 4u : 3u), "not an object of its members");
    require(dataref || message["kind"] == "command", "an unknown kind");
    const auto& name = message["name"];
    require(name.is_string() && name.get_ref<const std::string&>().starts_with("acme/"),
            "not a name of the catalogue");
    if (dataref)
      require(
          message["value"].is_number() && std::isfinite(message["value"].get<double>()),
          "not a finite number");
    return;
  }
  require(message.size() == (type == "xp_hello" ? 2u : 3u),
          "not an object of its members");
  if (type == "xp_hello") {
    require(message["version"] == "fuzz", "not our version");
    return;
  }
  const auto& name = message["name"];
  require(name.is_string(), "no name");
  const auto& text = name.get_ref<const std::string&>();
  if (type == "xp_value") {
    require(d.starts_with(R"({"type": "xp_value", "name": ")"), "not in brenlow's text");
    require(!text.empty() && text.size() <= 40 &&
                text.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") ==
                    std::string::npos,
            "not a state name");
    require(message["value"].is_string() &&
                message["value"].get_ref<const std::string&>().size() <=
                    brenlow::xplane::MAX_STATE_TEXT,
            "not a state's text");
  } else {
    require(type == "xp_dataref", "an unknown type");
    require(d.starts_with(R"({"type": "xp_dataref", "name": ")"),
            "not in brenlow's text");
    require(brenlow::xplane::valid_xp_name(text, true), "not a dataref name");
    require(message["value"].is_number() && std::isfinite(message["value"].get<double>()),
            "not a finite number");
  }
}

/// Checks an xp_found part.
void check_found(std::string_view d) {
  require(d.size() <= 1024, "an xp_found part over 1,024 bytes");
  const auto message = nlohmann::json::parse(d.begin(), d.end(), nullptr, false);
  require(message.is_object(), "an xp_found part that is not an object");
  const auto& kind = message["kind"];
  require(kind == "commands" || kind == "datarefs", "not a kind of names");
  const auto& part = message["part"];
  const auto& parts = message["parts"];
  require(part.is_number_integer() && parts.is_number_integer() && part >= 1 &&
              part <= parts && parts <= 1000,
          "not part 1 to parts of at most 1000");
  const bool names = message.contains("names");
  require(message.size() == (names ? 7u : 5u), "not an object of its members");
  const auto& list = names ? message["names"] : message["groups"];
  require(list.is_array(), "no list");
  // A group's path: its name up to a run's " (n)".
  const auto path_of = [](const std::string& group) {
    const std::size_t run = group.rfind(" (");
    return run != std::string::npos && group.ends_with(")") ? group.substr(0, run)
                                                            : group;
  };
  std::string path;
  if (names) {
    require(message["group"].is_string(), "no group");
    path = path_of(message["group"].get_ref<const std::string&>());
    const auto& words = message["words"];
    require(words.is_array() && words.size() == list.size(), "not a text for each name");
    for (const auto& w : words) {
      require(
          w.is_string() && w.get_ref<const std::string&>().size() <= 120 &&
              w.get_ref<const std::string&>().find("\xE2\x80\x94") == std::string::npos,
          "words that are not a short text without the separator");
    }
  }
  for (const auto& item : list) {
    require(item.is_string(), "an item that is not a text");
    const auto& text = item.get_ref<const std::string&>();
    if (!names) {
      const std::string group = path_of(text);
      require(group == "(top level)" || group == "(this cockpit)" ||
                  brenlow::xplane::valid_xp_name(group, false),
              "an item that is not a group");
      continue;
    }
    require(brenlow::xplane::valid_xp_name(text, kind == "datarefs"), "not a name");
    require(path == "(this cockpit)" ||
                (path == "(top level)" ? text.find('/') == std::string::npos
                                       : text.starts_with(path + "/")),
            "a name not under its group's path");
  }
}

/// xp_dataref datagrams sent since the last tick began.
int reports_this_frame = 0;

/// Checks one datagram the peer sent to brenlow.
void check_update(std::string_view d, const Peer& peer) {
  require(d.size() <= 1024, "a datagram over 1,024 bytes");
  if (d.starts_with(R"({"type": "xp_dataref")")) {
    require(++reports_this_frame <= 32, "more than 32 watched values in a frame");
  }
  if (d.starts_with(R"({"type": "xp_found", "kind": ")")) {
    check_found(d);
    return;
  }
  if (d.starts_with(R"({"type": "xp_status", "aircraft": ")")) {
    check_status(d, peer);
    return;
  }
  if (!d.starts_with(R"({"type": "state_update")")) {
    check_xp(d);
    return;
  }
  constexpr std::string_view HEAD = R"({"type": "state_update", "component": ")";
  constexpr std::string_view MIDDLE = R"(", "state": )";
  require(d.starts_with(HEAD) && d.ends_with("}"), "not a state update");
  d.remove_prefix(HEAD.size());
  d.remove_suffix(1);
  const auto middle = d.find(MIDDLE);
  require(middle != std::string_view::npos, "no state");
  const std::string_view component = d.substr(0, middle);
  const std::string_view state = d.substr(middle + MIDDLE.size());
  bool known = false;
  for (auto name : COMPONENT_NAMES) known = known || name == component;
  require(known, "not one of the 22 components");
  double value = 0;
  auto [end, ec] = std::from_chars(state.data(), state.data() + state.size(), value);
  require(ec == std::errc() && end == state.data() + state.size(),
          "state is not a number");
  require(std::isfinite(value), "state is not finite");
  if (component == "magnetos" && peer.holding_start())
    require(value == 4, "START held but not shown");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const bool key_only = input.starts_with("#key\n");
  FakeSim sim =
      key_only ? FakeSim::stock({"sim/starters/engage_starter_1"}) : FakeSim::stock();
  for (char c = '0'; c <= '9'; ++c) sim.add_command(std::string("acme/c") + c);
  sim.add_typed_dataref("acme/int", FakeSim::kTypeInt);
  sim.add_typed_dataref("acme/float", FakeSim::kTypeFloat);
  sim.add_typed_dataref("acme/double", FakeSim::kTypeFloat | FakeSim::kTypeDouble);
  sim.add_typed_dataref("acme/ints", FakeSim::kTypeIntArray, 8);
  sim.add_typed_dataref("acme/floats", FakeSim::kTypeFloatArray, 8);
  sim.add_typed_dataref("acme/bytes", FakeSim::kTypeData, 8);
  sim.add_typed_dataref("acme/read_only", FakeSim::kTypeFloat);
  sim.set_read_only("acme/read_only");
  sim.add_typed_dataref("acme/orphan", FakeSim::kTypeFloat);
  sim.orphan("acme/orphan");
  sim.record_calls = false;
  // X-Plane 12's list over all of them, for the names on request.
  sim.dataref_list = true;
  Peer* current = nullptr;
  Peer peer(
      sim, [&current](std::string_view d) { check_update(d, *current); }, {}, "fuzz");
  current = &peer;
  std::vector<brenlow::xplane::CatalogueCommand> commands;
  for (char c = '0'; c <= '9'; ++c) commands.push_back({std::string("acme/c") + c, {}});
  std::vector<brenlow::xplane::CatalogueDataref> datarefs;
  for (const char* name : {"acme/double", "acme/float", "acme/int", "acme/ints[2]"}) {
    brenlow::xplane::CatalogueDataref d;
    d.name = name;
    d.path_bytes = static_cast<std::uint32_t>(
        d.name.find('[') == std::string::npos ? d.name.size() : d.name.find('['));
    d.index = d.name.find('[') == std::string::npos ? -1 : 2;
    d.writable = true;
    datarefs.push_back(std::move(d));
  }
  const brenlow::xplane::CatalogueView view{commands, datarefs, {}};
  peer.set_catalogue(&view);
  peer.resolve();
  reports_this_frame = 0;
  peer.tick();

  // With the built-in table, START holds the starter command exactly while
  // the peer says it holds; a mapping file may hold it with the key instead.
  bool mapped = false;
  auto check_hold = [&] {
    require(!sim.ended_unbegun(), "a command ended that was not begun");
    require(peer.commands_held() >= 0 && peer.commands_held() <= 8,
            "more than 8 commands held by name");
    require(sim.most_nested() <= 1, "a command begun again while held");
    // START's command may also be held by name: then it adds nothing.
    const int start = sim.held() - peer.commands_held();
    require(start == 0 || (start == 1 && peer.holding_start()),
            "a command held without the hold");
    if (!key_only && !mapped && peer.holding_start()) {
      require(sim.depth("sim/starters/engage_starter_1") == 1,
              "the starter not held while holding");
    }
  };

  while (!input.empty()) {
    const auto newline = input.find('\n');
    const std::string_view line = input.substr(0, newline);
    input.remove_prefix(newline == std::string_view::npos ? input.size() : newline + 1);
    if (line.starts_with("#t") && line.size() == 3 && line[2] >= '0' && line[2] <= '9') {
      sim.clock += (line[2] - '0') * 0.05;
      reports_this_frame = 0;
      peer.tick();
    } else if (line == "#r") {
      peer.release();
      require(!peer.holding_start() && peer.commands_held() == 0 && !sim.any_held(),
              "held after release");
      require(sim.watching() == 0, "a handler left after release");
    } else if (line == "#h") {
      peer.hello();
    } else if (line == "#l") {
      peer.learn(!peer.learning());
    } else if (line == "#a") {
      peer.aircraft_loaded();
    } else if (line.starts_with("#f") && line.size() == 3 && line[2] >= '0' &&
               line[2] <= '9') {
      sim.flip(std::string("acme/c") + line[2]);
      sim.value("acme/float") += 1;
    } else if (line == "#R") {
      peer.resolve();
      require(peer.commands_held() == 0, "held by name after resolve");
    } else if (line.starts_with("#A")) {
      // The user's aircraft, by .acf file name (any bytes) and ICAO code.
      peer.resolve(line.substr(2), "BE58");
      require(peer.commands_held() == 0, "held by name after resolve");
    } else if (line.starts_with("#m")) {
      mapped = true;
      peer.load_mapping(line.substr(2));
      peer.resolve();
    } else {
      peer.handle_datagram(line);
      sim.clock += 0.01;
      reports_this_frame = 0;
      peer.tick();
    }
    check_hold();
  }
  peer.release();
  require(!sim.any_held(), "held after the final release");
  require(sim.watching() == 0 && !sim.unwatched_unknown(),
          "learning's handlers not balanced");
  return 0;
}
