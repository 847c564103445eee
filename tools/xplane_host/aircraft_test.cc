// Tests of the fake X-Plane's aircraft: the names each X-Plane has, what each
// command does to the datarefs, and the starter and engine rules.

#include "tools/xplane_host/aircraft.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brenlow::xplane_host {
namespace {

// Drives the simulated aircraft through its public calls and checks what its datarefs say
// afterwards. Each test builds its own Aircraft for X-Plane 11, 12 or both, looks commands and
// datarefs up by name, and passes time in through advance, so a duration is a count of 1/60 s
// frames and not a real wait. once is the shared short press: begin and end both come before the
// single advance, so the aircraft sees a press and release within one frame. An unknown name ends
// once early through its ASSERT but not the test that called it.
void once(Aircraft& a, const std::string& name) {
  Command* c = a.find_command(name);
  ASSERT_NE(c, nullptr) << name;
  a.begin(*c);
  a.end(*c);
  a.advance(1.0 / 60);
}

TEST(Aircraft, CommandsMoveTheirDatarefs) {
  struct Case {
    const char* command;
    const char* dataref;
    double value;
  };
  // From cold and dark, in order (a toggle sees the row before it).
  const Case cases[] = {
      {"sim/lights/beacon_lights_on", "sim/cockpit2/switches/beacon_on", 1},
      {"sim/lights/beacon_lights_toggle", "sim/cockpit2/switches/beacon_on", 0},
      {"sim/lights/strobe_lights_on", "sim/cockpit2/switches/strobe_lights_on", 1},
      {"sim/ice/pitot_heat0_tog", "sim/cockpit2/ice/ice_pitot_heat_on_pilot", 1},
      {"sim/fuel/fuel_pump_1_on", "sim/cockpit2/engine/actuators/fuel_pump_on[0]", 1},
      {"sim/fuel/fuel_pump_2_tog", "sim/cockpit2/engine/actuators/fuel_pump_on[1]", 1},
      {"sim/fuel/fuel_pump_2_off", "sim/cockpit2/engine/actuators/fuel_pump_on[1]", 0},
      {"sim/fuel/fuel_pump_2_on", "sim/cockpit2/engine/actuators/fuel_pump_on[1]", 1},
      {"sim/electrical/battery_2_on", "sim/cockpit2/electrical/battery_on[1]", 1},
      {"sim/electrical/generator_1_on", "sim/cockpit2/electrical/generator_on[0]", 1},
      {"sim/systems/avionics_on", "sim/cockpit2/switches/avionics_power_on", 1},
      {"sim/magnetos/magnetos_left_1", "sim/cockpit2/engine/actuators/ignition_key[0]",
       1},
      {"sim/magnetos/magnetos_right_1", "sim/cockpit2/engine/actuators/ignition_key[0]",
       2},
      {"sim/engines/mixture_max", "sim/cockpit2/engine/actuators/mixture_ratio_all", 1},
      {"sim/flight_controls/landing_gear_down", "sim/cockpit2/controls/gear_handle_down",
       1},
      {"sim/operation/pause_toggle", "sim/time/paused", 1},
      {"sim/view/chase", "sim/graphics/view/view_is_external", 1},
      {"sim/view/3d_cockpit_cmnd_look", "sim/graphics/view/view_is_external", 0},
      {"sim/map/show_current", "xplane_host/map_open", 1},
      {"sim/operation/contact_atc", "xplane_host/atc_window_open", 1},
      {"sim/operation/close_windows", "xplane_host/atc_window_open", 0},
      {"sim/starters/shut_down", "sim/cockpit2/engine/actuators/ignition_key[0]", 0},
  };
  // The aircraft is built inside the loop so that the second version starts cold again. With state
  // left from the first pass, pitot_heat0_tog would flip 1 to 0 and its row would fail.
  for (const int version : {11, 12}) {
    Aircraft a(version, [](std::string_view) {});
    // Rows share one aircraft, so a new row has to fit the state at its place. The last row shows
    // a change because magnetos_right_1 left the key at 2 before shut_down expects 0.
    for (const Case& c : cases) {
      once(a, c.command);
      EXPECT_EQ(a.value(c.dataref), c.value)
          << "X-Plane " << version << ": " << c.command;
    }
  }
}

// Both directions matter: a lookup must give null on 11, since a plugin can tell the versions
// apart by that null, and must succeed on 12.
TEST(Aircraft, TwelveHasNamesElevenLacks) {
  const char* commands[] = {
      "sim/flight_controls/park_brake_set", "sim/flight_controls/park_brake_release",
      "sim/operation/pause_on", "sim/operation/pause_off", "sim/view/wingman"};
  const char* datarefs[] = {"sim/cockpit2/controls/flap_handle_request_ratio",
                            "sim/cockpit2/engine/actuators/starter_hit"};
  Aircraft eleven(11, [](std::string_view) {});
  Aircraft twelve(12, [](std::string_view) {});
  for (const char* name : commands) {
    EXPECT_EQ(eleven.find_command(name), nullptr) << name;
    EXPECT_NE(twelve.find_command(name), nullptr) << name;
  }
  for (const char* name : datarefs) {
    EXPECT_EQ(eleven.find_dataref(name), nullptr) << name;
    EXPECT_NE(twelve.find_dataref(name), nullptr) << name;
  }
  // Engine arrays: 8 elements in 11, 16 in 12; the battery stayed at 8.
  EXPECT_EQ(eleven.find_dataref("sim/flightmodel/engine/ENGN_running")->values.size(),
            8u);
  EXPECT_EQ(twelve.find_dataref("sim/flightmodel/engine/ENGN_running")->values.size(),
            16u);
  // The battery array is not per engine, so it does not grow with the engine arrays.
  EXPECT_EQ(twelve.find_dataref("sim/cockpit2/electrical/battery_on")->values.size(), 8u);
}

TEST(Aircraft, WritesOnlyWhereWritable) {
  Aircraft a(12, [](std::string_view) {});
  Dataref& flap = *a.find_dataref("sim/cockpit2/controls/flap_handle_request_ratio");
  // The write goes to the requested flap position; flap_ratio is read back after an advance, which
  // carries the request over to it.
  EXPECT_TRUE(a.write(flap, 0, 0.667));
  a.advance(0.1);
  // The ratio is narrowed to float and compared with a tolerance, because 0.667 has no exact
  // binary form.
  EXPECT_FLOAT_EQ(static_cast<float>(a.value("sim/cockpit2/controls/flap_ratio")),
                  0.667f);
  EXPECT_FALSE(a.write(*a.find_dataref("sim/time/paused"), 0, 1));
  // Index 8 is one past the last of the eight battery elements, so this is the out-of-range case.
  EXPECT_FALSE(a.write(*a.find_dataref("sim/cockpit2/electrical/battery_on"), 8, 1));
  // A refused write must also leave the old value in place, not merely return false.
  EXPECT_EQ(a.value("sim/time/paused"), 0);
}

// Cranks with the starter held for `seconds`, in frames of 1/60 s, then
// releases it for a frame.
void crank(Aircraft& a, double seconds) {
  Command& starter = *a.find_command("sim/starters/engage_starter_1");
  a.begin(starter);
  // A hold of 0.5 s is about 30 frames. Summing 1/60 can round to just under the limit and add a
  // frame, so the holds used below stay well clear of one second on either side.
  for (double t = 0; t < seconds; t += 1.0 / 60) a.advance(1.0 / 60);
  a.end(starter);
  a.advance(1.0 / 60);
}

// The steps build on one another: the battery and pump switched on here stay on for each later
// crank, so what changes between the later checks is the length of the hold.
TEST(Aircraft, EngineStartsAfterASecondOfCrankingWithBatteryAndFuelPump) {
  constexpr const char* KEY = "sim/cockpit2/engine/actuators/ignition_key[0]";
  constexpr const char* RUNNING = "sim/flightmodel/engine/ENGN_running[0]";
  Aircraft a(12, [](std::string_view) {});
  // Not without the battery and the fuel pump, however long it cranks.
  crank(a, 3);
  EXPECT_EQ(a.value(RUNNING), 0);
  once(a, "sim/electrical/battery_1_on");
  once(a, "sim/fuel/fuel_pump_1_on");
  // The key shows START only while the starter is held, then springs to BOTH.
  Command& starter = *a.find_command("sim/starters/engage_starter_1");
  a.begin(starter);
  // No advance comes between begin and these two checks, so begin itself must move the key and the
  // starter flag.
  EXPECT_EQ(a.value(KEY), 4);
  EXPECT_EQ(a.value("sim/cockpit2/engine/actuators/starter_hit[0]"), 1);
  a.end(starter);
  a.advance(1.0 / 60);
  EXPECT_EQ(a.value(KEY), 3);
  EXPECT_EQ(a.value(RUNNING), 0);
  // Half a second is too short; the time does not add up across holds.
  crank(a, 0.5);
  // The two holds total 1.1 s, enough for a start if the time carried over. The engine staying
  // stopped shows that releasing the starter begins the count again.
  crank(a, 0.6);
  EXPECT_EQ(a.value(RUNNING), 0);
  crank(a, 1.2);
  EXPECT_EQ(a.value(RUNNING), 1);
  // Turning the key off must stop the engine within the one frame that once advances.
  once(a, "sim/magnetos/magnetos_off_1");
  EXPECT_EQ(a.value(RUNNING), 0);
  // Writing START to the key every frame cranks as holding does.
  for (int frame = 0; frame < 90; ++frame) {
    // find_dataref takes the bare array name with the index as a separate argument to write, while
    // value takes the index inside the name. The write is repeated because the key springs back in
    // a frame without one; 90 frames make 1.5 s of cranking.
    a.write(*a.find_dataref("sim/cockpit2/engine/actuators/ignition_key"), 0, 4);
    a.advance(1.0 / 60);
  }
  EXPECT_EQ(a.value(RUNNING), 1);
  // This is the first frame without a write of 4, so the key may now spring back to 3.
  a.advance(1.0 / 60);
  EXPECT_EQ(a.value(KEY), 3);
}

// Battery and fuel pump are not switched on first: the auto-start has to see to what the engine
// needs. It must still be in progress after one frame and be finished after 180 more, which is 3
// s.
TEST(Aircraft, AutoStartRunsTheEngine) {
  Aircraft a(11, [](std::string_view) {});
  once(a, "sim/operation/auto_start");
  EXPECT_EQ(a.value("sim/flightmodel2/misc/auto_start_in_progress"), 1);
  for (int frame = 0; frame < 60 * 3; ++frame) a.advance(1.0 / 60);
  EXPECT_EQ(a.value("sim/flightmodel2/misc/auto_start_in_progress"), 0);
  EXPECT_EQ(a.value("sim/flightmodel/engine/ENGN_running[0]"), 1);
}

TEST(Aircraft, RpmCranksRisesToExactlyIdleAndFallsToZero) {
  constexpr const char* RPM = "sim/cockpit2/engine/indicators/engine_speed_rpm[0]";
  constexpr double FRAME = 1.0 / 60;
  for (const int version : {11, 12}) {
    Aircraft a(version, [](std::string_view) {});
    // The whole array is looked up for its size and its read-only flag; the values are read
    // through RPM, which names element 0.
    const Dataref& rpm =
        *a.find_dataref("sim/cockpit2/engine/indicators/engine_speed_rpm");
    EXPECT_EQ(rpm.values.size(), version == 12 ? 16u : 8u);
    EXPECT_FALSE(rpm.writable);
    EXPECT_EQ(a.value(RPM), 0);
    once(a, "sim/electrical/battery_1_on");
    once(a, "sim/fuel/fuel_pump_1_on");
    Command& starter = *a.find_command("sim/starters/engage_starter_1");
    a.begin(starter);
    a.advance(FRAME);
    // One frame of cranking already gives the full cranking speed, without a ramp, so the
    // comparison can be exact.
    EXPECT_EQ(a.value(RPM), CRANKING_RPM);
    double seconds = FRAME;
    // The starter stays held until the engine reports running; letting go earlier would lose the
    // cranking time.
    for (; a.value("sim/flightmodel/engine/ENGN_running[0]") == 0; seconds += FRAME)
      a.advance(FRAME);
    a.end(starter);
    // Rising, never past idle, then exactly idle within about 2 s.
    double last = a.value(RPM);
    for (seconds = 0; seconds < 3; seconds += FRAME) {
      a.advance(FRAME);
      EXPECT_GE(a.value(RPM), last);
      EXPECT_LE(a.value(RPM), IDLE_RPM);
      last = a.value(RPM);
      // Leaving here keeps in seconds the moment idle was reached. The check after the loop needs
      // it to prove that the climb took more than 1.5 s and was not a jump.
      if (last == IDLE_RPM) break;
    }
    EXPECT_EQ(a.value(RPM), IDLE_RPM) << "X-Plane " << version;
    EXPECT_GT(seconds, 1.5);
    // Two more seconds of frames show that the speed settles at idle and does not drift past it.
    for (int frame = 0; frame < 120; ++frame) a.advance(FRAME);
    EXPECT_EQ(a.value(RPM), IDLE_RPM);
    once(a, "sim/magnetos/magnetos_off_1");
    // The fall must begin in the very frame the magnetos go off, and the four seconds after it
    // must bring the speed to exactly 0.
    EXPECT_LT(a.value(RPM), IDLE_RPM);
    for (int frame = 0; frame < 60 * 4; ++frame) a.advance(FRAME);
    EXPECT_EQ(a.value(RPM), 0) << "X-Plane " << version;
  }
}

TEST(Aircraft, LowVoltageWhileOnBatteryWithoutCharging) {
  constexpr const char* LOW_VOLTAGE = "sim/cockpit2/annunciators/low_voltage";
  Aircraft a(12, [](std::string_view) {});
  EXPECT_FALSE(a.find_dataref(LOW_VOLTAGE)->writable);
  struct Step {
    // A null command means "wait 3 s", which gives the auto-start time to finish; other rows press
    // the command for one frame.
    const char* command;
    double low_voltage;
  };
  // The rows spell out one rule: the light is on while the battery is on, unless the engine runs
  // with the generator on. The generator is already on from the first row, so the second row
  // lights up because the engine is stopped. Reordering rows changes what they prove.
  const Step steps[] = {
      {"sim/electrical/generator_1_on", 0},   // no battery: no light at all
      {"sim/electrical/battery_1_on", 1},     // battery, engine stopped
      {"sim/operation/auto_start", 1},        // still starting
      {nullptr, 0},                           // running, generator on
      {"sim/electrical/generator_1_off", 1},  // running, generator off
      {"sim/electrical/generator_1_on", 0},
      {"sim/magnetos/magnetos_off_1", 1},  // the engine stops
      {"sim/electrical/battery_1_off", 0},
  };
  for (const Step& step : steps) {
    if (step.command != nullptr) {
      once(a, step.command);
    } else {
      for (int frame = 0; frame < 60 * 3; ++frame) a.advance(1.0 / 60);
    }
    EXPECT_EQ(a.value(LOW_VOLTAGE), step.low_voltage)
        << (step.command != nullptr ? step.command : "after the auto-start");
  }
}

TEST(Aircraft, DeclarationsParseOrAreRefused) {
  struct Case {
    const char* text;
    // One bit for each type, as in XPLM: int 1, float 2, double 4, float array 8, int array 16,
    // bytes 32.
    int types;
    int size;
    bool writable;
    bool orphaned;
  };
  // An array without a count gets 8 elements, ro and orphaned may come in either order, and 4096
  // is accepted as a count.
  const Case valid[] = {
      {"a/int=int", 1, 1, true, false},
      {"a/float=float,ro", 2, 1, false, false},
      {"a/double=double,orphaned", 4, 1, true, true},
      {"a/floats=floats", 8, 8, true, false},
      {"a/ints=ints:3,ro,orphaned", 16, 3, false, true},
      {"a/bytes=bytes:260,orphaned,ro", 32, 260, false, true},
      {"a/big=ints:4096", 16, 4096, true, false},
  };
  for (const Case& c : valid) {
    const auto d = parse_dataref_declaration(c.text);
    // This has to be an ASSERT, because the lines below dereference the result.
    ASSERT_TRUE(d.has_value()) << c.text;
    EXPECT_EQ(d->name, std::string(c.text).substr(0, std::string(c.text).find('=')));
    EXPECT_EQ(d->types, c.types) << c.text;
    EXPECT_EQ(d->size, c.size) << c.text;
    EXPECT_EQ(d->writable, c.writable) << c.text;
    EXPECT_EQ(d->orphaned, c.orphaned) << c.text;
  }
  // In order: no name, no equals sign, no type, an unknown type, a count on a scalar, an empty
  // count, counts just outside 1 to 4096, trailing text after a count, an empty option and an
  // unknown option.
  const char* invalid[] = {
      "=int",       "a/x",           "a/x=",        "a/x=long", "a/x=int:2",  "a/x=ints:",
      "a/x=ints:0", "a/x=ints:4097", "a/x=ints:2x", "a/x=int,", "a/x=int,rw",
  };
  for (const char* text : invalid) EXPECT_FALSE(parse_dataref_declaration(text)) << text;
}

TEST(Aircraft, DeclaredNamesAreNewAndOrphansTakeNoWrite) {
  Aircraft a(12, [](std::string_view) {});
  // A declaration may not replace a built-in name; the same holds for the command below.
  EXPECT_FALSE(a.declare_dataref(
      *parse_dataref_declaration("sim/cockpit2/switches/beacon_on=float")));
  EXPECT_FALSE(a.declare_command("sim/lights/beacon_lights_on"));
  ASSERT_TRUE(
      a.declare_dataref(*parse_dataref_declaration("test/gone=floats:4,orphaned")));
  ASSERT_TRUE(a.declare_dataref(*parse_dataref_declaration("test/here=floats:4")));
  ASSERT_TRUE(a.declare_command("test/horn"));
  Dataref& gone = *a.find_dataref("test/gone");
  // An orphaned dataref is still the aircraft's own, so a handle to it stays recognised.
  EXPECT_TRUE(a.owns(&gone));
  // The declaration has no ro, so this refusal comes from the orphaning alone. The same kind of
  // array without it takes the write below.
  EXPECT_FALSE(a.write(gone, 1, 5));
  EXPECT_TRUE(a.write(*a.find_dataref("test/here"), 3, 5));
  EXPECT_EQ(a.value("test/here[3]"), 5);
  Command& horn = *a.find_command("test/horn");
  a.begin(horn);
  // The held list gives the same address as the lookup did, so commands can be compared by
  // pointer.
  EXPECT_EQ(a.held_commands(), std::vector<Command*>{&horn});
  a.end(horn);
  EXPECT_TRUE(a.held_commands().empty());
}

}  // namespace
}  // namespace brenlow::xplane_host
