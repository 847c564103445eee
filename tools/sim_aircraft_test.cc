// Tests of the simulated aircraft on ephemeral loop-back ports: a FakeSimPeer
// stands where the plugin's state listener would be.

#include "tools/sim_aircraft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <asio/executor_work_guard.hpp>
#include <memory>
#include <set>
#include <thread>

#include "host/action_dispatch.h"
#include "simlink/state_translation.h"
#include "testing/fake_sim_peer.h"

namespace brenlow::tools {
namespace {

using namespace std::chrono_literals;
using test::FakeSimPeer;

// Tests compare whole datagrams byte for byte, so the state must be spelled as the JSON dump
// prints it: "1.0" for full flap, not "1".
std::string report(std::string_view component, std::string_view state) {
  return R"({"type": "state_update", "component": ")" + std::string(component) +
         R"(", "state": )" + std::string(state) + "}";
}

// The aircraft runs on its own thread and the test body talks to it only through UDP, by way of
// panel. Member order matters: aircraft is destroyed before the io_context it refers to.
class SimAircraftTest : public ::testing::Test {
 protected:
  SimAircraftTest() {
    SimAircraftConfig config;
    config.listen.port(0);
    config.report = panel.endpoint();
    // Shorter than the defaults to keep the tests quick, yet four times the 50 ms at which
    // hold_start() repeats, so START does not spring back between sends.
    config.spring_back = 200ms;
    config.engine_start_hold = 300ms;
    aircraft = std::make_unique<SimAircraft>(io, config, [](std::string_view) {});
    thread = std::thread([this] { io.run(); });
  }
  ~SimAircraftTest() override {
    // stop() only posts its work, so the thread must still be running to carry it out. Dropping
    // the work guard then lets io.run() return, and the join ensures no handler is running when
    // the members are destroyed.
    aircraft->stop();
    work.reset();
    thread.join();
  }

  void send(std::string_view command) {
    panel.send_to(aircraft->listen_endpoint().port(),
                  R"({"command": ")" + std::string(command) + "\"}");
  }
  /// Waits until `datagram` has been reported; false at the deadline.
  bool wait_for(const std::string& datagram) {
    return panel.wait_for([&](const auto& texts) { return contains(texts, datagram); },
                          5s);
  }
  // Gives the first match, or the clock's epoch if there is none, so call it only after wait_for()
  // has succeeded.
  FakeSimPeer::Clock::time_point arrival_of(const std::string& datagram) {
    for (const auto& d : panel.received()) {
      if (d.bytes == datagram) return d.arrived;
    }
    return {};
  }
  /// Sends START every 50 ms until `done` is reported (when not empty) or
  /// `limit` has passed.
  void hold_start(const std::string& done, std::chrono::milliseconds limit) {
    // Returns nothing, so a caller that passes `done` must check afterwards whether it arrived or
    // the limit ran out.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      send("magnetos_start");
      if (done.empty()) {
        std::this_thread::sleep_for(50ms);
      } else if (panel.wait_for([&](const auto& texts) { return contains(texts, done); },
                                50ms)) {
        return;
      }
    }
  }
  static bool contains(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }

  FakeSimPeer panel;
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  std::unique_ptr<SimAircraft> aircraft;
  std::thread thread;
};

TEST(SimAircraftCommands, KnowsEveryCommandThePluginSends) {
  // Catches an action added to the plugin without a matching row in the simulator's command table.
  for (const auto& action : host::action_map()) {
    EXPECT_TRUE(SimAircraft::knows_command(action.command)) << action.command;
  }
  // A bare component name is not a command.
  EXPECT_FALSE(SimAircraft::knows_command("beacon_lights"));
}

TEST_F(SimAircraftTest, ReportsEachChangeOnce) {
  struct Case {
    const char* command;
    std::vector<std::string> reports;
  };
  // The cases share one aircraft, so their order matters: the toggle reports 0 only because the
  // light was switched on before it.
  const Case cases[] = {
      {"beacon_lights_on", {report("beacon_lights", "1")}},
      {"beacon_lights_on", {}},  // no change, no report
      {"beacon_lights_toggle", {report("beacon_lights", "0")}},
      {"parking_brake_off", {report("parking_brake", "0")}},  // set when parked
      {"magnetos_left", {report("magnetos", "2")}},
      {"flap__0_66", {report("flap", "0.66")}},
      {"flap__1_00", {report("flap", "1.0")}},
      {"cmd_sim_views_on", {report("sim_views", "1032")}},
      {"cmd_sim_views_off", {report("sim_views", "1026")}},
      {"cmd_sim_atc_on", {report("sim_atc_visible", "1")}},
      {"mixture_rich", {}},  // nothing the panel shows
      {"no_such_command", {}},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    send(c.command);
    expected.insert(expected.end(), c.reports.begin(), c.reports.end());
  }
  // A last change marks the end: everything before it has been handled.
  send("landing_gear_on");
  // The landing gear starts at 0 and no case touches it, so this command is certain to produce a
  // report.
  expected.push_back(report("landing_gear", "1"));
  ASSERT_TRUE(wait_for(expected.back()));
  // Comparing the full list also catches extra reports from the cases that expect none.
  EXPECT_EQ(panel.texts(), expected);
}

TEST_F(SimAircraftTest, StartSpringsBackToBoth) {
  // Measured from the send: the spring's timer starts after it.
  const auto sent = FakeSimPeer::Clock::now();
  send("magnetos_start");
  ASSERT_TRUE(wait_for(report("magnetos", "4")));
  ASSERT_TRUE(wait_for(report("magnetos", "3")));
  EXPECT_GE(arrival_of(report("magnetos", "3")) - sent, 200ms);
  // Exactly the two magnetos reports, 4 and then 3.
  EXPECT_EQ(panel.texts().size(), 2u) << "no engine start without battery and fuel";
}

TEST_F(SimAircraftTest, EngineStartsOnlyWithStartHeldBatteryAndFuelPump) {
  // Battery alone: START held twice as long as needed, no engine.
  send("battery_master_on");
  ASSERT_TRUE(wait_for(report("battery_master", "1")));
  hold_start("", 600ms);
  // Leaving START also clears the hold time, so the second half of the test counts from zero.
  send("magnetos_both");
  ASSERT_TRUE(wait_for(report("magnetos", "3")));
  EXPECT_FALSE(contains(panel.texts(), report("engine_running", "1")));

  // With the fuel pump: it starts after START has been held long enough.
  send("fuel_pump_on");
  ASSERT_TRUE(wait_for(report("fuel_pump", "1")));
  // START was already reported in the first half, so waiting for that text would match the old
  // datagram. The index picks out the first one of this hold.
  const auto first = panel.received().size();
  const auto held = FakeSimPeer::Clock::now();
  hold_start(report("engine_running", "1"), 5s);
  ASSERT_TRUE(wait_for(report("engine_running", "1")));
  EXPECT_EQ(panel.received()[first].bytes, report("magnetos", "4"));
  // `held` is taken before the first send, so the aircraft's own count starts no earlier and 300
  // ms is a true lower bound.
  EXPECT_GE(arrival_of(report("engine_running", "1")) - held, 300ms);

  // Magnetos OFF stop it.
  send("magnetos_off");
  ASSERT_TRUE(wait_for(report("engine_running", "0")));
}

TEST_F(SimAircraftTest, RunningStatusReportsAllComponents) {
  // Moves one value off its cold setting, so that the full report must show current values rather
  // than the initial ones.
  send("flap__0_33");
  ASSERT_TRUE(wait_for(report("flap", "0.33")));
  panel.send_to(aircraft->listen_endpoint().port(), R"({"running_status": "running"})");
  // One flap report plus the 22 values; speaks_xp is off by default, so no hello is counted.
  ASSERT_TRUE(panel.wait_for_count(1 + 22, 5s));
  auto texts = panel.texts();
  texts.erase(texts.begin());
  ASSERT_EQ(texts.size(), 22u);
  // First and last entries pin the report order to that of the component table.
  EXPECT_EQ(texts.front(), report("beacon_lights", "0"));
  EXPECT_NE(std::find(texts.begin(), texts.end(), report("flap", "0.33")), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), report("sim_views", "1026")),
            texts.end());
  EXPECT_EQ(texts.back(), report("engine_running", "0"));
  // Every component reported is one the plugin translates, each once.
  std::set<std::string> components;
  for (const auto& text : texts) {
    const auto message = nlohmann::json::parse(text);
    const auto component = message.at("component").get<std::string>();
    EXPECT_TRUE(simlink::find_component(component)) << component;
    components.insert(component);
  }
  // 22 datagrams and 22 distinct names together mean that no component was reported twice.
  EXPECT_EQ(components.size(), 22u);
}

}  // namespace
}  // namespace brenlow::tools
