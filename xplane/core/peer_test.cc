// Tests of the X-Plane peer against a fake simulator: what each command name
// does in X-Plane 12 and 11, the START hold, the reports, hostile datagrams.

#include "xplane/core/peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "xplane/core/fake_sim.h"

// Every allocation of the test binary is counted, so that a test can show that
// a tick allocates nothing.
namespace {
std::atomic<long> allocations{0};
std::atomic<long> live_allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  ++allocations;
  ++live_allocations;
  return p;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  --live_allocations;
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace brenlow::xplane {
namespace {

std::string command(std::string_view name) {
  return R"({"command": ")" + std::string(name) + R"("})";
}

// Names X-Plane 11 lacks of those the built-in table uses.
const std::vector<std::string> XP11_ABSENT = {
    "sim/flight_controls/park_brake_set", "sim/flight_controls/park_brake_release",
    "sim/cockpit2/controls/flap_handle_request_ratio", "sim/operation/pause_on",
    "sim/operation/pause_off"};

enum class Aircraft { kXp12, kXp11, kXp11Paused, kKeyOnly, kEmpty };

FakeSim make_sim(Aircraft aircraft) {
  switch (aircraft) {
    case Aircraft::kXp12: return FakeSim::stock();
    case Aircraft::kXp11: return FakeSim::stock(XP11_ABSENT);
    case Aircraft::kXp11Paused: {
      FakeSim sim = FakeSim::stock(XP11_ABSENT);
      sim.value("sim/time/paused") = 1;
      return sim;
    }
    case Aircraft::kKeyOnly: return FakeSim::stock({"sim/starters/engage_starter_1"});
    case Aircraft::kEmpty: return FakeSim();
  }
  return FakeSim();
}

/// A peer over a fake simulator, resolved, with the datagrams it sent.
struct PeerFixture {
  explicit PeerFixture(Aircraft aircraft = Aircraft::kXp12)
      : PeerFixture(make_sim(aircraft)) {}
  explicit PeerFixture(FakeSim fake)
      : sim(std::move(fake)),
        peer(sim, [this](std::string_view d) { sent.emplace_back(d); }) {}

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
    sim.clock += seconds;
    peer.tick();
  }

  FakeSim sim;
  std::vector<std::string> sent;
  Peer peer;
};

std::string update(std::string_view component, std::string_view state) {
  return R"({"type": "state_update", "component": ")" + std::string(component) +
         R"(", "state": )" + std::string(state) + "}";
}

// Every command name, and every alternative and fallback of the built-in
// table: the datagrams sent in order, and what the simulator saw.
TEST(PeerMapping, CommandsReachTheSimulator) {
  struct Case {
    Aircraft aircraft;
    std::vector<std::string_view> sent;
    std::vector<std::string> seen;
  };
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
    PeerFixture f(c.aircraft);
    f.start();
    std::string sent;
    for (auto name : c.sent) {
      f.send(name);
      sent += std::string(name) + " ";
    }
    EXPECT_EQ(f.sim.calls, c.seen)
        << "sent: " << sent << " aircraft " << static_cast<int>(c.aircraft);
    EXPECT_FALSE(f.sim.any_held()) << sent;
  }
}

TEST(PeerMapping, CommandWithoutEffectIsLoggedOnce) {
  PeerFixture f;
  f.start();
  f.send("cmd_sim_autostart_off");
  f.send("cmd_sim_autostart_off");
  EXPECT_EQ(f.sim.logs,
            (std::vector<std::string>{"first datagram from brenlow",
                                      "cmd_sim_autostart_off has no effect in X-Plane"}));
}

// The records of map, ATC and auto-stop follow the last on/off command.
TEST(PeerMapping, RecordsAreReported) {
  PeerFixture f;
  f.start();
  f.send("cmd_sim_map_on");
  f.send("cmd_sim_atc_on");
  f.send("cmd_sim_autostop_on");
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

TEST(PeerMapping, MissingNamesAreLoggedAtResolve) {
  PeerFixture f(Aircraft::kEmpty);
  f.sim.add_command("sim/lights/beacon_lights_on");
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
  f.sim.value("sim/cockpit2/engine/actuators/fuel_pump_on[0]") = 2;  // auto
  f.sim.value("sim/cockpit2/engine/actuators/ignition_key[0]") = 1;  // left
  f.sim.value("sim/cockpit2/controls/flap_handle_request_ratio") = 0.333f;
  f.sim.value("sim/cockpit2/controls/parking_brake_ratio") = 0.5;
  f.sim.value("sim/graphics/view/view_is_external") = 1;
  f.sim.value("sim/flightmodel/engine/ENGN_running[0]") = 1;
  f.sim.value("sim/cockpit2/electrical/battery_on[1]") = 1;
  f.peer.resolve();
  f.peer.tick();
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

TEST(PeerReports, ChangesAreSentOncePerReadPeriod) {
  PeerFixture f;
  f.start();
  f.sim.value("sim/cockpit2/switches/beacon_on") = 1;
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
  f.peer.handle_datagram(R"({"version_status": "0.0.1"})");
  f.tick_after(0.0);
  EXPECT_EQ(f.sent.size(), 22u);
  // After the aircraft loads, too.
  f.sent.clear();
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
    f.sim.value("sim/cockpit2/controls/flap_handle_request_ratio") =
        (frame % 100) / 100.0;
    f.tick_after(1.0 / 60);
  }
  const auto reads =
      std::count_if(f.sent.begin(), f.sent.end(), [](const std::string& d) {
        return d.find(R"("component": "flap")") != std::string::npos;
      });
  EXPECT_GE(reads, 99) << "10 s of frames";
  EXPECT_LE(reads, 101) << "10 s of frames";
}

TEST(PeerReports, MissingDatarefIsNotReported) {
  // X-Plane 11's flap falls back to flap_ratio.
  PeerFixture f(FakeSim::stock({"sim/cockpit2/ice/ice_pitot_heat_on_pilot",
                                "sim/cockpit2/controls/flap_handle_request_ratio"}));
  f.sim.value("sim/cockpit2/controls/flap_ratio") = 0.5;
  f.peer.resolve();
  f.peer.tick();
  EXPECT_EQ(f.sent.size(), 21u);
  EXPECT_EQ(std::count(f.sent.begin(), f.sent.end(), update("flap", "0.5")), 1);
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
  EXPECT_TRUE(f.peer.holding_start());
  // brenlow repeats every 0.1 s for two seconds: the hold outlives the time-out.
  for (int i = 0; i < 20; ++i) {
    f.tick_after(0.1);
    f.send("magnetos_start");
    ASSERT_TRUE(f.peer.holding_start()) << "at " << f.sim.clock;
  }
  EXPECT_EQ(f.sim.depth(starter), 1);
  EXPECT_EQ(std::count(f.sent.begin(), f.sent.end(), update("magnetos", "4")), 1);
  f.send("magnetos_both");
  EXPECT_FALSE(f.peer.holding_start());
  f.sim.value("sim/cockpit2/engine/actuators/ignition_key[0]") = 3;
  f.tick_after(0.1);
  EXPECT_EQ(f.sent.back(), update("magnetos", "3"));
  EXPECT_EQ(f.sim.calls, (std::vector<std::string>{"begin " + starter, "end " + starter,
                                                   "once sim/magnetos/magnetos_both_1"}));
}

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

TEST(PeerStart, ReleaseResolveAndDestructionEndTheHold) {
  for (int how = 0; how < 3; ++how) {
    FakeSim sim = FakeSim::stock();
    {
      Peer peer(sim, [](std::string_view) {});
      peer.resolve();
      peer.handle_datagram(command("magnetos_start"));
      if (how == 0) peer.release();
      if (how == 1) peer.resolve();
      EXPECT_FALSE(how < 2 && peer.holding_start()) << how;
    }
    EXPECT_EQ(sim.depth("sim/starters/engage_starter_1"), 0) << how;
    EXPECT_FALSE(sim.ended_unbegun()) << how;
  }
}

TEST(PeerStart, KeyIsWrittenEveryFrameWhileHeld) {
  PeerFixture f(Aircraft::kKeyOnly);
  f.start();
  f.send("magnetos_start");
  f.tick_after(0.02);
  f.tick_after(0.02);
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
    EXPECT_TRUE(f.sent.empty()) << bytes.substr(0, 60);
    f.send("beacon_lights_on");
    EXPECT_EQ(f.sim.calls, (std::vector<std::string>{"once sim/lights/beacon_lights_on"}))
        << bytes.substr(0, 60);
  }
}

TEST(PeerDatagrams, BurstGrowsNothing) {
  PeerFixture f;
  f.start();
  std::mt19937 random(13);
  auto burst = [&](int count) {
    std::string bytes;
    for (int i = 0; i < count; ++i) {
      switch (i % 4) {
        case 0:  // a new unknown name each time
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
  const long live = live_allocations;
  const auto logs = f.sim.logs.size();
  burst(100000);
  EXPECT_LE(live_allocations - live, 0) << "the burst left memory behind";
  EXPECT_EQ(f.sim.logs.size(), logs);
  // One line for the first datagram, one for the junk, 32 names, and the end
  // of the names.
  EXPECT_EQ(f.sim.logs.size(), 1u + 1u + 32u + 1u);
  EXPECT_EQ(f.sim.logs.back(), "further unknown names are not logged");
  EXPECT_EQ(f.sim.logs[1], R"(unknown command "unknown_0" (ignored))");
  f.sim.calls.clear();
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
  for (Aircraft aircraft : {Aircraft::kXp12, Aircraft::kKeyOnly}) {
    PeerFixture f(aircraft);
    f.start();
    f.send("magnetos_start");
    f.tick_after(0.1);  // reports magnetos 4
    ASSERT_EQ(f.sent, (std::vector<std::string>{update("magnetos", "4")}));
    f.sim.record_calls = false;
    long in_ticks = 0;
    for (int i = 0; i < 200; ++i) {
      if (i % 10 == 0) f.send("magnetos_start");  // brenlow's repeats
      const long before = allocations;
      f.tick_after(0.01);
      in_ticks += allocations - before;
    }
    EXPECT_EQ(in_ticks, 0) << static_cast<int>(aircraft);
    EXPECT_TRUE(f.peer.holding_start());
    EXPECT_EQ(f.sent.size(), 1u);
  }
}

}  // namespace
}  // namespace brenlow::xplane
