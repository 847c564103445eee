// Tests of the sliders: the Flaps slider's value to detent table and the
// commands that its values send; the X-Plane dataref sliders' watch list,
// writes and following, and their way through Touch Portal's client.

#include "host/flaps_connector.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <thread>

#include "host/client_error.h"
#include "host/state_catalogue.h"
#include "host/touch_portal_states.h"
#include "host/tp_client.h"
#include "simlink/brenlow_plugin.h"
#include "simlink/bridge_config.h"
#include "testing/fake_host.h"
#include "testing/host_bridge_fixture.h"
#include "testing/temp_dir.h"

namespace brenlow::host {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

TEST(FlapsSlider, ValuePicksTheNearestDetentTiesGoingDown) {
  constexpr std::optional<std::size_t> kNone;
  const struct {
    json value;
    std::optional<std::size_t> detent;  // 0 up, 1 10, 2 20, 3 full
  } cases[] = {
      {0, 0},
      {16, 0},
      {16.5, 0},
      {17, 1},
      {33, 1},
      {49.5, 1},
      {49.6, 2},
      {50, 2},
      {66, 2},
      {83, 2},
      {83.01, 3},
      {100, 3},
      {100.0, 3},
      {0.0, 0},
      {-0.0, 0},
      {json(16u), 0},
      {json(84u), 3},
      // outside 0 to 100
      {-1, kNone},
      {-0.001, kNone},
      {100.001, kNone},
      {101, kNone},
      {1e308, kNone},
      {-1e308, kNone},
      {std::numeric_limits<std::int64_t>::min(), kNone},
      {std::numeric_limits<std::uint64_t>::max(), kNone},
      // not numbers
      {"35", kNone},
      {"", kNone},
      {true, kNone},
      {false, kNone},
      {nullptr, kNone},
      {json::array({35}), kNone},
      {json::object({{"value", 35}}), kNone},
  };
  for (const auto& c : cases) {
    // The dumped value names the failing row, since one loop runs the whole table.
    EXPECT_EQ(flap_detent_for_slider(c.value), c.detent) << c.value.dump();
  }
}

// Calls the handler directly with hand-built messages, so these tests cover the path from a slider
// value to the peer's datagrams and the log without a Touch Portal connection.
class OnConnectorChangeTest : public test::HostBridgeFixture {
 protected:
  // The Flaps connector is the default; its "data" is empty because the handler takes just the
  // value for it.
  static json change(json value, std::string_view connector = FLAPS_CONNECTOR_ID) {
    return {{"type", "connectorChange"},
            {"pluginId", "brenlow"},
            {"connectorId", connector},
            {"value", std::move(value)},
            {"data", json::array()}};
  }
  /// Slides through `values` and returns the commands sent.
  std::vector<std::string> commands_of(simlink::BrenlowPlugin& bridge,
                                       const std::vector<json>& values) {
    // The values go through in a single capture, so the result shows both which of them sent a
    // command and in what order.
    return datagrams_during([&] {
      for (const auto& value : values) onConnectorChange(bridge, change(value));
    });
  }
};

// Datagrams are compared as text, so the space after the colon matters.
std::string command(std::string_view name) {
  return R"({"command": ")" + std::string(name) + R"("})";
}

// 35, 36, 30 and 17 share the detent at 33 and send one command. The text, the null and 120 are
// refused, and 49.5 ties down to 33 again. 50, 66 and 83 then send 0_66 once, 84, 100 and 99 send
// 1_00 once, and the closing 0, 16.5 and 0 send 0_00 once.
TEST_F(OnConnectorChangeTest, SendsACommandOnlyWhenTheDetentChanges) {
  auto& bridge = start_bridge();
  // A finger moving up and back down, with the odd value that is no position.
  EXPECT_EQ(commands_of(bridge, {35, 36, 30, 17, "40", nullptr, 120, 49.5, 50, 66, 83, 84,
                                 100, 99, 0, 16.5, 0}),
            (std::vector<std::string>{command("flap__0_33"), command("flap__0_66"),
                                      command("flap__1_00"), command("flap__0_00")}));
  // Another connector's values send nothing.
  for (const json& payload : {change(100, "brenlow.connector.other"), change(100, ""),
                              json{{"type", "connectorChange"}, {"value", 100}}}) {
    // The lever is at 0 by now, so 100 would be a new detent for the Flaps slider; the connector
    // id alone holds the command back. The last message has no connector id, which the handler
    // reads as an empty one.
    onConnectorChange(bridge, payload);
  }
  EXPECT_EQ(commands_of(bridge, {}), std::vector<std::string>{});
}

// Two sources move the remembered lever, the slider and the aircraft's reports, and the handler
// compares a new value with whichever moved it last.
TEST_F(OnConnectorChangeTest, TheAircraftsFlapsMoveTheLeverItCompares) {
  auto& bridge = start_bridge();
  // Already at 20 by the aircraft's report: the slider's first value there
  // sends nothing.
  bridge.handle_state_update("flap", 0.66);
  // 60 is 6 away from 66 and 27 from 33, so it picks the detent the aircraft has just reported as
  // 0.66.
  EXPECT_EQ(commands_of(bridge, {60}), std::vector<std::string>{});
  EXPECT_EQ(commands_of(bridge, {35}), std::vector<std::string>{command("flap__0_33")});
  // A button puts the flaps up; the same slider value is a new choice again.
  bridge.handle_state_update("flap", 0.0);
  EXPECT_EQ(commands_of(bridge, {35}), std::vector<std::string>{command("flap__0_33")});
  // A repeated report of where the aircraft already was changes nothing.
  bridge.handle_state_update("flap", 0.0);
  // The slider's last command put the lever at 33 while the aircraft still reports 0. If that
  // repeated report moved the lever back, this 35 would send its command a second time.
  EXPECT_EQ(commands_of(bridge, {35}), std::vector<std::string>{});
}

// Compares the complete log after the start, so an extra line fails the test as much as a missing
// one.
TEST_F(OnConnectorChangeTest, LogsItsCommandAsAnActionsCommand) {
  auto& bridge = start_bridge();
  onConnectorChange(bridge, change(35));
  // Same detent as 35: this value leaves its received line in the log and no command lines.
  onConnectorChange(bridge, change(36));
  // The line break must appear escaped in both lines that quote the value; written raw, it would
  // start what looks like a separate log entry.
  onConnectorChange(bridge, change("x\nERROR:brenlow:forged"));
  onConnectorChange(bridge, change(1, "other\r"));
  const std::string prefix =
      "INFO:brenlow:Debug Plugin: the connector ID sent by the user to Touch "
      "Portal:";
  EXPECT_EQ(
      lines_after_start(),
      (std::vector<std::string>{
          prefix + "brenlow.connector.flaps, value:35",
          "INFO:brenlow:Debug Plugin: Command sent from Touch Portal to Xplane via UDP "
          "socket: flap__0_33",
          R"(INFO:brenlow:Debug Plugin: Command message sent to Xplane: {"command": "flap__0_33"})",
          "INFO:brenlow:Debug Plugin: Success Command message has been sent to Xplane "
          "via UDP socket: flap__0_33",
          "INFO:brenlow:Debug Plugin: Success: the command has been sent to "
          "Xplane:flap__0_33",
          prefix + "brenlow.connector.flaps, value:36",
          prefix + "brenlow.connector.flaps, value:x\\nERROR:brenlow:forged",
          "WARNING:brenlow:Ignoring a Flaps slider value that is not a number from 0 "
          "to 100: x\\nERROR:brenlow:forged",
          prefix + "other\\r, value:1",
      }));
}

// 100 is the first slider value, so it counts as a new detent and gets as far as the send, which
// fails because the bridge is already shut down. Just the last line is compared, as other lines
// may come before it.
TEST_F(OnConnectorChangeTest, FailedSendIsReportedAtInfo) {
  auto& bridge = start_bridge();
  bridge.shutdown();
  onConnectorChange(bridge, change(100));
  auto lines = lines_after_start();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(),
            "INFO:brenlow:Debug Plugin: Error: the command has not been sent to "
            "Xplane:flap__1_00");
}

// The id in the form that connectorUpdate and the warnings use, with the fields in the order name,
// min, max. A different order would be a different text and so would not match the expected ids.
std::string slider_id(std::string_view name, std::string_view min, std::string_view max) {
  return "brenlow.connector.xp_dataref|brenlow.connector.xp_dataref.name=" +
         std::string(name) + "|brenlow.connector.xp_dataref.min=" + std::string(min) +
         "|brenlow.connector.xp_dataref.max=" + std::string(max);
}

// The handler under test reads just "connectorId". The short id matters in the test that goes
// through the client, which passes its own.
json notification(std::string_view long_id, std::string_view short_id = "s1") {
  return {{"type", "shortConnectorIdNotification"},
          {"pluginId", "brenlow"},
          {"shortId", short_id},
          {"connectorId", long_id}};
}

// A move names the bare connector id and carries the fields in "data", unlike a notification,
// which packs them into the id. The inner braces make three objects, and nlohmann::json turns a
// list of objects into an array.
json slider_change(std::string_view name, std::string_view min, std::string_view max,
                   json value) {
  return {{"type", "connectorChange"},
          {"pluginId", "brenlow"},
          {"connectorId", "brenlow.connector.xp_dataref"},
          {"value", std::move(value)},
          {"data",
           {{{"id", "brenlow.connector.xp_dataref.name"}, {"value", name}},
            {{"id", "brenlow.connector.xp_dataref.min"}, {"value", min}},
            {{"id", "brenlow.connector.xp_dataref.max"}, {"value", max}}}}};
}

/// The watch list `names` as list number `list`, in one part.
std::string watch(std::initializer_list<std::string_view> names, int list = 1) {
  std::string out = R"({"xp_watch": [)";
  for (auto name : names) {
    if (out.back() != '[') out += ", ";
    out += '"' + std::string(name) + '"';
  }
  return out + R"(], "list": )" + std::to_string(list) + R"(, "part": 1, "parts": 1})";
}

// Feeds both ends of a slider by hand: notifications and moves from the host's side, dataref
// reports from the simulator's. Its helpers use `bridge_`, so start_bridge() has to come first.
class XpSliderTest : public test::HostBridgeFixture {
 protected:
  void notify(std::string_view name, std::string_view min, std::string_view max) {
    onShortConnectorId(*bridge_, notification("pc_brenlow_" + slider_id(name, min, max)));
  }
  /// The dataref `name` is reported at `value`; returns the sink calls it caused.
  std::vector<test::RecordingSink::Call> report(std::string_view name, double value) {
    // Remembers how many calls the sink had, so that just the new ones are returned. The report is
    // handled on this thread, so updates made directly by it are recorded before the count is read
    // again.
    const auto before = sink.calls().size();
    bridge_->handle_state_datagram(R"({"type": "xp_dataref", "name": ")" +
                                   std::string(name) + R"(", "value": )" +
                                   json(value).dump() + "}");
    const auto calls = sink.calls();
    return {calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()};
  }
  // Gathers warnings since the start of the bridge, not since the last call; a test that checks
  // one step has to skip the earlier ones itself.
  std::vector<std::string> warnings() const {
    auto lines = lines_after_start();
    std::erase_if(lines, [](const std::string& l) { return !l.starts_with("WARNING"); });
    return lines;
  }
};

TEST_F(XpSliderTest, PlacedSlidersMakeTheWatchList) {
  start_bridge();
  EXPECT_EQ(datagrams_during([&] { notify("sim/a", "0", "1"); }),
            std::vector<std::string>{watch({"sim/a"})});
  EXPECT_EQ(lines_after_start()[0],
            "INFO:brenlow:X-Plane dataref slider placed: sim/a from 0 to 1");
  EXPECT_EQ(lines_after_start()[1],
            "INFO:brenlow:X-Plane datarefs watched: list 1, 1 names in 1 parts");
  // Another slider of the same dataref, the same one named again, other
  // connectors: the list stays.
  EXPECT_EQ(
      datagrams_during([&] {
        notify("sim/a", "0", "100");
        notify("sim/a", "0", "1");
        onShortConnectorId(*bridge_, notification("pc_brenlow_brenlow.connector.flaps"));
        onShortConnectorId(*bridge_,
                           notification("pc_brenlow_brenlow.connector.xp_dataref2|"
                                        "brenlow.connector.xp_dataref.name=sim/z"));
        onShortConnectorId(*bridge_, json{{"type", "shortConnectorIdNotification"}});
      }),
      std::vector<std::string>{});
  // Names are trimmed, as users paste them. (brenlow.xpl took list 1, so the
  // change goes at once.)
  bridge_->handle_state_datagram(R"({"type": "xp_watching", "list": 1, "names": 1})");
  EXPECT_EQ(datagrams_during([&] { notify(" sim/b[2] ", "-1", "1.5"); }),
            std::vector<std::string>{watch({"sim/a", "sim/b[2]"}, 2)});
  // Invalid sliders: one warning each, naming the field, however often named.
  EXPECT_EQ(datagrams_during([&] {
              for (int i = 0; i < 2; ++i) {
                notify("sim a", "0", "1");
                notify("sim/a[4096]", "0", "1");
                notify("sim/c", "x", "1");
                notify("sim/c", "0", "inf");
                notify("sim/c", "0", "1." + std::string(4096, '0'));  // an id too long
                onShortConnectorId(*bridge_,
                                   notification("pc_brenlow_brenlow.connector.xp_dataref|"
                                                "brenlow.connector.xp_dataref.name=sim/c|"
                                                "brenlow.connector.xp_dataref.min=0"));
              }
            }),
            std::vector<std::string>{});
  const std::string kIgnoring =
      "WARNING:brenlow:Ignoring the X-Plane dataref slider brenlow.connector.xp_dataref|";
  const std::string kTooLong =
      "WARNING:brenlow:Ignoring an X-Plane dataref slider whose id is longer than 4096 "
      "bytes";
  EXPECT_EQ(
      warnings(),
      (std::vector<std::string>{
          kIgnoring + "brenlow.connector.xp_dataref.name=sim "
                      "a|brenlow.connector.xp_dataref.min=0|brenlow.connector."
                      "xp_dataref.max=1: its name is not valid",
          kIgnoring + "brenlow.connector.xp_dataref.name=sim/"
                      "a[4096]|brenlow.connector.xp_dataref.min=0|brenlow.connector."
                      "xp_dataref.max=1: its name is not valid",
          kIgnoring + "brenlow.connector.xp_dataref.name=sim/"
                      "c|brenlow.connector.xp_dataref.min=x|brenlow.connector."
                      "xp_dataref.max=1: its min is not valid",
          kIgnoring + "brenlow.connector.xp_dataref.name=sim/"
                      "c|brenlow.connector.xp_dataref.min=0|brenlow.connector."
                      "xp_dataref.max=inf: its max is not valid",
          kTooLong,
          kIgnoring + "brenlow.connector.xp_dataref.name=sim/"
                      "c|brenlow.connector.xp_dataref.min=0: its max is not valid",
          kTooLong,  // not stored, so told each time
      }));
  // Sent again, as a new list, when the peer says hello (which also asks for
  // its groups of names), and when Touch Portal connects.
  const std::vector<std::string> hello = {watch({"sim/a", "sim/b[2]"}, 3),
                                          R"({"xp_find": "commands"})",
                                          R"({"xp_find": "datarefs"})"};
  EXPECT_EQ(datagrams_during([&] {
              bridge_->handle_state_datagram(R"({"type": "xp_hello", "version": "1"})");
            }),
            hello);
  EXPECT_EQ(datagrams_during([&] { bridge_->send_xp_watch(); }),
            std::vector<std::string>{watch({"sim/a", "sim/b[2]"}, 4)});
}

TEST_F(XpSliderTest, WatchesAtMost256NamesAndForgetsTheLeastRecentlyAnnounced) {
  config.watch_retry = 1h;  // no answer expected: no retries in the way
  start_bridge();
  // 1,024 sliders of 300 names; sim/n0's first slider is announced again.
  const auto datagrams = datagrams_during([&] {
    for (int i = 0; i < 1024; ++i) {
      notify("sim/n" + std::to_string(i % 300), "0", std::to_string(1 + i / 300));
      if (i == 1000) notify("sim/n0", "0", "1");
    }
  });
  // The first slider's list goes at once; the changes after it wait for its
  // answer, then go as one list of the first 256 names, in parts of at most
  // 1,024 bytes, the last ending with sim/n255.
  EXPECT_EQ(datagrams, std::vector<std::string>{watch({"sim/n0"})});
  const auto burst = datagrams_during([&] {
    bridge_->handle_state_datagram(R"({"type": "xp_watching", "list": 1, "names": 1})");
  });
  ASSERT_FALSE(burst.empty());
  for (const auto& d : burst) EXPECT_LE(d.size(), 1024u) << d;
  EXPECT_TRUE(burst.front().starts_with(R"({"xp_watch": ["sim/n0", "sim/n1", )"))
      << burst.front();
  EXPECT_NE(burst.back().find(R"("sim/n255"], "list": 2, )"), std::string::npos)
      << burst.back();
  EXPECT_EQ(
      warnings(),
      (std::vector<std::string>{
          "WARNING:brenlow:The X-Plane dataref sliders name more than 256 datarefs: "
          "only the first 256 follow the aircraft"}));
  // The 1,025th forgets the least recently announced: sim/n1's first slider
  // (sim/n0's was announced again), whose name keeps three sliders: the list
  // stays. All four of sim/n0 follow, three of sim/n1.
  EXPECT_EQ(datagrams_during([&] { notify("sim/x", "0", "1"); }),
            std::vector<std::string>{});
  EXPECT_EQ(report("sim/n0", 1).size(), 4u);
  EXPECT_EQ(report("sim/n1", 1).size(), 3u);
}

// No slider is placed first: a move carries its own name, min and max, so it can be written
// without an earlier notification.
TEST_F(XpSliderTest, MovingASliderWritesItsValue) {
  start_bridge();
  // The value written is min + value/100 (max - min): -10 to 10 at 25 gives -10 + 0.25 * 20 = -5,
  // and 10 to 0 at 25 gives 10 - 2.5 = 7.5. For -1e308 to 1e308 the difference, 2e308, does not
  // fit a double, and 50 * 1e307 does not either, so the order of the arithmetic matters.
  const struct {
    std::string_view name, min, max;
    json value;
    std::string datagram;
  } cases[] = {
      {"sim/a", "0", "1", 50, R"({"xp_dataref": "sim/a", "set": 0.5})"},
      {" sim/a\t", " 0 ", "1", 100, R"({"xp_dataref": "sim/a", "set": 1})"},
      {"sim/b[3]", "-10", "10", 25, R"({"xp_dataref": "sim/b[3]", "set": -5})"},
      {"sim/c", "0", "2.5", 0, R"({"xp_dataref": "sim/c", "set": 0})"},
      {"sim/c", "0", "3", 33.5, R"({"xp_dataref": "sim/c", "set": 1.005})"},
      // min = max writes min; min > max runs the other way.
      {"sim/d", "3", "3", 70, R"({"xp_dataref": "sim/d", "set": 3})"},
      {"sim/e", "10", "0", 25, R"({"xp_dataref": "sim/e", "set": 7.5})"},
      {"sim/e", "10", "0", 100, R"({"xp_dataref": "sim/e", "set": 0})"},
      // A span beyond a double's range still writes a number between the ends.
      {"sim/f", "-1e308", "1e308", 50, R"({"xp_dataref": "sim/f", "set": 0})"},
      {"sim/f", "-1e308", "1e308", 100, R"({"xp_dataref": "sim/f", "set": 1e+308})"},
      // Nor does one whose position times span is beyond it.
      {"sim/f", "0", "1e307", 50, R"({"xp_dataref": "sim/f", "set": 5e+306})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.datagram);
    EXPECT_EQ(datagrams_during([&] {
                onConnectorChange(*bridge_, slider_change(c.name, c.min, c.max, c.value));
              }),
              std::vector<std::string>{c.datagram});
  }
  // Index 1, because index 0 is the handler's own line about the first move.
  EXPECT_EQ(
      lines_after_start()[1],
      R"(INFO:brenlow:X-Plane dataref slider sent to Xplane: {"xp_dataref": "sim/a", "set": 0.5})");
  EXPECT_EQ(warnings(), std::vector<std::string>{});

  // Each row but the last spoils a single part, so the warning must name that part and quote its
  // text. 1e400 is well formed but too large for a double. The last row has no "data" at all: the
  // three texts are empty, and the name is reported because it is checked first.
  const struct {
    json payload;
    std::string warning;
  } bad[] = {
      {slider_change("", "0", "1", 50), "name is not valid: "},
      {slider_change("sim/a b", "0", "1", 50), "name is not valid: sim/a b"},
      {slider_change("sim/a", "zero", "1", 50), "min is not valid: zero"},
      {slider_change("sim/a", "0", "nan", 50), "max is not valid: nan"},
      {slider_change("sim/a", "0", "1e400", 50), "max is not valid: 1e400"},
      {slider_change("sim/a", "0", "1", 101), "value is not valid: 101"},
      {slider_change("sim/a", "0", "1", -1), "value is not valid: -1"},
      {slider_change("sim/a", "0", "1", "50"), "value is not valid: 50"},
      {slider_change("sim/a", "0", "1", nullptr), "value is not valid: null"},
      {{{"type", "connectorChange"},
        {"connectorId", "brenlow.connector.xp_dataref"},
        {"value", 50}},
       "name is not valid: "},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.payload.dump());
    // Warnings pile up over the rows, so the count taken here marks where this row's begin.
    const auto before = warnings().size();
    EXPECT_EQ(datagrams_during([&] { onConnectorChange(*bridge_, c.payload); }),
              std::vector<std::string>{});
    const auto now = warnings();
    EXPECT_EQ(std::vector<std::string>(now.begin() + static_cast<std::ptrdiff_t>(before),
                                       now.end()),
              std::vector<std::string>{
                  "WARNING:brenlow:Ignoring a move of an X-Plane dataref slider: its " +
                  c.warning});
  }
}

// The position sent is the whole number nearest to 100 (value - min) / (max - min), held within 0
// to 100, and it is sent just when it differs from the slider's last one.
TEST_F(XpSliderTest, SlidersFollowTheirDatarefOnlyWhenTheirPositionChanges) {
  start_bridge();
  notify("sim/a", "0", "1");
  // Same dataref with a different range: one report has to move both sliders, each to its own
  // position.
  notify("sim/a", "0", "100");
  notify("sim/same", "5", "5");
  notify("sim/rev", "10", "0");
  notify("sim/wide", "-1e308", "1e308");
  using Calls = std::vector<test::RecordingSink::Call>;
  const std::string a1 = slider_id("sim/a", "0", "1"),
                    a100 = slider_id("sim/a", "0", "100");
  // 0.5 is halfway for 0 to 1, hence 50. For 0 to 100 it is position 0.5, which rounds up to 1.
  EXPECT_EQ(report("sim/a", 0.5),
            (Calls{{"connectorUpdate", a1, "50"}, {"connectorUpdate", a100, "1"}}));
  EXPECT_EQ(report("sim/a", 0.5), Calls{});
  EXPECT_EQ(report("sim/a", 0.504), Calls{});  // 50.4 and 0.504 round as before
  // 2 is past the first slider's max, so that slider stops at 100, while the other shows 2.
  EXPECT_EQ(report("sim/a", 2),
            (Calls{{"connectorUpdate", a1, "100"}, {"connectorUpdate", a100, "2"}}));
  EXPECT_EQ(report("sim/a", -1),
            (Calls{{"connectorUpdate", a1, "0"}, {"connectorUpdate", a100, "0"}}));
  EXPECT_EQ(report("sim/a", 1e308),
            (Calls{{"connectorUpdate", a1, "100"}, {"connectorUpdate", a100, "100"}}));
  // A span beyond a double's range: still where the value is.
  EXPECT_EQ(report("sim/wide", 0),
            (Calls{{"connectorUpdate", slider_id("sim/wide", "-1e308", "1e308"), "50"}}));
  // min = max: never moved.
  EXPECT_EQ(report("sim/same", 5), Calls{});
  // With min equal to max there is no span to place a value in, so even a changed value moves
  // nothing.
  EXPECT_EQ(report("sim/same", 7), Calls{});
  // min > max: 0 at min.
  EXPECT_EQ(report("sim/rev", 2.5),
            (Calls{{"connectorUpdate", slider_id("sim/rev", "10", "0"), "75"}}));
  // No slider names this dataref, so its report reaches nobody.
  EXPECT_EQ(report("sim/other", 1), Calls{});
  EXPECT_EQ(lines_after_start().back(), "INFO:brenlow:Touch Portal connector updated: " +
                                            slider_id("sim/rev", "10", "0") + " = 75");
  // A refused update is tried again at the next value.
  sink.fail_with(ClientError::backlog_full);
  // 5 is position 50 for the range 10 to 0, but the sink refuses the update. Had the bridge
  // remembered 50 as shown, the same report below would count as unchanged and send nothing.
  report("sim/rev", 5);
  sink.fail_with({});
  EXPECT_EQ(report("sim/rev", 5),
            (Calls{{"connectorUpdate", slider_id("sim/rev", "10", "0"), "50"}}));
}

// The quiet time belongs to the slider that was moved, not to its dataref, which is why a second
// slider on sim/a is placed: it must go on following meanwhile.
TEST_F(XpSliderTest, ASliderBeingMovedWaitsThenShowsItsDatarefsLatestValue) {
  // Long enough for the reports after a move to arrive within it, which the test asserts before it
  // relies on it.
  config.slider_quiet = 300ms;
  start_bridge();
  notify("sim/a", "0", "1");
  notify("sim/a", "0", "10");
  using Calls = std::vector<test::RecordingSink::Call>;
  const std::string a1 = slider_id("sim/a", "0", "1"),
                    a10 = slider_id("sim/a", "0", "10");
  EXPECT_EQ(report("sim/a", 0.3),
            (Calls{{"connectorUpdate", a1, "30"}, {"connectorUpdate", a10, "3"}}));
  // The quiet time ends and the slider shows the value reported last.
  const auto catches_up_to = [&](std::chrono::steady_clock::time_point moved,
                                 std::string_view position) {
    const auto before = sink.calls().size();
    EXPECT_TRUE(sink.wait_for_count(before + 1, 5s));
    EXPECT_GE(std::chrono::steady_clock::now() - moved, 300ms);
    EXPECT_EQ(sink.calls().back(),
              (test::RecordingSink::Call{"connectorUpdate", a1, std::string(position)}));
  };

  // Values while the user slides it move only the other slider of the
  // dataref; the latest of them is shown when the slider is let be.
  auto moved = std::chrono::steady_clock::now();
  onConnectorChange(*bridge_, slider_change("sim/a", "0", "1", 40));
  EXPECT_EQ(report("sim/a", 0.9), (Calls{{"connectorUpdate", a10, "9"}}));
  EXPECT_EQ(report("sim/a", 0.7), (Calls{{"connectorUpdate", a10, "7"}}));
  // On a slow machine the quiet time could end before both reports were in, and then their results
  // would prove nothing; the test stops here instead.
  ASSERT_LT(std::chrono::steady_clock::now() - moved, 300ms) << "too slow to tell";
  // 70 comes from the last report, 0.7. The 0.9 before it is dropped, not shown late.
  catches_up_to(moved, "70");

  // The simulator kept its value (an int given 3.3 keeps 3) and so reports
  // nothing new: the slider goes back to the value it has.
  moved = std::chrono::steady_clock::now();
  // The position last sent was 70 as well. The move to 50 has to override that memory, or the
  // return to 70 would be taken for no change and the slider would stay at 50.
  onConnectorChange(*bridge_, slider_change("sim/a", "0", "1", 50));
  catches_up_to(moved, "70");
  // After the quiet time the slider follows reports at once again, together with the other one.
  EXPECT_EQ(report("sim/a", 0.5),
            (Calls{{"connectorUpdate", a1, "50"}, {"connectorUpdate", a10, "5"}}));
}

/// The whole way: Touch Portal's client, the handlers as the program wires
/// them, the bridge and a peer.
TEST(XpSliderThroughTouchPortal, FollowsByShortIdWritesAndShowsStatesAgain) {
  // The order of these locals matters: `states` refers to the client and `plugin` to `states`, and
  // C++ destroys them in reverse, so each goes before what it uses.
  test::TempDir dir;
  test::LogCapture logs;
  test::FakeHost host;
  test::FakeSimPeer peer;
  TPClient client(
      "brenlow", "Plugin BRENLOW", "INFO", (dir.path / "plugin.log").string(),
      asio::ip::tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), host.port()));
  simlink::BridgeConfig config;
  // Port 0 lets the system pick a free port, so the test cannot clash with another program; the
  // real number is read back from listen_endpoint() later.
  config.listen.port(0);
  config.peer = peer.endpoint();
  TouchPortalStates states(client);
  simlink::BrenlowPlugin plugin(states, config);
  using Event = TPClient::Event;
  // Declares the states as soon as the client is paired; these are the lines the host waits for
  // first.
  client.on(Event::kConnect,
            [&](const json&) { ASSERT_FALSE(setup_plugin(states.touch_portal())); });
  client.on(Event::kConnectorChange,
            [&](const json& payload) { onConnectorChange(plugin, payload); });
  client.on(Event::kShortConnectorId,
            [&](const json& payload) { onShortConnectorId(plugin, payload); });
  client.on(Event::kBroadcast,
            [&](const json& payload) { onBroadcast(states, payload); });
  // connect() does not return until disconnect() is called below, so it gets its own thread while
  // the test plays the host and the simulator.
  std::thread runner([&] { client.connect(); });
  const auto lines_from = [&](std::size_t first) {
    auto lines = host.lines();
    return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(first),
                                    lines.end());
  };
  // Waits for at least `n` lines, for up to 5 seconds. lines_from() needs this first, since it
  // would step past the end if fewer than `first` lines had arrived.
  const auto has_lines = [&](std::size_t n) {
    return host.wait_for([n](const auto& lines) { return lines.size() >= n; }, 5s);
  };
  ASSERT_TRUE(has_lines(25));  // pair and the 24 states

  // A dataref with a long name: its slider's id is longer than the 200
  // characters a connectorUpdate may name, as short ids are made for.
  const std::string name =
      "sim/cockpit2/electrical/instrument_brightness_ratio_manual[0]";
  const std::string long_id = "pc_brenlow_" + slider_id(name, "0", "1");
  ASSERT_GT(long_id.size(), 200u);
  host.send_message(notification(long_id, "xs1"));
  // The host and the simulator talk over separate sockets with no order between them. Waiting for
  // the watch list shows that the slider is known before its value is reported; otherwise the
  // report could arrive too early and move nothing.
  ASSERT_TRUE(peer.wait_for_count(1, 5s));
  EXPECT_EQ(peer.texts()[0], watch({name}));
  const auto port = plugin.listen_endpoint()->port();
  peer.send_to(port,
               R"({"type": "xp_dataref", "name": ")" + name + R"(", "value": 0.25})");
  peer.send_to(port, R"({"type": "xp_value", "name": "rpm", "value": "2400"})");
  // The 25 lines of the start plus one for each of the two datagrams.
  ASSERT_TRUE(has_lines(27));
  // 0.25 of the range 0 to 1 is 25, sent by the short id "xs1" in place of the long one. The rpm
  // value was not known before, so it creates its state, with 2400 as the default.
  EXPECT_EQ(
      lines_from(25),
      (std::vector<std::string>{
          R"({"type":"connectorUpdate","shortId":"xs1","value":25})",
          R"({"type":"createState","id":"brenlow.state.xp.rpm","desc":"X-Plane: rpm",)"
          R"("defaultValue":"2400","parentGroup":"X-Plane values","forceUpdate":true})"}));
  host.send_message(slider_change(name, "0", "1", 60));
  // The second datagram overall; the watch list was the first. Position 60 of 0 to 1 is 0.6.
  ASSERT_TRUE(peer.wait_for_count(2, 5s));
  EXPECT_EQ(peer.texts()[1], R"({"xp_dataref": ")" + name + R"(", "set": 0.6})");

  host.send_message({{"type", "broadcast"}, {"event", "pageChange"}, {"pageName", "p2"}});
  // A page change sends the states again: the 24 from the start and the one made for rpm, 25 lines
  // after the 27 already there.
  ASSERT_TRUE(has_lines(27 + 25));
  // Starts behind the lines already checked. The known states must come back as updates, not be
  // created again, with the one added last at the end.
  const auto again = lines_from(27);
  EXPECT_EQ(again.front(),
            R"({"type":"stateUpdate","id":"brenlow.state.beacon_lights","value":"OFF"})");
  EXPECT_EQ(again.back(),
            R"({"type":"stateUpdate","id":"brenlow.state.xp.rpm","value":"2400"})");
  // Disconnecting lets connect() return, and the join makes sure that no handler is still using
  // the plugin when it is shut down.
  client.disconnect();
  runner.join();
  plugin.shutdown();
}

}  // namespace
}  // namespace brenlow::host
