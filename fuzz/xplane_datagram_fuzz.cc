// Fuzz target: the X-Plane peer's core fed datagrams from brenlow.
//
// The input is lines. A line is one datagram, except the control lines:
//   #t<d>   the clock moves on d * 0.05 s (d a digit), then a tick
//   #r      release() (the plugin is disabled)
//   #R      resolve() (the user's aircraft loaded)
//   #m<json> a mapping file's text, then resolve()
// and a first line "#key" makes the simulator one without the starter
// command (START held by writing the key). After each datagram the clock
// moves on 0.01 s and the peer ticks.
//
// Properties: a command is never ended more often than begun, and none is
// held after release(); every datagram sent is a state update of one of the
// 22 components with a number, in exactly brenlow's text; magnetos shows 4
// while START is held.

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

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

/// Checks one datagram the peer sent to brenlow.
void check_update(std::string_view d, const Peer& peer) {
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
  sim.record_calls = false;
  Peer* current = nullptr;
  Peer peer(sim, [&current](std::string_view d) { check_update(d, *current); });
  current = &peer;
  peer.resolve();
  peer.tick();

  // With the built-in table, START holds the starter command exactly while
  // the peer says it holds; a mapping file may hold it with the key instead.
  bool mapped = false;
  auto check_hold = [&] {
    require(!sim.ended_unbegun(), "a command ended that was not begun");
    require(sim.held() == 0 || (sim.held() == 1 && peer.holding_start()),
            "a command held without the hold, or twice");
    if (!key_only && !mapped) {
      require(sim.held() == (peer.holding_start() ? 1 : 0),
              "the starter not held while holding");
    }
  };

  while (!input.empty()) {
    const auto newline = input.find('\n');
    const std::string_view line = input.substr(0, newline);
    input.remove_prefix(newline == std::string_view::npos ? input.size() : newline + 1);
    if (line.starts_with("#t") && line.size() == 3 && line[2] >= '0' && line[2] <= '9') {
      sim.clock += (line[2] - '0') * 0.05;
      peer.tick();
    } else if (line == "#r") {
      peer.release();
      require(!peer.holding_start() && !sim.any_held(), "held after release");
    } else if (line == "#R") {
      peer.resolve();
    } else if (line.starts_with("#m")) {
      mapped = true;
      peer.load_mapping(line.substr(2));
      peer.resolve();
    } else {
      peer.handle_datagram(line);
      sim.clock += 0.01;
      peer.tick();
    }
    check_hold();
  }
  peer.release();
  require(!sim.any_held(), "held after the final release");
  return 0;
}
