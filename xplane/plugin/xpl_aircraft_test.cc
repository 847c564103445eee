// brenlow.xpl in the fake X-Plane's engine, in this process, on simulated
// time: what an aircraft's own plugin does to it (datarefs made late, one
// command held by two holders), numbers a dataref's type cannot take, and a
// plugin X-Plane starts disabled. The fake X-Plane's manners checks see every
// Begin, End and write.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tools/xplane_host/aircraft.h"
#include "xplane/plugin/xpl_in_process.h"

namespace brenlow::xplane {
namespace {

using brenlow::xplane_host::parse_dataref_declaration;

// A dataref another plugin registers a second after the aircraft loaded is
// found and reported: in X-Plane 12 when X-Plane says datarefs were added, in
// X-Plane 11 (which does not) by the look 2 s after the load.
TEST_F(XplInProcess, DatarefMadeAfterTheLoadIsFoundAndReported) {
  struct Case {
    int xplane_version;
    bool told;             // XPLM_MSG_DATAREFS_ADDED reaches the plugin
    double reported_from;  // seconds after the load, at the earliest
    double reported_by;
  };
  const Case cases[] = {{12, true, 1.0, 1.3}, {11, false, 2.0, 2.3}};
  const std::string value = R"({"type": "xp_value", "name": "late", "value": "42"})";
  for (const Case& c : cases) {
    Udp states(5051);
    ASSERT_TRUE(states.bound()) << "port 5051 is taken";
    write_mapping(R"({"states": {"late": {"read": "acme/late"}}})");
    HostConfig config;
    config.xplane_version = c.xplane_version;
    const double loaded = now_;
    load(config);
    seconds(1.0);
    ASSERT_TRUE(xplane_->register_dataref(*parse_dataref_declaration("acme/late=float")));
    xplane_->aircraft().find_dataref("acme/late")->values[0] = 42;
    std::optional<double> reported_at;
    while (!reported_at && now_ - loaded < 12) {
      frames(1);
      while (auto d = states.receive()) {
        if (*d == value) reported_at = now_ - loaded;
      }
    }
    ASSERT_TRUE(reported_at) << c.xplane_version << "\n" << all_lines();
    EXPECT_GE(*reported_at, c.reported_from) << c.xplane_version;
    EXPECT_LE(*reported_at, c.reported_by) << c.xplane_version;
    EXPECT_EQ(count("host: XPLM_MSG_DATAREFS_ADDED"), c.told ? 1 : 0) << c.xplane_version;
    EXPECT_EQ(count("brenlow: mapping: state late: now in this X-Plane"), 1)
        << all_lines();
    unload();
    EXPECT_EQ(xplane_->problems(), 0) << all_lines();
    lines_.clear();
  }
}

// The starter held by START and by name at once, and run once while held:
// X-Plane sees one Begin and one End, whichever holder lets go first.
TEST_F(XplInProcess, CommandHeldTwiceIsBegunAndEndedOnce) {
  const std::string starter = "sim/starters/engage_starter_1";
  const std::string by_name = R"({"xp_command": ")" + starter + R"(", "hold": true})";
  const std::string once = R"({"xp_command": ")" + starter + R"("})";
  const std::string let_go = R"({"xp_command": ")" + starter + R"(", "hold": false})";
  const std::string start = R"({"command": "magnetos_start"})";
  const std::string both = R"({"command": "magnetos_both"})";
  struct Case {
    const char* what;
    std::vector<std::string> first, then;  // each repeated for 0.5 s
    std::vector<std::string> release;
  };
  const std::vector<Case> cases = {
      {"START first, by name last", {start}, {start, by_name, once}, {both, let_go}},
      {"by name first, START last", {by_name}, {by_name, start, once}, {let_go, both}},
  };
  load();
  for (const Case& c : cases) {
    const auto before = xplane_->begins_and_ends(starter);
    for (const auto* datagrams : {&c.first, &c.then}) {
      for (int i = 0; i < 5; ++i) {
        for (const auto& d : *datagrams) brenlow_.send(d);
        frames(6);
      }
    }
    for (const auto& d : c.release) {
      brenlow_.send(d);
      frames(2);
    }
    const auto after = xplane_->begins_and_ends(starter);
    EXPECT_EQ(after.begins - before.begins, 1) << c.what << "\n" << all_lines();
    EXPECT_EQ(after.ends - before.ends, 1) << c.what;
  }
  EXPECT_EQ(count("command once " + starter), 0);
  unload();
  EXPECT_EQ(xplane_->problems(), 0) << all_lines();
}

// A number a dataref's type cannot hold, or an element beyond its array, is
// never handed to X-Plane (which refuses a write that is not finite, or past
// an array's end, as a manners problem); one log line per name. A float that
// is also a double takes it as a double; an int is clamped.
TEST_F(XplInProcess, NumbersBeyondTheirTypeAreNotWritten) {
  struct Case {
    const char* name;
    const char* value;
    std::string seen;  // the plugin's Log.txt line, or what the fake saw written
  };
  const Case cases[] = {
      {"acme/float", "1e39",
       R"(brenlow: dataref "acme/float" is a float: the value is beyond its range (ignored))"},
      {"acme/floats[2]", "-1e39",
       R"(brenlow: dataref "acme/floats[2]" is a float: the value is beyond its range (ignored))"},
      {"acme/floats[8]", "1",
       R"(brenlow: dataref "acme/floats[8]" is beyond the array's end (ignored))"},
      {"acme/ints[9]", "1",
       R"(brenlow: dataref "acme/ints[9]" is beyond the array's end (ignored))"},
      {"sim/cockpit2/controls/parking_brake_ratio", "1e39",
       "write sim/cockpit2/controls/parking_brake_ratio = 1e+39"},
      {"acme/ints[1]", "1e39", "write acme/ints[1] = 2.14748e+09"},
      {"acme/float", "0.5", "write acme/float = 0.5"},
  };
  HostConfig config;
  for (const char* d : {"acme/float=float", "acme/floats=floats:8", "acme/ints=ints:8"})
    config.datarefs.push_back(*parse_dataref_declaration(d));
  load(config);
  for (const Case& c : cases) {
    for (int i = 0; i < 2; ++i) {
      brenlow_.send(std::string(R"({"xp_dataref": ")") + c.name + R"(", "set": )" +
                    c.value + "}");
      frames(2);
    }
    EXPECT_EQ(count(c.seen), 1) << c.name << " " << c.value << "\n" << all_lines();
  }
  unload();
  EXPECT_EQ(xplane_->problems(), 0) << all_lines();
}

// X-Plane may start the plugin disabled (Plugin Admin): no Enable comes, and
// the menu says so until one does.
TEST_F(XplInProcess, StartedDisabledSaysSo) {
  HostConfig config;
  config.start_disabled = true;
  load(config);
  seconds(2);
  EXPECT_EQ(status(), "Status: disabled");
  xplane_->enable_plugin();
  EXPECT_EQ(status(), "Status: starting");
  frames(2);
  EXPECT_EQ(
      status(),
      "Status: listening on 5050, not heard from Touch Portal, no aircraft profile");
  unload();
  EXPECT_EQ(xplane_->problems(), 0) << all_lines();
}

}  // namespace
}  // namespace brenlow::xplane
