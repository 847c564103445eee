// Tests of the X-Plane peer where an aircraft's own plugin makes its datarefs
// and commands: late, after the aircraft has loaded, or orphaned when that
// plugin unloads. Against the fake simulator, on its clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "xplane/core/counting_new.h"
#include "xplane/core/fake_sim.h"
#include "xplane/core/peer.h"
#include "xplane/core/test_datagrams.h"

namespace brenlow::xplane {
namespace {

using test::update;
using test::xp_value;

constexpr double FRAME = 1.0 / 60;

bool has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

/// A peer over `sim` with `mapping` loaded and resolved, and what it sent.
struct AircraftPeer {
  AircraftPeer(FakeSim& s, std::string_view mapping)
      : sim(s), peer(sim, [this](std::string_view d) { sent.emplace_back(d); }) {
    peer.load_mapping(mapping);
    peer.resolve();
    peer.tick();
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      sim.clock += FRAME;
      peer.tick();
    }
  }

  FakeSim& sim;
  std::vector<std::string> sent;
  Peer peer;
};

// A state and a component whose datarefs are orphaned, with no alternative
// good: after the read that finds them so, the reads allocate nothing and
// send nothing; the alternatives are looked for again once a second, so one
// good again takes over within that second.
TEST(PeerAircraft, OrphansWithoutAlternativeCostNoAllocation) {
  const std::string pump = "sim/cockpit2/engine/actuators/fuel_pump_on";
  FakeSim sim = FakeSim::stock();
  for (const char* name : {"acme/a", "acme/b", "acme/pump", "acme/pump2"})
    sim.add_dataref(name, false, 1);
  sim.value("acme/b") = 7;
  AircraftPeer p(sim,
                 R"({"components": {"fuel_pump": {"read": ["acme/pump", "acme/pump2"]}},
                          "states": {"v": {"read": ["acme/a", "acme/b"]}}})");
  for (const std::string& name :
       {std::string("acme/a"), std::string("acme/b"), std::string("acme/pump"),
        std::string("acme/pump2"), pump})
    sim.orphan(name);
  sim.logs.clear();
  p.sent.clear();
  p.frames(7);  // the first read that finds them orphaned
  EXPECT_EQ(
      sim.logs,
      (std::vector<std::string>{
          R"(fuel_pump: dataref "acme/pump" is orphaned; not reported until it is good again)",
          R"(state v: dataref "acme/a" is orphaned; not reported until it is good again)"}));

  sim.record_calls = false;
  long in_ticks = 0;
  for (int i = 0; i < 600; ++i) {  // 10 s
    const long before = test::allocations;
    p.frames(1);
    in_ticks += test::allocations - before;
  }
  EXPECT_EQ(in_ticks, 0);
  EXPECT_EQ(p.sent, std::vector<std::string>{});
  EXPECT_EQ(sim.logs.size(), 2u);

  sim.orphan("acme/b", false);
  sim.orphan("acme/pump2", false);
  int frames = 0;
  while (p.sent.size() < 2 && frames < 600) {
    p.frames(1);
    ++frames;
  }
  EXPECT_LE(frames * FRAME, 1.0 + 0.1 + FRAME) << "waited " << frames << " frames";
  std::sort(p.sent.begin(), p.sent.end());
  EXPECT_EQ(p.sent,
            (std::vector<std::string>{update("fuel_pump", "1"), xp_value("v", "7")}));
  EXPECT_TRUE(has(sim.logs,
                  R"(state v: dataref "acme/a" is orphaned; "acme/b" is read instead)"));
}

// What an aircraft's plugin makes after the aircraft has loaded is found by
// the look-ups 2 s and 10 s after the resolve, or when X-Plane says datarefs
// were added; only what was missing is looked up again: a row found at
// resolve keeps what it found.
TEST(PeerAircraft, LateNamesAreFoundAndReported) {
  const std::string mapping = R"({
    "commands": {"beacon_lights_on": {"once": "late/beacon_on"}},
    "components": {"fuel_pump": {"read": "late/pump"},
                   "landing_lights": {"read": ["late/lights", "acme/lights"]}},
    "states": {"v": {"read": "late/v"}}})";
  struct Case {
    const char* what;
    double made_at;  // seconds after the resolve
    bool said;       // X-Plane says datarefs were added
    double found_by;
  };
  const Case cases[] = {
      {"by the first look", 1.0, false, 2.0},
      {"by the second look", 5.0, false, 10.0},
      {"when X-Plane says so", 5.0, true, 5.0},
  };
  for (const Case& c : cases) {
    FakeSim sim = FakeSim::stock();
    sim.add_dataref("acme/lights", false, 0);
    AircraftPeer p(sim, mapping);
    p.peer.handle_datagram(R"({"xp_watch": ["late/w"]})");
    EXPECT_EQ(p.peer.mapping_problems(), 3) << c.what;
    p.frames(static_cast<int>(c.made_at / FRAME));
    sim.add_command("late/beacon_on");
    sim.add_dataref("late/pump", false, 1);
    sim.add_dataref("late/lights", false, 1);
    sim.add_dataref("late/v", false, 42);
    sim.add_dataref("late/w", false, 3);
    if (c.said) p.peer.datarefs_added();
    sim.logs.clear();
    p.sent.clear();
    const double made = sim.clock;
    double reported_at = -1;
    while (sim.clock < 12 && reported_at < 0) {
      p.frames(1);
      if (has(p.sent, xp_value("v", "42"))) reported_at = sim.clock;
    }
    ASSERT_GE(reported_at, 0) << c.what;
    EXPECT_GE(reported_at, c.found_by - FRAME) << c.what;
    EXPECT_LE(reported_at - made, c.found_by - c.made_at + 0.1 + 2 * FRAME) << c.what;
    EXPECT_TRUE(has(p.sent, update("fuel_pump", "1"))) << c.what;
    EXPECT_TRUE(has(p.sent, R"({"type": "xp_dataref", "name": "late/w", "value": 3})"))
        << c.what;
    EXPECT_FALSE(has(p.sent, update("landing_lights", "1"))) << c.what;
    EXPECT_EQ(sim.logs, (std::vector<std::string>{
                            "mapping: beacon_lights_on: now in this X-Plane",
                            "mapping: fuel_pump: now in this X-Plane",
                            "mapping: state v: now in this X-Plane",
                            // The status's count: Log.txt said 3 at resolve.
                            "mapping: no problems now",
                        }))
        << c.what;
    EXPECT_EQ(p.peer.mapping_problems(), 0) << c.what;
    sim.calls.clear();
    p.peer.handle_datagram(R"({"command": "beacon_lights_on"})");
    EXPECT_EQ(sim.calls, std::vector<std::string>{"once late/beacon_on"}) << c.what;
  }
}

// A toggle whose "unless" dataref is orphaned reads 0, and so might undo the
// switch it should leave alone: that alternative counts as absent, and the
// next one that exists, or the built-in row, takes over.
TEST(PeerAircraft, ToggleWithOrphanedUnlessDoesNotGuess) {
  const std::string builtin = "sim/fuel/fuel_pump_1_on";
  const std::string one = R"({"toggle": "acme/tog", "unless": "acme/p", "value": 1})";
  struct Case {
    std::string row;
    bool builtin_exists;
    std::vector<std::string> calls;  // of two presses
    std::vector<std::string> logs;
  };
  const Case cases[] = {
      {one,
       false,
       {},
       {"fuel_pump_on: its \"unless\" dataref is orphaned; nothing is done until it is "
        "good again"}},
      {"[" + one + R"(, {"toggle": "acme/tog2", "unless": "acme/p2", "value": 1}])",
       false,
       {"once acme/tog2", "once acme/tog2"},
       {}},
      {one, true, {"once " + builtin, "once " + builtin}, {}},
  };
  for (const Case& c : cases) {
    const std::string mapping = R"({"commands": {"fuel_pump_on": )" + c.row + "}}";
    FakeSim sim = FakeSim::stock(c.builtin_exists ? std::vector<std::string>{}
                                                  : std::vector<std::string>{builtin});
    sim.add_command("acme/tog");
    sim.add_command("acme/tog2");
    sim.add_dataref("acme/p", false, 1);  // the pump is on
    sim.add_dataref("acme/p2", false, 0);
    AircraftPeer p(sim, mapping);
    sim.orphan("acme/p");
    sim.calls.clear();
    sim.logs.clear();
    for (int i = 0; i < 2; ++i) p.peer.handle_datagram(R"({"command": "fuel_pump_on"})");
    EXPECT_EQ(sim.calls, c.calls) << mapping;
    sim.logs.erase(sim.logs.begin());  // the first datagram's line
    EXPECT_EQ(sim.logs, c.logs) << mapping;
  }
}

}  // namespace
}  // namespace brenlow::xplane
