// Tests of the X-Plane peer against a fake simulator: what each command name
// does in X-Plane 12 and 11, the START hold, the reports, hostile datagrams.

#include "xplane/core/peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "xplane/core/counting_new.h"
#include "xplane/core/fake_sim.h"
#include "xplane/core/test_datagrams.h"

namespace brenlow::xplane {
namespace {

using test::update;
using test::xp_problem;
using test::xp_value;
using test::xp_watching;

// Every allocation of the test binary is counted, so that a test can show that
// a tick allocates nothing.
using test::allocations;
using test::live_allocations;

// The name is pasted in without JSON escaping, so a caller that wants quotes or backslashes in it
// must pass them already escaped.
std::string command(std::string_view name) {
  return R"({"command": ")" + std::string(name) + R"("})";
}

// Names X-Plane 11 lacks of those the built-in table uses.
const std::vector<std::string> XP11_ABSENT = {
    "sim/flight_controls/park_brake_set", "sim/flight_controls/park_brake_release",
    "sim/cockpit2/controls/flap_handle_request_ratio", "sim/operation/pause_on",
    "sim/operation/pause_off"};

// The simulators that the cases run against: stock, stock without the XP11_ABSENT names, the same
// but paused, stock without the starter command, and one with no names at all. Taking names away
// is what drives the peer to its fallbacks.
enum class Aircraft { kXp12, kXp11, kXp11Paused, kKeyOnly, kEmpty };

// Builds a new simulator for each call, so that values and held commands of one case cannot reach
// the next. The list given to stock() names what is left out.
FakeSim make_sim(Aircraft aircraft) {
  switch (aircraft) {
    case Aircraft::kXp12: return FakeSim::stock();
    case Aircraft::kXp11: return FakeSim::stock(XP11_ABSENT);
    case Aircraft::kXp11Paused: {
      FakeSim sim = FakeSim::stock(XP11_ABSENT);
      // With pause_on and pause_off absent, the peer has only pause_toggle and must judge by this
      // dataref. At 1, cmd_sim_pause_on must do nothing and cmd_sim_pause_off must run the toggle;
      // the plain kXp11 simulator tests the reverse.
      sim.value("sim/time/paused") = 1;
      return sim;
    }
    // Without the starter command, START can only be done by writing the ignition key, which takes
    // another path through the peer: a write at each tick and a turn back at the end.
    case Aircraft::kKeyOnly: return FakeSim::stock({"sim/starters/engage_starter_1"});
    case Aircraft::kEmpty: return FakeSim();
  }
  // Not reached for the enumerators above, which all return. It gives the function a value on the
  // path after the switch.
  return FakeSim();
}

/// A peer over a fake simulator, resolved, with the datagrams it sent.
struct PeerFixture {
  // Delegates to the constructor below, so the peer is wired to the simulator in one place whether
  // a test names an aircraft or brings its own FakeSim.
  explicit PeerFixture(Aircraft aircraft = Aircraft::kXp12)
      : PeerFixture(make_sim(aircraft)) {}
  // The peer is given the fixture's own sim, and the sender captures `this`. A copied or moved
  // fixture would leave the sender pointing at the old object, so the fixture must stay where it
  // was built.
  explicit PeerFixture(FakeSim fake)
      : sim(std::move(fake)),
        peer(sim, [this](std::string_view d) { sent.emplace_back(d); }) {}

  // Brings the peer to a quiet state: the names are looked up, the first tick sends the full
  // report, and then all records are emptied. What a test sees afterwards was caused by the test.
  // The "first message" log line still follows, since no datagram has arrived yet.
  void start() {
    peer.resolve();
    peer.tick();
    sim.calls.clear();
    sim.logs.clear();
    sent.clear();
  }
  void send(std::string_view name) { peer.handle_datagram(command(name)); }
  /// Moves the clock by `seconds` and ticks.
  void tick_after(double seconds) {
    // The clock moves before the tick, so the tick sees the new time. With 0.0 seconds no read
    // period can end, so what is sent then was already waiting, such as a full report asked for by
    // a datagram.
    sim.clock += seconds;
    peer.tick();
  }

  // The order of these members matters. They are built from top to bottom and destroyed in
  // reverse, so the peer comes last: its destructor ends commands still held, which needs a
  // simulator that is still alive.
  FakeSim sim;
  std::vector<std::string> sent;
  Peer peer;
};

// Every command name, and every alternative and fallback of the built-in
// table: the datagrams sent in order, and what the simulator saw.
TEST(PeerMapping, CommandsReachTheSimulator) {
  // `sent` is given to one peer in order and `seen` is the complete list of calls that must
  // result, so an extra call fails the case as well as a missing one. An empty `seen` asserts that
  // nothing was done.
  struct Case {
    Aircraft aircraft;
    std::vector<std::string_view> sent;
    std::vector<std::string> seen;
  };
  // START takes two forms. On kXp12 three presses give one "begin", and BOTH gives "end" and then
  // its own command. On kKeyOnly the first press writes key position 4, the repeat writes nothing
  // before a tick, and BOTH writes 3 before running its command.
  const std::vector<Case> cases = {
      {Aircraft::kXp12, {"beacon_lights_on"}, {"once sim/lights/beacon_lights_on"}},
      {Aircraft::kXp12, {"beacon_lights_off"}, {"once sim/lights/beacon_lights_off"}},
      {Aircraft::kXp12,
       {"beacon_lights_toggle"},
       {"once sim/lights/beacon_lights_toggle"}},
      {Aircraft::kXp12, {"landing_lights_on"}, {"once sim/lights/landing_lights_on"}},
      {Aircraft::kXp12, {"landing_lights_off"}, {"once sim/lights/landing_lights_off"}},
      {Aircraft::kXp12,
       {"landing_lights_toggle"},
       {"once sim/lights/landing_lights_toggle"}},
      {Aircraft::kXp12, {"taxi_lights_on"}, {"once sim/lights/taxi_lights_on"}},
      {Aircraft::kXp12, {"taxi_lights_off"}, {"once sim/lights/taxi_lights_off"}},
      {Aircraft::kXp12, {"taxi_lights_toggle"}, {"once sim/lights/taxi_lights_toggle"}},
      {Aircraft::kXp12, {"nav_lights_on"}, {"once sim/lights/nav_lights_on"}},
      {Aircraft::kXp12, {"nav_lights_off"}, {"once sim/lights/nav_lights_off"}},
      {Aircraft::kXp12, {"nav_lights_toggle"}, {"once sim/lights/nav_lights_toggle"}},
      {Aircraft::kXp12, {"strobe_lights_on"}, {"once sim/lights/strobe_lights_on"}},
      {Aircraft::kXp12, {"strobe_lights_off"}, {"once sim/lights/strobe_lights_off"}},
      {Aircraft::kXp12,
       {"strobe_lights_toggle"},
       {"once sim/lights/strobe_lights_toggle"}},
      {Aircraft::kXp12, {"pitot_heat_on"}, {"once sim/ice/pitot_heat0_on"}},
      {Aircraft::kXp12, {"pitot_heat_off"}, {"once sim/ice/pitot_heat0_off"}},
      {Aircraft::kXp12, {"pitot_heat_toggle"}, {"once sim/ice/pitot_heat0_tog"}},
      {Aircraft::kXp12, {"fuel_pump_on"}, {"once sim/fuel/fuel_pump_1_on"}},
      {Aircraft::kXp12, {"fuel_pump_off"}, {"once sim/fuel/fuel_pump_1_off"}},
      {Aircraft::kXp12, {"fuel_pump_toggle"}, {"once sim/fuel/fuel_pump_1_tog"}},
      {Aircraft::kXp12, {"battery_master_on"}, {"once sim/electrical/battery_1_on"}},
      {Aircraft::kXp12, {"battery_master_off"}, {"once sim/electrical/battery_1_off"}},
      {Aircraft::kXp12,
       {"battery_master_standby_on"},
       {"once sim/electrical/battery_2_on"}},
      {Aircraft::kXp12,
       {"battery_master_standby_off"},
       {"once sim/electrical/battery_2_off"}},
      {Aircraft::kXp12, {"alternator_on"}, {"once sim/electrical/generator_1_on"}},
      {Aircraft::kXp12, {"alternator_off"}, {"once sim/electrical/generator_1_off"}},
      {Aircraft::kXp12, {"avionics_on"}, {"once sim/systems/avionics_on"}},
      {Aircraft::kXp12, {"avionics_off"}, {"once sim/systems/avionics_off"}},
      {Aircraft::kXp12, {"magnetos_off"}, {"once sim/magnetos/magnetos_off_1"}},
      {Aircraft::kXp12, {"magnetos_left"}, {"once sim/magnetos/magnetos_left_1"}},
      {Aircraft::kXp12, {"magnetos_right"}, {"once sim/magnetos/magnetos_right_1"}},
      {Aircraft::kXp12, {"magnetos_both"}, {"once sim/magnetos/magnetos_both_1"}},
      // The START hold: begun once, kept by repeats, ended before BOTH.
      {Aircraft::kXp12,
       {"magnetos_start", "magnetos_start", "magnetos_start", "magnetos_both"},
       {"begin sim/starters/engage_starter_1", "end sim/starters/engage_starter_1",
        "once sim/magnetos/magnetos_both_1"}},
      // Any other key position ends it too.
      {Aircraft::kXp12,
       {"magnetos_start", "magnetos_left"},
       {"begin sim/starters/engage_starter_1", "end sim/starters/engage_starter_1",
        "once sim/magnetos/magnetos_left_1"}},
      // Without the starter command the key is held at START, then set to BOTH.
      {Aircraft::kKeyOnly,
       {"magnetos_start", "magnetos_start", "magnetos_both"},
       {"write sim/cockpit2/engine/actuators/ignition_key[0] = 4",
        "write sim/cockpit2/engine/actuators/ignition_key[0] = 3",
        "once sim/magnetos/magnetos_both_1"}},
      {Aircraft::kXp12, {"mixture_rich"}, {"once sim/engines/mixture_max"}},
      {Aircraft::kXp12,
       {"propeller_high_rpm"},
       {"write sim/cockpit2/engine/actuators/prop_ratio_all = 1"}},
      {Aircraft::kXp12,
       {"parking_brake_on"},
       {"once sim/flight_controls/park_brake_set"}},
      {Aircraft::kXp12,
       {"parking_brake_off"},
       {"once sim/flight_controls/park_brake_release"}},
      {Aircraft::kXp11,
       {"parking_brake_on"},
       {"write sim/cockpit2/controls/parking_brake_ratio = 1"}},
      {Aircraft::kXp11,
       {"parking_brake_off"},
       {"write sim/cockpit2/controls/parking_brake_ratio = 0"}},
      {Aircraft::kXp12,
       {"landing_gear_on"},
       {"once sim/flight_controls/landing_gear_down"}},
      {Aircraft::kXp12,
       {"landing_gear_off"},
       {"once sim/flight_controls/landing_gear_up"}},
      {Aircraft::kXp12,
       {"flap__0_00"},
       {"write sim/cockpit2/controls/flap_handle_request_ratio = 0"}},
      {Aircraft::kXp12,
       {"flap__0_33"},
       {"write sim/cockpit2/controls/flap_handle_request_ratio = 0.333"}},
      {Aircraft::kXp12,
       {"flap__0_66"},
       {"write sim/cockpit2/controls/flap_handle_request_ratio = 0.667"}},
      {Aircraft::kXp12,
       {"flap__1_00"},
       {"write sim/cockpit2/controls/flap_handle_request_ratio = 1"}},
      {Aircraft::kXp11,
       {"flap__0_33", "flap__1_00"},
       {"write sim/cockpit2/controls/flap_ratio = 0.333",
        "write sim/cockpit2/controls/flap_ratio = 1"}},
      {Aircraft::kXp12, {"cmd_sim_pause_on"}, {"once sim/operation/pause_on"}},
      {Aircraft::kXp12, {"cmd_sim_pause_off"}, {"once sim/operation/pause_off"}},
      // X-Plane 11: the toggle only when the simulator is not already as asked.
      {Aircraft::kXp11, {"cmd_sim_pause_on"}, {"once sim/operation/pause_toggle"}},
      {Aircraft::kXp11, {"cmd_sim_pause_off"}, {}},
      {Aircraft::kXp11Paused, {"cmd_sim_pause_on"}, {}},
      {Aircraft::kXp11Paused, {"cmd_sim_pause_off"}, {"once sim/operation/pause_toggle"}},
      {Aircraft::kXp12, {"cmd_sim_views_on"}, {"once sim/view/chase"}},
      {Aircraft::kXp12, {"cmd_sim_views_off"}, {"once sim/view/3d_cockpit_cmnd_look"}},
      // The map's toggle, judged by the peer's own record (closed at first).
      {Aircraft::kXp12,
       {"cmd_sim_map_off", "cmd_sim_map_on", "cmd_sim_map_on", "cmd_sim_map_off"},
       {"once sim/map/show_current", "once sim/map/show_current"}},
      {Aircraft::kXp12, {"cmd_sim_atc_on"}, {"once sim/operation/contact_atc"}},
      {Aircraft::kXp12, {"cmd_sim_atc_off"}, {"once sim/operation/close_windows"}},
      {Aircraft::kXp12, {"cmd_sim_autostart_on"}, {"once sim/operation/auto_start"}},
      {Aircraft::kXp12, {"cmd_sim_autostart_off"}, {}},
      {Aircraft::kXp12, {"cmd_sim_autostop_on"}, {"once sim/starters/shut_down"}},
      {Aircraft::kXp12, {"cmd_sim_autostop_off"}, {}},
      // Nothing exists: nothing is done, whatever arrives.
      {Aircraft::kEmpty,
       {"beacon_lights_on", "magnetos_start", "magnetos_both", "flap__1_00"},
       {}},
  };
  for (const auto& c : cases) {
    // A new peer for each case, because holds and the record of whether the map is open outlive a
    // datagram. With a shared peer, the result of cmd_sim_map_on would depend on the cases before
    // it.
    PeerFixture f(c.aircraft);
    f.start();
    std::string sent;
    for (auto name : c.sent) {
      f.send(name);
      sent += std::string(name) + " ";
    }
    EXPECT_EQ(f.sim.calls, c.seen)
        << "sent: " << sent << " aircraft " << static_cast<int>(c.aircraft);
    // Comparing calls does not by itself show that each begin had its end. This check fails if a
    // case leaves a command pressed in the simulator.
    EXPECT_FALSE(f.sim.any_held()) << sent;
  }
}

// The name is known but has nothing to run, which is told apart from an unknown name. The second
// press must add no line, so that a button pressed repeatedly cannot fill the log.
TEST(PeerMapping, CommandWithoutEffectIsLoggedOnce) {
  PeerFixture f;
  f.start();
  f.send("cmd_sim_autostart_off");
  f.send("cmd_sim_autostart_off");
  EXPECT_EQ(f.sim.logs,
            (std::vector<std::string>{"first message from brenlow's Touch Portal plugin",
                                      "cmd_sim_autostart_off has no effect in X-Plane"}));
}

// The records of map, ATC and auto-stop follow the last on/off command.
TEST(PeerMapping, RecordsAreReported) {
  // These three components have no dataref behind them: the peer remembers the last command and
  // reports that. The first tick therefore reports all three, and the second only ATC and
  // auto-stop, because the map's record is still 1.
  PeerFixture f;
  f.start();
  f.send("cmd_sim_map_on");
  f.send("cmd_sim_atc_on");
  f.send("cmd_sim_autostop_on");
  // The commands change the records at once, but the reports wait for a read. Stepping one full
  // period of 0.1 s is what lets them out.
  f.tick_after(0.1);
  f.send("cmd_sim_atc_off");
  f.send("cmd_sim_autostop_off");
  f.tick_after(0.1);
  EXPECT_EQ(f.sent,
            (std::vector<std::string>{
                update("sim_map_visible", "1"), update("sim_atc_visible", "1"),
                update("sim_autostop_visible", "1"), update("sim_atc_visible", "0"),
                update("sim_autostop_visible", "0")}));
}

// A name missing from the simulator is reported once, at resolve, with all the alternatives that
// were tried. The one command added to the empty simulator shows that a row which did find its
// name is left out of the log.
TEST(PeerMapping, MissingNamesAreLoggedAtResolve) {
  PeerFixture f(Aircraft::kEmpty);
  f.sim.add_command("sim/lights/beacon_lights_on");
  // resolve() is called directly rather than through start(), because start() empties the log that
  // this test is about.
  f.peer.resolve();
  auto has = [&](const std::string& line) {
    return std::find(f.sim.logs.begin(), f.sim.logs.end(), line) != f.sim.logs.end();
  };
  EXPECT_TRUE(has(
      R"(beacon_lights_off: not in this X-Plane: command "sim/lights/beacon_lights_off"; it does nothing)"));
  EXPECT_TRUE(has(
      R"(parking_brake_on: not in this X-Plane: command "sim/flight_controls/park_brake_set", dataref "sim/cockpit2/controls/parking_brake_ratio"; it does nothing)"));
  EXPECT_TRUE(has(
      R"(fuel_pump: not in this X-Plane: dataref "sim/cockpit2/engine/actuators/fuel_pump_on[0]"; not reported)"));
  EXPECT_FALSE(has(
      R"(beacon_lights_on: not in this X-Plane: command "sim/lights/beacon_lights_on"; it does nothing)"));
  // 55 commands (autostart_off and autostop_off need nothing, beacon_lights_on
  // exists) and the 19 components read from datarefs.
  EXPECT_EQ(f.sim.logs.size(), 53u + 19u);
}

// The full report after resolve(): every component, in brenlow's numbers and
// in exactly the text brenlow's own peer sends.
TEST(PeerReports, FullReportAfterResolve) {
  PeerFixture f;
  // The values set here differ from their defaults so that conversions show. Pump position 2 is
  // reported as 1, key position 1 as magnetos 2, a brake ratio of 0.5 as 1, and an external view
  // as 1032.
  f.sim.value("sim/cockpit2/engine/actuators/fuel_pump_on[0]") = 2;  // auto
  f.sim.value("sim/cockpit2/engine/actuators/ignition_key[0]") = 1;  // left
  f.sim.value("sim/cockpit2/controls/flap_handle_request_ratio") = 0.333f;
  f.sim.value("sim/cockpit2/controls/parking_brake_ratio") = 0.5;
  f.sim.value("sim/graphics/view/view_is_external") = 1;
  f.sim.value("sim/flightmodel/engine/ENGN_running[0]") = 1;
  // Element 1 of the array belongs to battery_master_standby, while battery_master stays 0. A
  // mix-up of the two elements would swap the two lines in the expected report.
  f.sim.value("sim/cockpit2/electrical/battery_on[1]") = 1;
  f.peer.resolve();
  f.peer.tick();
  // The comparison covers the order too: components are sent in one fixed order, and the four at 0
  // that come from no value set here are still part of a full report.
  EXPECT_EQ(f.sent, (std::vector<std::string>{
                        update("beacon_lights", "0"),
                        update("landing_lights", "0"),
                        update("taxi_lights", "0"),
                        update("nav_lights", "0"),
                        update("strobe_lights", "0"),
                        update("fuel_pump", "1"),
                        update("pitot_heat", "0"),
                        update("magnetos", "2"),
                        update("battery_master", "0"),
                        update("battery_master_standby", "1"),
                        update("alternator", "0"),
                        update("avionics", "0"),
                        update("parking_brake", "1"),
                        update("landing_gear", "0"),
                        update("flap", "0.33"),
                        update("sim_pause", "0"),
                        update("sim_views", "1032"),
                        update("sim_map_visible", "0"),
                        update("sim_atc_visible", "0"),
                        update("sim_autostart_visible", "0"),
                        update("sim_autostop_visible", "0"),
                        update("engine_running", "1"),
                    }));
}

// The peer samples datarefs every 0.1 s rather than at each tick, and sends a value only if it
// differs from the one last sent. A full report is separate from both rules: it goes out at the
// next tick whatever the time and whether or not anything changed.
TEST(PeerReports, ChangesAreSentOncePerReadPeriod) {
  PeerFixture f;
  f.start();
  f.sim.value("sim/cockpit2/switches/beacon_on") = 1;
  // Half a period: the beacon has changed, but the tick must not look yet. The next 0.05 s
  // completes the period and the change is sent.
  f.tick_after(0.05);
  EXPECT_TRUE(f.sent.empty()) << "read before the period ended";
  f.tick_after(0.05);
  EXPECT_EQ(f.sent, (std::vector<std::string>{update("beacon_lights", "1")}));
  f.tick_after(0.1);
  f.tick_after(0.1);
  EXPECT_EQ(f.sent.size(), 1u) << "an unchanged value was sent again";

  // brenlow restarted: everything again at the next tick, without waiting.
  f.sent.clear();
  f.peer.handle_datagram(R"({"running_status": "running"})");
  // An unrelated status message right after the first one must neither cancel the full report that
  // is waiting nor add a second. The count of 22 is one datagram for each component.
  f.peer.handle_datagram(R"({"version_status": "0.0.1"})");
  f.tick_after(0.0);
  EXPECT_EQ(f.sent.size(), 22u);
  // After the aircraft loads, too.
  f.sent.clear();
  // A new resolve may have bound components to other datarefs, so the values sent before no longer
  // tell what the receiver should show. All 22 are sent again although none has changed.
  f.peer.resolve();
  f.tick_after(0.0);
  EXPECT_EQ(f.sent.size(), 22u);
}

TEST(PeerReports, ReadsKeepTheirPeriodWhateverTheFrameRate) {
  // At 60 frames a second a period of 0.1 s is six frames and a bit: a read
  // scheduled from the frame that ran the last one would come every seventh
  // frame. The flap moves every frame, so each read reports it once.
  PeerFixture f;
  f.start();
  f.sent.clear();
  for (int frame = 1; frame <= 600; ++frame) {
    // The value runs from 0.00 to 0.99 in steps of 0.01 and then starts over. Reads about six
    // frames apart thus find values that differ even in two decimals, so counting flap reports
    // counts reads.
    f.sim.value("sim/cockpit2/controls/flap_handle_request_ratio") =
        (frame % 100) / 100.0;
    f.tick_after(1.0 / 60);
  }
  const auto reads =
      std::count_if(f.sent.begin(), f.sent.end(), [](const std::string& d) {
        // Only flap datagrams are counted, so a report of another component could not make up for
        // a missed read.
        return d.find(R"("component": "flap")") != std::string::npos;
      });
  // 600 frames at 60 a second last 10 s, which makes 100 reads at 0.1 s; one either way is left
  // for rounding at the ends. A read at every seventh frame would give only about 86 and fail.
  EXPECT_GE(reads, 99) << "10 s of frames";
  EXPECT_LE(reads, 101) << "10 s of frames";
}

// Shows the two outcomes of a missing dataref side by side. The flap has an alternative and is
// still reported from it, while pitot heat has none and is left out, so 21 of the 22 components
// are sent.
TEST(PeerReports, MissingDatarefIsNotReported) {
  // X-Plane 11's flap falls back to flap_ratio.
  PeerFixture f(FakeSim::stock({"sim/cockpit2/ice/ice_pitot_heat_on_pilot",
                                "sim/cockpit2/controls/flap_handle_request_ratio"}));
  f.sim.value("sim/cockpit2/controls/flap_ratio") = 0.5;
  f.peer.resolve();
  f.peer.tick();
  EXPECT_EQ(f.sent.size(), 21u);
  EXPECT_EQ(std::count(f.sent.begin(), f.sent.end(), update("flap", "0.5")), 1);
  // Leaving the component out matters more than the count: a 0 sent for pitot heat would tell the
  // receiver that it is off, although nothing was read.
  for (const auto& d : f.sent) EXPECT_EQ(d.find("pitot_heat"), std::string::npos) << d;
  EXPECT_EQ(
      std::count(
          f.sim.logs.begin(), f.sim.logs.end(),
          R"(pitot_heat: not in this X-Plane: dataref "sim/cockpit2/ice/ice_pitot_heat_on_pilot"; not reported)"),
      1);
}

// The held START against the fake clock.
TEST(PeerStart, HeldWhileRepeatsArriveThenBoth) {
  PeerFixture f;
  f.start();
  const std::string starter = "sim/starters/engage_starter_1";
  f.send("magnetos_start");
  // The hold begins while the datagram is handled, not at the next tick, so this is true before
  // any time has passed.
  EXPECT_TRUE(f.peer.holding_start());
  // brenlow repeats every 0.1 s for two seconds: the hold outlives the time-out.
  for (int i = 0; i < 20; ++i) {
    // Each step of 0.1 s stays below the time-out, which ends a hold somewhere between 0.29 and
    // 0.31 s after the last repeat. Each repeat starts that wait again, so 20 of them carry the
    // hold over 2 s.
    f.tick_after(0.1);
    f.send("magnetos_start");
    ASSERT_TRUE(f.peer.holding_start()) << "at " << f.sim.clock;
  }
  // A depth of 1 shows that the 21 presses began the command once. A begin for each repeat would
  // need just as many ends to let the starter go.
  EXPECT_EQ(f.sim.depth(starter), 1);
  // The test has not moved the ignition key, so the 4 comes from the hold itself. The repeats do
  // not change it, and it is reported once.
  EXPECT_EQ(std::count(f.sent.begin(), f.sent.end(), update("magnetos", "4")), 1);
  f.send("magnetos_both");
  EXPECT_FALSE(f.peer.holding_start());
  // The test turns the key itself, as the running simulator would after the command. With the hold
  // ended, the report follows the dataref again and shows 3.
  f.sim.value("sim/cockpit2/engine/actuators/ignition_key[0]") = 3;
  f.tick_after(0.1);
  EXPECT_EQ(f.sent.back(), update("magnetos", "3"));
  EXPECT_EQ(f.sim.calls, (std::vector<std::string>{"begin " + starter, "end " + starter,
                                                   "once sim/magnetos/magnetos_both_1"}));
}

// Guards against a lost release: if repeats stop arriving without a BOTH, the peer must let go of
// the starter by itself. The two ticks bracket the limit: still held at 0.29 s, ended at 0.31 s.
TEST(PeerStart, EndedByTheTimeoutWhenRepeatsStop) {
  PeerFixture f;
  f.start();
  f.send("magnetos_start");
  f.tick_after(0.29);
  EXPECT_TRUE(f.peer.holding_start());
  f.tick_after(0.02);
  EXPECT_FALSE(f.peer.holding_start());
  EXPECT_EQ(f.sim.depth("sim/starters/engage_starter_1"), 0);
  // brenlow's late BOTH ends nothing more; a new press holds again.
  f.send("magnetos_both");
  // The earlier time-out must leave nothing behind that stops a new press. The hold begins again
  // and is then ended by release(); the second release() finds nothing held and must not send
  // another end.
  f.send("magnetos_start");
  f.peer.release();
  f.peer.release();
  EXPECT_FALSE(f.sim.ended_unbegun());
  EXPECT_EQ(f.sim.calls, (std::vector<std::string>{"begin sim/starters/engage_starter_1",
                                                   "end sim/starters/engage_starter_1",
                                                   "once sim/magnetos/magnetos_both_1",
                                                   "begin sim/starters/engage_starter_1",
                                                   "end sim/starters/engage_starter_1"}));
}

// Three ways for a hold to end without a command: release(), a new resolve(), and the destructor.
// After each of them the starter must have been ended exactly as often as it was begun.
TEST(PeerStart, ReleaseResolveAndDestructionEndTheHold) {
  for (int how = 0; how < 3; ++how) {
    // The simulator is declared outside the inner block so that it outlives the peer. When `how`
    // is 2, the end is sent by the destructor at the closing brace, and the checks that follow
    // still need the simulator.
    FakeSim sim = FakeSim::stock();
    {
      Peer peer(sim, [](std::string_view) {});
      peer.resolve();
      peer.handle_datagram(command("magnetos_start"));
      if (how == 0) peer.release();
      if (how == 1) peer.resolve();
      // For 2 the hold is still on at this point, since only the closing brace ends it, so the
      // condition leaves that case out.
      EXPECT_FALSE(how < 2 && peer.holding_start()) << how;
    }
    // A depth of 0 rules out a missing end, and ended_unbegun() an end too many.
    EXPECT_EQ(sim.depth("sim/starters/engage_starter_1"), 0) << how;
    EXPECT_FALSE(sim.ended_unbegun()) << how;
  }
}

// The key is a dataref and not a held command, so the peer must write START again at each tick for
// as long as the hold lasts. When the hold ends it must turn the key back itself.
TEST(PeerStart, KeyIsWrittenEveryFrameWhileHeld) {
  PeerFixture f(Aircraft::kKeyOnly);
  f.start();
  f.send("magnetos_start");
  f.tick_after(0.02);
  f.tick_after(0.02);
  // By now 0.34 s have passed since the press, which is over the time-out, so this tick writes 3
  // instead of 4. The tick after it writes nothing. The first of the three 4s came from the press,
  // the other two from the ticks.
  f.tick_after(0.3);  // no repeat: the time-out ends it and turns the key back
  f.tick_after(0.02);
  const std::string key = "write sim/cockpit2/engine/actuators/ignition_key[0] = ";
  EXPECT_EQ(f.sim.calls,
            (std::vector<std::string>{key + "4", key + "4", key + "4", key + "3"}));
}

// Datagrams that are not brenlow's: nothing is done, nothing grows, and the
// next good command is still carried out.
TEST(PeerDatagrams, HostileInputIsIgnored) {
  std::string nested(3000, '[');
  std::string huge =
      R"({"command": "beacon_lights_on", "pad": ")" + std::string(5000, 'x') + R"("})";
  const std::vector<std::string> cases = {
      "",
      "\x00\x01\xff\xfe",
      R"({"command": "beacon_lights_on")",  // cut
      R"({"command": "beacon_lights_o)",
      "{}",
      "[]",
      "null",
      "17",
      R"("beacon_lights_on")",
      R"({"command": 5})",
      R"({"command": null})",
      R"({"command": ["beacon_lights_on"]})",
      R"({"Command": "beacon_lights_on"})",
      R"({"state": 1})",
      R"({"type": "state_update", "component": "fuel_pump", "state": 1})",
      R"({"command": "beacon_lights_on\u0000"})",
      "{\"command\": \"beacon_lights_on\xff\"}",
      std::string(R"({"command": "beacon_lights_on"})") + std::string(1, '\0'),
      R"({"running_status": 1})",
      nested,
      huge,
  };
  for (const auto& bytes : cases) {
    PeerFixture f;
    f.start();
    f.peer.handle_datagram(bytes);
    f.tick_after(0.0);
    EXPECT_TRUE(f.sim.calls.empty()) << bytes.substr(0, 60);
    // At most its log line, as an xp_problem.
    EXPECT_LE(f.sent.size(), 1u) << bytes.substr(0, 60);
    for (const auto& d : f.sent)
      EXPECT_TRUE(d.starts_with(R"({"type": "xp_problem", "text": ")")) << d;
    f.send("beacon_lights_on");
    EXPECT_EQ(f.sim.calls, (std::vector<std::string>{"once sim/lights/beacon_lights_on"}))
        << bytes.substr(0, 60);
  }
}

// Sends a mix of unknown names, random bytes, cut JSON and START repeats, first 1,000 and then
// 100,000. The short run fills whatever has a limit; the long run must then add neither memory nor
// log lines.
TEST(PeerDatagrams, BurstGrowsNothing) {
  PeerFixture f;
  f.start();
  // The fixed seed gives the same bytes in each run, so a failure can be repeated.
  std::mt19937 random(13);
  auto burst = [&](int count) {
    std::string bytes;
    for (int i = 0; i < count; ++i) {
      switch (i % 4) {
        case 0:  // a new unknown name each time
          // In the first burst this gives 250 different names, well over the 32 that are logged,
          // so that limit is already reached when the measuring starts.
          f.send("unknown_" + std::to_string(i));
          break;
        case 1:
          bytes.assign(random() % 64, '\0');
          for (auto& b : bytes) b = static_cast<char>(random());
          f.peer.handle_datagram(bytes);
          break;
        case 2: f.peer.handle_datagram(R"({"command": "flap__0_)"); break;
        case 3: f.send("magnetos_start"); break;
      }
    }
  };
  burst(1000);
  // Taken after the first burst, so the strings kept for logged names and the capacity of
  // containers count as the starting level and not as growth.
  const long live = live_allocations;
  const auto logs = f.sim.logs.size();
  burst(100000);
  // The burst's own `bytes` is freed when the lambda returns, and repeated STARTs add no calls to
  // the fake's record. What would still show up here is memory kept by the peer.
  EXPECT_LE(live_allocations - live, 0) << "the burst left memory behind";
  EXPECT_EQ(f.sim.logs.size(), logs);
  // One line for the first datagram, one for the junk, 32 names, and the end
  // of the names.
  EXPECT_EQ(f.sim.logs.size(), 1u + 1u + 32u + 1u);
  // The last line tells the reader of a log why it goes quiet. logs[1] is the first unknown name
  // because logs[0] is the line for the first datagram.
  EXPECT_EQ(f.sim.logs.back(), "further unknown names are not logged");
  EXPECT_EQ(f.sim.logs[1], R"(unknown command "unknown_0" (ignored))");
  f.sim.calls.clear();
  // The clock has not moved during the bursts, so the START from them is still held, and BOTH must
  // end it before its own command.
  f.send("magnetos_both");
  f.send("beacon_lights_on");
  EXPECT_EQ(f.sim.calls, (std::vector<std::string>{"end sim/starters/engage_starter_1",
                                                   "once sim/magnetos/magnetos_both_1",
                                                   "once sim/lights/beacon_lights_on"}));
  EXPECT_EQ(f.sim.depth("sim/starters/engage_starter_1"), 0);
}

// A quiet flight loop (nothing changed, nothing sent) allocates nothing,
// holding START with the starter command or with the key.
TEST(PeerReports, QuietTicksAllocateNothing) {
  // The two aircraft hold START in different ways. With kKeyOnly each tick also writes the key, so
  // that path is measured as well.
  for (Aircraft aircraft : {Aircraft::kXp12, Aircraft::kKeyOnly}) {
    PeerFixture f(aircraft);
    f.start();
    f.send("magnetos_start");
    f.tick_after(0.1);  // reports magnetos 4
    ASSERT_EQ(f.sent, (std::vector<std::string>{update("magnetos", "4")}));
    // The fake keeps its calls as strings, and the key is written at each tick. Left on, the
    // recording itself would allocate and be blamed on the peer.
    f.sim.record_calls = false;
    long in_ticks = 0;
    for (int i = 0; i < 200; ++i) {
      // Every tenth tick of 0.01 s is a repeat every 0.1 s, enough to keep the hold. It is sent
      // before the counter is read, because handling a datagram may allocate and only the tick
      // must not.
      if (i % 10 == 0) f.send("magnetos_start");  // brenlow's repeats
      const long before = allocations;
      f.tick_after(0.01);
      in_ticks += allocations - before;
    }
    // The 200 ticks cover 2 s and so about 20 reads of all the datarefs, not only the ticks
    // between reads. The two checks after it show that the hold lasted and that nothing was sent,
    // so these were quiet ticks indeed.
    EXPECT_EQ(in_ticks, 0) << static_cast<int>(aircraft);
    EXPECT_TRUE(f.peer.holding_start());
    EXPECT_EQ(f.sent.size(), 1u);
  }
}

// ---- Any command and dataref by name.

/// Stock X-Plane plus an aircraft's own names of every kind.
FakeSim any_aircraft() {
  FakeSim sim = FakeSim::stock();
  // Nine commands, one more than the eight the peer holds at once, so that a test can reach the
  // limit and go past it.
  for (int i = 0; i < 9; ++i) sim.add_command("acme/hold" + std::to_string(i));
  sim.add_command("acme/horn");
  sim.add_typed_dataref("acme/int", Sim::kTypeInt);
  sim.add_typed_dataref("acme/float", Sim::kTypeFloat);
  // This dataref offers two number types. The tests expect 1/3 back with 16 digits, which a float
  // could not give, so the peer must choose the double.
  sim.add_typed_dataref("acme/double", Sim::kTypeFloat | Sim::kTypeDouble);
  sim.add_typed_dataref("acme/ints", Sim::kTypeIntArray, 8);
  sim.add_typed_dataref("acme/floats", Sim::kTypeFloatArray, 8);
  sim.add_typed_dataref("acme/bytes", Sim::kTypeData, 40);
  sim.add_typed_dataref("acme/read_only", Sim::kTypeFloat);
  sim.set_read_only("acme/read_only");
  sim.add_typed_dataref("acme/orphan", Sim::kTypeFloat);
  // An orphaned dataref can still be found by name, but the peer must treat it as absent. It is
  // added writable so that being orphaned is the only reason for refusing it.
  sim.orphan("acme/orphan");
  return sim;
}

// The name is not escaped, which lets a test pass in `\"` and send a name that contains a quote.
std::string xp_command(std::string_view name) {
  return R"({"xp_command": ")" + std::string(name) + R"("})";
}
std::string xp_hold(std::string_view name, bool on) {
  return R"({"xp_command": ")" + std::string(name) + R"(", "hold": )" +
         (on ? "true" : "false") + "}";
}
// The value is pasted in as JSON text and not converted, so a test can send "2.6" as a number but
// also `"1"`, `true`, `null` or `[1]` to check that these are refused.
std::string xp_set(std::string_view name, std::string_view value) {
  return R"({"xp_dataref": ")" + std::string(name) + R"(", "set": )" +
         std::string(value) + "}";
}
std::string xp_toggle(std::string_view name) {
  return R"({"xp_dataref": ")" + std::string(name) + R"(", "toggle": true})";
}

// What the simulator sees for each form of the datagrams by name.
TEST(PeerByName, DatagramsReachTheSimulator) {
  struct Case {
    std::vector<std::string> sent;
    std::vector<std::string> seen;
  };
  const std::vector<Case> cases = {
      {{xp_command("acme/horn")}, {"once acme/horn"}},
      {{R"({"hold": true, "xp_command": "acme/horn"})", xp_hold("acme/horn", true),
        xp_hold("acme/horn", false)},
       {"begin acme/horn", "end acme/horn"}},
      // A press while held does nothing extra: X-Plane would see a Begin and
      // an End inside the hold's. The hold stays.
      {{xp_hold("acme/horn", true), xp_command("acme/horn"), xp_hold("acme/horn", false)},
       {"begin acme/horn", "end acme/horn"}},
      // Never ended when not begun.
      {{xp_hold("acme/horn", false), xp_hold("acme/none", false)}, {}},
      {{xp_set("acme/int", "2.6"), xp_set("acme/int", "-2.6")},
       {"write acme/int = 3", "write acme/int = -3"}},
      {{xp_set("acme/float", "0.25")}, {"write acme/float = 0.25"}},
      {{xp_set("acme/double", "1234.5")}, {"write acme/double = 1234.5"}},
      {{xp_set("acme/ints[7]", "4.4")}, {"write acme/ints[7] = 4"}},
      {{xp_set("acme/floats[2]", "0.5")}, {"write acme/floats[2] = 0.5"}},
      // An array named without an index: element 0.
      {{xp_set("acme/floats", "1")}, {"write acme/floats[0] = 1"}},
      {{R"({"set": 7, "xp_dataref": "acme/int"})"}, {"write acme/int = 7"}},
      {{xp_toggle("acme/float"), xp_toggle("acme/float")},
       {"write acme/float = 1", "write acme/float = 0"}},
      // Below 0.5 is off, 0.5 and above on.
      {{xp_set("acme/float", "0.49"), xp_toggle("acme/float"),
        xp_set("acme/float", "0.5"), xp_toggle("acme/float")},
       {"write acme/float = 0.49", "write acme/float = 1", "write acme/float = 0.5",
        "write acme/float = 0"}},
      {{xp_toggle("acme/ints[3]")}, {"write acme/ints[3] = 1"}},
      // X-Plane's own names, and a design command beside them.
      {{xp_command("sim/lights/beacon_lights_on"), command("taxi_lights_on"),
        xp_set("sim/cockpit2/engine/actuators/fuel_pump_on[0]", "2")},
       {"once sim/lights/beacon_lights_on", "once sim/lights/taxi_lights_on",
        "write sim/cockpit2/engine/actuators/fuel_pump_on[0] = 2"}},
  };
  for (const auto& c : cases) {
    PeerFixture f(any_aircraft());
    f.start();
    for (const auto& d : c.sent) f.peer.handle_datagram(d);
    EXPECT_EQ(f.sim.calls, c.seen) << c.sent.front();
    EXPECT_EQ(
        f.sim.logs,
        std::vector<std::string>{"first message from brenlow's Touch Portal plugin"})
        << c.sent.front();
    EXPECT_FALSE(f.sim.any_held()) << c.sent.front();
  }
}

// Bad names, bad fields and names this X-Plane cannot use: one log line, nothing
// done, and the next good datagram is carried out.
TEST(PeerByName, BadInputDoesNothing) {
  const std::string long_name(201, 'a');
  const std::string longest_name(200, 'a');
  struct Case {
    std::string datagram;
    std::string logged;
  };
  const std::vector<Case> cases = {
      {xp_command("acme/horn now"),
       R"(xp_command: not a command name: "acme/horn now" (ignored))"},
      {xp_command(R"(acme/\"horn\")"),
       R"(xp_command: not a command name: "acme/"horn"" (ignored))"},
      {xp_command(long_name), "xp_command: not a command name: \"" +
                                  long_name.substr(0, 80) + "\"... (ignored)"},
      {xp_command(""), R"(xp_command: not a command name: "" (ignored))"},
      {xp_command("acme/horn[0]"),
       R"(xp_command: not a command name: "acme/horn[0]" (ignored))"},
      {R"({"xp_command": 5})", R"(xp_command: not a command name: "5" (ignored))"},
      {R"({"xp_command": "acme/horn", "hold": 1})",
       R"(xp_command: "hold" must be true or false (ignored))"},
      {xp_set("acme/ints[4096]", "1"),
       R"(xp_dataref: not a dataref name: "acme/ints[4096]" (ignored))"},
      {xp_set("acme/ints[-1]", "1"),
       R"(xp_dataref: not a dataref name: "acme/ints[-1]" (ignored))"},
      // One spelling per index, as brenlow checks it: no leading zeros.
      {xp_set("acme/ints[03]", "1"),
       R"(xp_dataref: not a dataref name: "acme/ints[03]" (ignored))"},
      {xp_toggle("acme/ints[00]"),
       R"(xp_dataref: not a dataref name: "acme/ints[00]" (ignored))"},
      {xp_set("acme/ints[1e3]", "1"),
       R"(xp_dataref: not a dataref name: "acme/ints[1e3]" (ignored))"},
      {xp_set("acme/ints[]", "1"),
       R"(xp_dataref: not a dataref name: "acme/ints[]" (ignored))"},
      {xp_set("[1]", "1"), R"(xp_dataref: not a dataref name: "[1]" (ignored))"},
      {xp_set("acme/int ", "1"),
       R"(xp_dataref: not a dataref name: "acme/int " (ignored))"},
      {xp_set("acme/int", R"("1")"),
       R"(xp_dataref: "set" must be a finite number (ignored))"},
      {xp_set("acme/int", "true"),
       R"(xp_dataref: "set" must be a finite number (ignored))"},
      {xp_set("acme/int", "null"),
       R"(xp_dataref: "set" must be a finite number (ignored))"},
      {xp_set("acme/int", "[1]"),
       R"(xp_dataref: "set" must be a finite number (ignored))"},
      {R"({"xp_dataref": "acme/int"})",
       R"(xp_dataref: needs "set": <number>, "toggle": true or "step": <number> (ignored))"},
      {R"({"xp_dataref": "acme/int", "toggle": false})",
       R"(xp_dataref: needs "set": <number>, "toggle": true or "step": <number> (ignored))"},
      {R"({"xp_dataref": "acme/int", "toggle": true, "set": 1})",
       R"(xp_dataref: needs "set": <number>, "toggle": true or "step": <number> (ignored))"},
      {R"({"xp_watch": "acme/int"})",
       "xp_watch: must be a list of dataref names (ignored)"},
      // Valid names this X-Plane cannot use.
      {xp_command("acme/none"), R"(no command "acme/none" in this X-Plane (ignored))"},
      {xp_hold("acme/none", true), R"(no command "acme/none" in this X-Plane (ignored))"},
      {xp_set(longest_name, "1"),
       "no dataref \"" + longest_name.substr(0, 80) + "\"... in this X-Plane (ignored)"},
      {xp_toggle("acme/none"), R"(no dataref "acme/none" in this X-Plane (ignored))"},
      {xp_set("acme/read_only", "1"),
       R"(dataref "acme/read_only" is not writable (ignored))"},
      {xp_toggle("acme/read_only"),
       R"(dataref "acme/read_only" is not writable (ignored))"},
      {xp_set("acme/bytes", "1"), R"(dataref "acme/bytes" holds no number (ignored))"},
      {xp_set("acme/bytes[0]", "1"),
       R"(dataref "acme/bytes[0]" holds no number (ignored))"},
      {xp_set("acme/orphan", "1"),
       R"(no dataref "acme/orphan" in this X-Plane (ignored))"},
      {xp_toggle("acme/orphan"), R"(no dataref "acme/orphan" in this X-Plane (ignored))"},
      {xp_set("acme/int[1]", "1"), R"(dataref "acme/int[1]" is not an array (ignored))"},
      // Beyond the array's end: its owner is never handed the index.
      {xp_toggle("acme/ints[8]"),
       R"(dataref "acme/ints[8]" is beyond the array's end (ignored))"},
      {xp_set("acme/floats[4095]", "1"),
       R"(dataref "acme/floats[4095]" is beyond the array's end (ignored))"},
      // Finite, but beyond what a float holds (converting it is undefined).
      {xp_set("acme/float", "1e39"),
       R"(dataref "acme/float" is a float: the value is beyond its range (ignored))"},
      {xp_set("acme/floats[1]", "-3.5e38"),
       R"(dataref "acme/floats[1]" is a float: the value is beyond its range (ignored))"},
  };
  for (const auto& c : cases) {
    PeerFixture f(any_aircraft());
    f.start();
    f.peer.handle_datagram(c.datagram);
    f.peer.handle_datagram(c.datagram);  // logged once
    f.tick_after(0.0);
    EXPECT_TRUE(f.sim.calls.empty()) << c.datagram;
    // brenlow hears what it asked that could not be done, as often as the line.
    EXPECT_EQ(f.sent, std::vector<std::string>{xp_problem(c.logged)}) << c.datagram;
    EXPECT_EQ(f.sim.logs,
              (std::vector<std::string>{
                  "first message from brenlow's Touch Portal plugin", c.logged}))
        << c.datagram;
    f.peer.handle_datagram(xp_set("acme/float", "1"));
    EXPECT_EQ(f.sim.calls, std::vector<std::string>{"write acme/float = 1"})
        << c.datagram;
  }
}

// The members of one datagram are carried out, and their problems logged, in
// one order whatever the order of the text: "command", "xp_command",
// "xp_dataref", then "xp_watch".
TEST(PeerByName, MembersAreCarriedOutInOneOrder) {
  PeerFixture f(any_aircraft());
  f.start();
  // The text names the dataref first and the command last, the reverse of the order expected. The
  // peer therefore cannot be acting on members as it meets them.
  f.peer.handle_datagram(R"({"xp_dataref": "acme/int", "set": 2, )"
                         R"("xp_command": "acme/horn", "command": "beacon_lights_on"})");
  EXPECT_EQ(f.sim.calls,
            (std::vector<std::string>{"once sim/lights/beacon_lights_on",
                                      "once acme/horn", "write acme/int = 2"}));
  // All four members are wrong, each in its own way. A fault in one does not stop the next from
  // being checked, so four lines follow in the same fixed order.
  f.peer.handle_datagram(
      R"({"xp_watch": 7, "xp_dataref": 5, "xp_command": 5, "command": "no_such"})");
  EXPECT_EQ(f.sim.logs, (std::vector<std::string>{
                            "first message from brenlow's Touch Portal plugin",
                            R"(unknown command "no_such" (ignored))",
                            R"(xp_command: not a command name: "5" (ignored))",
                            R"(xp_dataref: not a dataref name: "5" (ignored))",
                            "xp_watch: must be a list of dataref names (ignored)",
                        }));
}

TEST(PeerByName, HoldsEndWhenRepeatsStopAndAreBounded) {
  PeerFixture f(any_aircraft());
  f.start();
  // Repeats every 0.1 s keep it; none for 0.3 s ends it.
  f.peer.handle_datagram(xp_hold("acme/hold0", true));
  // Ten repeats keep the hold for 1 s, and only the silence afterwards counts: it is still held at
  // 0.29 s and ended at 0.31 s, the same limits as for START.
  for (int i = 0; i < 10; ++i) {
    f.tick_after(0.1);
    f.peer.handle_datagram(xp_hold("acme/hold0", true));
  }
  f.tick_after(0.29);
  EXPECT_EQ(f.peer.commands_held(), 1);
  f.tick_after(0.02);
  EXPECT_EQ(f.peer.commands_held(), 0);
  EXPECT_EQ(f.sim.calls,
            (std::vector<std::string>{"begin acme/hold0", "end acme/hold0"}));
  // The time-out has already ended this command, so a release that arrives late must not end it a
  // second time. The number of calls stays 2.
  f.peer.handle_datagram(xp_hold("acme/hold0", false));  // brenlow's late up
  EXPECT_EQ(f.sim.calls.size(), 2u);

  // Eight at once; the ninth is logged and ignored, once.
  f.sim.calls.clear();
  // hold0 to hold7 fill the eight places and hold8 is refused. The refused command must not be
  // begun, because nothing would keep track of ending it.
  for (int i = 0; i < 9; ++i)
    f.peer.handle_datagram(xp_hold("acme/hold" + std::to_string(i), true));
  f.peer.handle_datagram(xp_hold("acme/hold8", true));
  EXPECT_EQ(f.peer.commands_held(), 8);
  EXPECT_EQ(f.sim.depth("acme/hold8"), 0);
  EXPECT_EQ(std::count(f.sim.logs.begin(), f.sim.logs.end(),
                       R"(more than 8 commands held at once: "acme/hold8" is not held)"),
            1);
  // One ended makes room.
  f.peer.handle_datagram(xp_hold("acme/hold3", false));
  // A refused hold is not remembered or queued: hold8 begins because it is asked for again after
  // hold3 has given up its place.
  f.peer.handle_datagram(xp_hold("acme/hold8", true));
  EXPECT_EQ(f.sim.depth("acme/hold3"), 0);
  EXPECT_EQ(f.sim.depth("acme/hold8"), 1);
  // START and the same command held by name are held twice and ended apart.
  f.send("magnetos_start");
  // START has its own place and does not count among the eight, so it can begin even when all of
  // them are taken.
  EXPECT_EQ(f.peer.commands_held(), 8);
  // One release() ends the eight holds and START together. The second must find nothing to end,
  // which ended_unbegun() checks below.
  f.peer.release();
  f.peer.release();
  EXPECT_EQ(f.peer.commands_held(), 0);
  EXPECT_FALSE(f.sim.any_held());
  EXPECT_FALSE(f.sim.ended_unbegun());
}

TEST(PeerByName, ResolveAndDestructionEndHolds) {
  for (bool destroy : {false, true}) {
    FakeSim sim = any_aircraft();
    {
      Peer peer(sim, [](std::string_view) {});
      peer.resolve();
      peer.handle_datagram(xp_hold("acme/horn", true));
      peer.handle_datagram(xp_hold("sim/starters/engage_starter_1", true));
      peer.handle_datagram(command("magnetos_start"));
      // Two holders, one Begin.
      EXPECT_EQ(sim.depth("sim/starters/engage_starter_1"), 1);
      if (!destroy) {
        peer.resolve();
        EXPECT_EQ(peer.commands_held(), 0);
      }
    }
    EXPECT_FALSE(sim.any_held()) << destroy;
    EXPECT_FALSE(sim.ended_unbegun()) << destroy;
  }
}

// Names are kept from first use until resolve(): an aircraft's own names
// go with it. An orphaned dataref is absent while it is orphaned.
TEST(PeerByName, NamesAreForgottenOnResolve) {
  PeerFixture f(any_aircraft());
  f.start();
  f.peer.handle_datagram(xp_command("acme/horn"));
  f.peer.handle_datagram(xp_set("acme/float", "1"));
  f.sim.remove("acme/horn");
  f.sim.remove("acme/float");
  // The name is the same but the type is now int. If the peer kept what it had learned before
  // resolve(), 1.7 would be written as a float; the 2 expected below shows that it looked again.
  f.sim.add_typed_dataref("acme/float", Sim::kTypeInt);  // the next aircraft's
  f.peer.resolve();
  f.peer.handle_datagram(xp_command("acme/horn"));
  f.peer.handle_datagram(xp_set("acme/float", "1.7"));
  EXPECT_EQ(f.sim.calls,
            (std::vector<std::string>{"once acme/horn", "write acme/float = 1",
                                      "write acme/float = 2"}));
  EXPECT_EQ(f.sim.logs, (std::vector<std::string>{
                            "first message from brenlow's Touch Portal plugin",
                            R"(no command "acme/horn" in this X-Plane (ignored))"}));

  // The peer has already found and used this name since the last resolve(). Whether it is orphaned
  // must therefore be asked at the time of use and not only at the first look-up.
  f.sim.orphan("acme/float");
  f.peer.handle_datagram(xp_set("acme/float", "3"));
  EXPECT_EQ(f.sim.calls.size(), 3u) << "wrote an orphaned dataref";
}

// 10,000 distinct unknown names, and more names than are kept: the log and
// the memory stay bounded, and good datagrams are still carried out.
TEST(PeerByName, ManyNamesStayBounded) {
  PeerFixture f(any_aircraft());
  // 600 existing commands are more than the 512 names the peer keeps, so some of them have to be
  // looked up at each use.
  for (int i = 0; i < 600; ++i) f.sim.add_command("acme/known" + std::to_string(i));
  f.start();
  auto burst = [&f](int from, int to) {
    for (int i = from; i < to; ++i) {
      const std::string n = std::to_string(i);
      // Each round sends two names that do not exist and one that does, which fills the limit on
      // logged names and the limit on kept names in the same run.
      f.peer.handle_datagram(xp_command("acme/unknown" + n));
      f.peer.handle_datagram(xp_set("acme/unknown" + n, "1"));
      f.peer.handle_datagram(xp_command("acme/known" + std::to_string(i % 600)));
    }
  };
  // The fake would otherwise store a string for each command run, and that growth would count as
  // memory left behind by the peer.
  f.sim.record_calls = false;
  burst(0, 1000);
  // The first 1,000 rounds pass all the limits: 2,000 unknown names and all 600 known ones. The
  // 9,000 rounds after this reading must then keep nothing new.
  const long live = live_allocations;
  burst(1000, 10000);
  f.sim.record_calls = true;
  EXPECT_LE(live_allocations - live, 0) << "the names left memory behind";
  // The line for the first datagram, 64 unusable names, and one line for each of the two limits:
  // 67 in all after 30,000 datagrams. Commands and datarefs share the 64, as the next two lines
  // show.
  EXPECT_EQ(f.sim.logs.size(), 1u + 64u + 1u + 1u);
  EXPECT_EQ(f.sim.logs[1], R"(no command "acme/unknown0" in this X-Plane (ignored))");
  EXPECT_EQ(f.sim.logs[2], R"(no dataref "acme/unknown0" in this X-Plane (ignored))");
  EXPECT_EQ(std::count(f.sim.logs.begin(), f.sim.logs.end(),
                       "further X-Plane names that cannot be used are not logged"),
            1);
  EXPECT_EQ(
      std::count(f.sim.logs.begin(), f.sim.logs.end(),
                 "more than 512 X-Plane names in use: further ones are looked up at "
                 "each use"),
      1);
  // Names beyond those kept are still carried out.
  f.peer.handle_datagram(xp_command("acme/known599"));
  f.peer.handle_datagram(xp_command("acme/horn"));
  f.peer.handle_datagram(xp_set("acme/int", "5"));
  EXPECT_EQ(f.sim.calls, (std::vector<std::string>{"once acme/known599", "once acme/horn",
                                                   "write acme/int = 5"}));
}

// ---- States and watched datarefs reported.

std::string xp_dataref(std::string_view name, std::string_view value) {
  return R"({"type": "xp_dataref", "name": ")" + std::string(name) + R"(", "value": )" +
         std::string(value) + "}";
}

/// The xp_value and xp_dataref datagrams in `sent` (the components' and the
/// hello left out), which it empties.
std::vector<std::string> values_of(std::vector<std::string>& sent) {
  std::vector<std::string> values;
  for (const auto& d : sent) {
    if (d.find(R"("type": "xp_value")") != std::string::npos ||
        d.find(R"("type": "xp_dataref")") != std::string::npos)
      values.push_back(d);
  }
  // Emptying the caller's list makes each call return only what was sent since the call before, so
  // a test can check one step after another.
  sent.clear();
  return values;
}

// One state for each way of showing a value: a fixed number of decimals, a threshold that gives ON
// or OFF, and a table of texts. "rpm" lists a missing dataref first, so it also checks that the
// second is read; "selector" names an array without an index and so reads element 0.
constexpr std::string_view STATES = R"({"states": {
  "rpm": {"read": ["acme/none", "acme/double"], "decimals": 1},
  "horn": {"read": "acme/ints[2]", "on_at": 0.5},
  "selector": {"read": "acme/floats", "text": {"0": "OFF", "1": "say \"LEFT\""}}
}})";

// When states and watched datarefs are reported: on change at the read
// period, and all of them after resolve(), hello(), "running" and a new list.
TEST(PeerValues, ReportedOnChangeAndInFull) {
  FakeSim sim = any_aircraft();
  sim.value("acme/double") = 2450.04;
  sim.value("acme/floats[0]") = 1;
  std::vector<std::string> sent;
  Peer peer(
      sim, [&sent](std::string_view d) { sent.emplace_back(d); }, {}, "1.2 \"beta\"");
  peer.load_mapping(STATES);
  peer.resolve();
  peer.handle_datagram(R"({"xp_watch": ["acme/int", "acme/floats[1]", "acme/none"]})");
  peer.tick();
  auto only_ours = [&sent] {
    std::vector<std::string> ours;
    for (const auto& d : sent) {
      // The components' reports and the heartbeat are tested on their own.
      if (d.find("state_update") == std::string::npos &&
          d.find("xp_status") == std::string::npos &&
          d.find("xp_problem") == std::string::npos)
        ours.push_back(d);
    }
    sent.clear();
    return ours;
  };
  // States in the order of their names.
  const std::vector<std::string> all = {
      xp_value("horn", "OFF"), xp_value("rpm", "2450.0"),
      xp_value("selector", R"(say \"LEFT\")"), xp_dataref("acme/int", "0"),
      xp_dataref("acme/floats[1]", "0")};
  EXPECT_EQ(only_ours(), all);
  EXPECT_EQ(std::count(sim.logs.begin(), sim.logs.end(),
                       R"(no dataref "acme/none" in this X-Plane (ignored))"),
            1);

  sim.value("acme/double") = 2450.01;  // the same text
  sim.value("acme/ints[2]") = 1;
  sim.value("acme/floats[1]") = 0.3f;
  sim.clock += 0.05;
  peer.tick();
  EXPECT_EQ(only_ours(), std::vector<std::string>{}) << "read before the period";
  sim.clock += 0.05;
  peer.tick();
  EXPECT_EQ(only_ours(), (std::vector<std::string>{xp_value("horn", "ON"),
                                                   xp_dataref("acme/floats[1]", "0.3")}));
  sim.clock += 0.1;
  peer.tick();
  EXPECT_EQ(only_ours(), std::vector<std::string>{});

  peer.hello();
  EXPECT_EQ(
      only_ours(),
      (std::vector<std::string>{R"({"type": "xp_hello", "version": "1.2 \"beta\""})"}));
  peer.tick();
  const std::vector<std::string> all_now = {
      xp_value("horn", "ON"), xp_value("rpm", "2450.0"),
      xp_value("selector", R"(say \"LEFT\")"), xp_dataref("acme/int", "0"),
      xp_dataref("acme/floats[1]", "0.3")};
  EXPECT_EQ(only_ours(), all_now);
  peer.handle_datagram(R"({"running_status": "running"})");
  peer.tick();
  EXPECT_EQ(only_ours(), all_now);
  peer.resolve();
  peer.tick();
  EXPECT_EQ(only_ours(), all_now);
  // A new list replaces the old one and is reported whole, the states not.
  peer.handle_datagram(R"({"xp_watch": ["acme/floats[1]"]})");
  peer.tick();
  EXPECT_EQ(only_ours(), std::vector<std::string>{xp_dataref("acme/floats[1]", "0.3")});
  peer.handle_datagram(R"({"xp_watch": []})");
  peer.tick();
  EXPECT_EQ(only_ours(), std::vector<std::string>{});

  // An orphaned dataref is not read; good again, it is.
  sim.orphan("acme/double");
  sim.value("acme/double") = 3;
  sim.clock += 0.1;
  peer.tick();
  EXPECT_EQ(only_ours(), std::vector<std::string>{});
}

// A dataref whose owner unloads reads 0 and is not reported, at the read
// period or in a full report, as a state or watched; good again, it is
// reported if its value differs from the one last reported (0 included).
TEST(PeerValues, OrphanedValuesAreNotReported) {
  // `after` is compared with the value last reported, not with the 0 an orphaned dataref reads.
  // Going from 5 back to 5 therefore reports nothing, while 5 to 0 does report a 0, because this
  // time it is a real value.
  struct Case {
    double before;      // reported before the owner unloads
    double after;       // when it is good again
    std::string shown;  // empty: nothing reported once good again
  };
  const std::vector<Case> cases = {
      {5, 5, ""}, {5, 0, "0"}, {5, 7, "7"}, {0, 0, ""}, {0, 7, "7"},
  };
  for (const auto& c : cases) {
    PeerFixture f(any_aircraft());
    f.sim.add_typed_dataref("acme/owned", Sim::kTypeFloat, 1, c.before);
    f.peer.load_mapping(R"({"states": {"owned": {"read": "acme/owned"}}})");
    f.peer.resolve();
    f.peer.handle_datagram(R"({"xp_watch": ["acme/owned"]})");
    f.tick_after(0.1);
    const std::string before = c.before == 5 ? "5" : "0";
    ASSERT_EQ(values_of(f.sent),
              (std::vector<std::string>{xp_value("owned", before),
                                        xp_dataref("acme/owned", before)}));

    f.sim.orphan("acme/owned");
    f.sim.value("acme/owned") = c.after;
    f.tick_after(0.1);
    // hello() and then "running" each ask for a full report while the dataref is orphaned. Both
    // must leave it out, and neither may stay pending for it: the case of 5 and 5 reports nothing
    // once it is good again.
    f.peer.hello();
    f.tick_after(0.0);
    f.peer.handle_datagram(R"({"running_status": "running"})");
    f.tick_after(0.1);
    EXPECT_EQ(values_of(f.sent), std::vector<std::string>{})
        << "orphaned, yet reported; from " << c.before;

    f.sim.orphan("acme/owned", false);
    f.tick_after(0.1);
    const std::vector<std::string> want =
        c.shown.empty() ? std::vector<std::string>{}
                        : std::vector<std::string>{xp_value("owned", c.shown),
                                                   xp_dataref("acme/owned", c.shown)};
    EXPECT_EQ(values_of(f.sent), want) << c.before << " then " << c.after;
  }
}

// A row whose dataref is orphaned (its plugin unloaded: it reads 0) falls to
// its next good alternative, or the built-in row, instead of reporting 0; an
// orphaned dataref counts as absent at resolve. Only a changed read asks
// whether its dataref is still good.
TEST(PeerValues, OrphanedRowsFallToTheNextAlternative) {
  const std::string mapping = R"({
    "components": {"fuel_pump": {"read": ["acme/pump", "acme/pump2"]},
                   "landing_lights": {"read": "acme/lights"}},
    "states": {"v": {"read": ["acme/a", "acme/b"]}}})";
  // The built-in names appear here because a mapping row falls back to them once all its own
  // alternatives are orphaned, and the log has to name the one that is read instead.
  const std::string pump = "sim/cockpit2/engine/actuators/fuel_pump_on[0]";
  const std::string beacon = "sim/cockpit2/switches/beacon_on";
  const std::string lights = "sim/cockpit2/switches/landing_lights_on";
  // `sent` and `logs` are complete lists, so a case also fails if a row that was not orphaned is
  // reported or logged.
  struct Case {
    const char* what;
    std::vector<std::string> orphaned;  // after the first report
    std::vector<std::string> sent;      // then, at the next read
    std::vector<std::string> logs;
  };
  // In the first case pump2 holds the same 1 as the pump it replaces, yet fuel_pump is sent again:
  // a change of source is reported even when the value is the same. State v goes from 5 to 7.
  const std::vector<Case> cases = {
      {"next alternative",
       {"acme/pump", "acme/a"},
       {update("fuel_pump", "1"), xp_value("v", "7")},
       {R"(fuel_pump: dataref "acme/pump" is orphaned; "acme/pump2" is read instead)",
        R"(state v: dataref "acme/a" is orphaned; "acme/b" is read instead)"}},
      {"the built-in row",
       {"acme/lights"},
       {update("landing_lights", "1")},
       {R"(landing_lights: dataref "acme/lights" is orphaned; ")" + lights +
        R"(" is read instead)"}},
      {"none left: not reported",
       {"acme/a", "acme/b", beacon},
       {},
       {R"(beacon_lights: dataref ")" + beacon +
            R"(" is orphaned; not reported until it is good again)",
        R"(state v: dataref "acme/a" is orphaned; not reported until it is good again)"}},
  };
  for (const auto& c : cases) {
    FakeSim sim = FakeSim::stock();
    sim.add_dataref("acme/pump", false, 1);
    sim.add_dataref("acme/pump2", false, 1);
    sim.add_dataref("acme/lights", false, 1);
    sim.add_dataref("acme/a", false, 5);
    sim.add_dataref("acme/b", false, 7);
    // The built-in landing lights are set to 1, so that a report from them can be told from the 0
    // an orphaned dataref reads.
    sim.value(lights) = 1;
    sim.value(beacon) = 1;
    PeerFixture f(std::move(sim));
    f.peer.load_mapping(mapping);
    f.start();
    // Counts how often the peer asks whether a dataref is good. Ten reads without a change must
    // leave it at 0, as the question is asked only when a value read has changed.
    f.sim.good_asked = 0;
    // Quiet reads ask nothing.
    for (int i = 0; i < 10; ++i) f.tick_after(0.1);
    EXPECT_EQ(f.sim.good_asked, 0) << c.what;
    EXPECT_EQ(f.sent, std::vector<std::string>{}) << c.what;

    for (const auto& name : c.orphaned) f.sim.orphan(name);
    f.tick_after(0.1);
    EXPECT_EQ(f.sent, c.sent) << c.what;
    EXPECT_EQ(f.sim.logs, c.logs) << c.what;
    // Logged once, and never a 0.
    for (int i = 0; i < 5; ++i) f.tick_after(0.1);
    EXPECT_EQ(f.sim.logs.size(), c.logs.size()) << c.what;
    EXPECT_EQ(f.sent, c.sent) << c.what;

    // At the next resolve (another aircraft), orphaned counts as absent.
    f.sent.clear();
    f.sim.logs.clear();
    f.peer.resolve();
    f.tick_after(0.0);
    // Each dataref in use here was set to something other than 0, so a 0 for one of these rows
    // could only have come from an orphaned one.
    for (const auto& d : f.sent) {
      const bool orphan_reported =
          (d == update("fuel_pump", "0") || d == update("landing_lights", "0") ||
           d == update("beacon_lights", "0") || d == xp_value("v", "0"));
      EXPECT_FALSE(orphan_reported) << c.what << ": " << d;
    }
  }
}

// A name read by a state, watched and toggled is read by its own type, which
// the next aircraft may change.
TEST(PeerValues, TypesFollowTheAircraft) {
  PeerFixture f(any_aircraft());
  f.sim.add_typed_dataref("acme/v", Sim::kTypeFloat, 1, 1.5);
  f.peer.load_mapping(R"({"states": {"v": {"read": "acme/v", "decimals": 1}}})");
  f.start();
  auto values = [&f] { return values_of(f.sent); };
  f.peer.handle_datagram(R"({"xp_watch": ["acme/v"]})");
  // The value of 1.5 counts as on, so the toggle writes 0. The state then shows "0.0" with its one
  // decimal and the watch a plain "0": one dataref, reported in two forms.
  f.peer.handle_datagram(xp_toggle("acme/v"));
  f.tick_after(0.1);
  EXPECT_EQ(values(),
            (std::vector<std::string>{xp_value("v", "0.0"), xp_dataref("acme/v", "0")}));

  // The next aircraft's acme/v: an int array, read at element 0.
  f.sim.remove("acme/v");
  // Under the same name there is now an int array. State, watch and toggle must all change to
  // reading and writing element 0, as the second write to "acme/v[0]" shows.
  f.sim.add_typed_dataref("acme/v", Sim::kTypeIntArray, 4, 0);
  f.sim.value("acme/v[0]") = 7;
  // The watch list is not sent again after this, and acme/v is still reported, so the list
  // survives resolve() while the types found for its names do not.
  f.peer.resolve();
  f.tick_after(0.1);
  EXPECT_EQ(values(),
            (std::vector<std::string>{xp_value("v", "7.0"), xp_dataref("acme/v", "7")}));
  f.peer.handle_datagram(xp_toggle("acme/v"));
  f.tick_after(0.1);
  EXPECT_EQ(f.sim.calls,
            (std::vector<std::string>{"write acme/v = 0", "write acme/v[0] = 0"}));
  EXPECT_EQ(values(),
            (std::vector<std::string>{xp_value("v", "0.0"), xp_dataref("acme/v", "0")}));
}

// The watched values as numbers: whole numbers without a point, a float
// dataref's value in the float's shortest text, nothing that is not finite.
TEST(PeerValues, WatchedNumbers) {
  struct Case {
    double value;
    std::string shown;  // empty: not reported
  };
  // Negative zero loses its sign. 0.3f is shown as "0.3" although it is held as a double, because
  // its shortest text as a float is used, while 1.0 / 3 is no float value and needs 16 digits. NaN
  // and infinity have no form in JSON and are not sent.
  const std::vector<Case> cases = {
      {0, "0"},
      {-0.0, "0"},
      {3, "3"},
      {-2450, "-2450"},
      {0.3f, "0.3"},
      {0.1, "0.1"},
      {1.0 / 3, "0.3333333333333333"},
      {12.5, "12.5"},
      {1e20, "1e+20"},
      {std::numeric_limits<double>::quiet_NaN(), ""},
      {std::numeric_limits<double>::infinity(), ""},
  };
  for (const auto& c : cases) {
    PeerFixture f(any_aircraft());
    f.sim.value("acme/double") = c.value;
    f.start();
    f.peer.handle_datagram(R"({"xp_watch": ["acme/double"]})");
    // No time passes: a new watch list is reported at the next tick without waiting for the read
    // period.
    f.tick_after(0.0);
    const std::vector<std::string> want =
        c.shown.empty() ? std::vector<std::string>{}
                        : std::vector<std::string>{xp_dataref("acme/double", c.shown)};
    EXPECT_EQ(f.sent, want) << c.value;
  }
}

// A quiet flight loop with 64 states and 32 watched datarefs, commands held
// by name, allocates nothing.
TEST(PeerValues, QuietTicksAllocateNothing) {
  FakeSim sim = any_aircraft();
  std::string states = R"({"states": {)";
  for (int i = 0; i < 64; ++i) {
    const std::string n = std::to_string(i);
    sim.add_typed_dataref("acme/s" + n, Sim::kTypeFloat, 1, i);
    if (i > 0) states += ", ";
    states += "\"s" + n + R"(": {"read": "acme/s)" + n + "\"";
    // The three kinds of state are spread by i % 3 so that each way of making the text runs during
    // the measured ticks. Values without an entry in the text table are among them, for example 8.
    if (i % 3 == 1) states += R"(, "on_at": 5)";
    if (i % 3 == 2) states += R"(, "text": {"2": "TWO", "5": "FIVE"})";
    if (i % 3 == 0) states += R"(, "decimals": 6)";
    states += "}";
  }
  states += "}}";
  std::string watch = R"({"xp_watch": [)";
  for (int i = 0; i < 32; ++i) {
    sim.add_typed_dataref("acme/w" + std::to_string(i), Sim::kTypeDouble, 1, i + 0.5);
    watch += (i > 0 ? ", \"acme/w" : "\"acme/w") + std::to_string(i) + "\"";
  }
  watch += "]}";
  std::size_t sent = 0;
  // The sender only counts, as storing the datagrams would allocate in the test itself.
  Peer peer(sim, [&sent](std::string_view) { ++sent; });
  peer.load_mapping(states);
  peer.resolve();
  peer.handle_datagram(watch);
  peer.handle_datagram(xp_hold("acme/horn", true));
  peer.tick();
  // 22 components, 64 states and 32 watched datarefs, 118 in all. The same number is checked after
  // the loop, which shows that the measured ticks sent nothing.
  EXPECT_EQ(sent, 22u + 64u + 32u);
  ASSERT_EQ(sim.logs,
            std::vector<std::string>{"first message from brenlow's Touch Portal plugin"});
  sim.record_calls = false;
  long in_ticks = 0;
  for (int i = 0; i < 200; ++i) {
    // Repeats the hold every 0.1 s and outside the counted part. Without it the hold would time
    // out and the loop would no longer cover a held command.
    if (i % 10 == 0) peer.handle_datagram(xp_hold("acme/horn", true));
    // The reading is taken after the datagram, so only the tick is measured. The 200 ticks span 2
    // s, and so include reads of all 118 values as well as the idle ticks between them.
    const long before = allocations;
    sim.clock += 0.01;
    peer.tick();
    in_ticks += allocations - before;
  }
  EXPECT_EQ(in_ticks, 0);
  EXPECT_EQ(sent, 22u + 64u + 32u);
  EXPECT_EQ(peer.commands_held(), 1);
}

}  // namespace
}  // namespace brenlow::xplane
