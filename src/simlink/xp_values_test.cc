// Tests of the peer's datagrams beyond state_update (xp_value, xp_hello,
// xp_dataref, unknown types) as the listener hands them over, and of the
// state memory that shows every state again.

#include "simlink/xp_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/tp_client.h"
#include "simlink/brenlow_plugin.h"
#include "testing/bridge_fixture.h"

namespace brenlow::simlink {
namespace {

using Call = test::RecordingSink::Call;
using namespace std::chrono_literals;

// Feeds raw datagrams to one bridge and compares what each causes: calls on the recording sink and
// log lines. Each test calls start_bridge() first, as take() works on bridge_.
class XpDatagramTest : public test::BridgeFixture {
 protected:
  /// Hands `bytes` to the bridge as the listener would, and returns the sink
  /// calls and log lines it caused.
  std::pair<std::vector<Call>, std::vector<std::string>> take(std::string_view bytes) {
    // Only the counts are kept, since both records grow through the whole test; the entries past
    // them are what this datagram caused.
    const auto calls_before = sink.calls().size();
    const auto lines_before = lines_after_start().size();
    bridge_->handle_state_datagram(bytes);
    const auto calls = sink.calls();
    const auto lines = lines_after_start();
    // Copies the tails, from the old count to the end, so the result stays valid as later
    // datagrams add more. With 5 calls before and 6 after, the one at index 5 is returned.
    return {{calls.begin() + static_cast<std::ptrdiff_t>(calls_before), calls.end()},
            {lines.begin() + static_cast<std::ptrdiff_t>(lines_before), lines.end()}};
  }
  // Puts both texts in unescaped, so a caller writes JSON escapes itself: "a\\nb" sends a
  // backslash and an n, which JSON reads as a line break.
  static std::string xp_value(std::string_view name, std::string_view value) {
    return R"({"type": "xp_value", "name": ")" + std::string(name) + R"(", "value": ")" +
           std::string(value) + R"("})";
  }
};

// The steps run on one bridge and build on each other: rpm must be created before 2410 can arrive
// as an update, and the second 1.4.0 hello is silent only because of the first.
TEST_F(XpDatagramTest, EachTypeReachesItsHandlerInTurn) {
  start_bridge();
  // Exactly the 128 bytes a value may have; the next test sends 129 and expects a warning.
  const std::string v128(128, 'v');
  // Empty calls and lines are expectations too: nothing may reach the host or the log.
  const struct {
    std::string bytes;
    std::vector<Call> calls;
    std::vector<std::string> lines;
  } steps[] = {
      {R"({"type": "state_update", "component": "fuel_pump", "state": 1})",
       {{"stateUpdate", "brenlow.state.fuel_pump", "ON"}},
       {"INFO:brenlow:State update received: fuel_pump = 1",
        "INFO:brenlow:Touch Portal state updated: brenlow.state.fuel_pump = ON"}},
      // A name's first value declares its state, with that value.
      {xp_value("rpm", "2400"),
       {{"createState", "brenlow.state.xp.rpm", "2400", "X-Plane: rpm",
         "X-Plane values"}},
       {"INFO:brenlow:Touch Portal state created: brenlow.state.xp.rpm = 2400"}},
      {xp_value("rpm", "2400"), {}, {}},  // what it shows already
      {xp_value("rpm", "2410"),
       {{"stateUpdate", "brenlow.state.xp.rpm", "2410"}},
       {"INFO:brenlow:Touch Portal state updated: brenlow.state.xp.rpm = 2410"}},
      // Members in any order, escapes resolved, at most 128 bytes, any UTF-8.
      {R"({"value": "-5 \u00b0C\tx", "name": "oat_c", "type": "xp_value"})",
       {{"createState", "brenlow.state.xp.oat_c", "-5 \u00b0C\tx", "X-Plane: oat_c",
         "X-Plane values"}},
       {"INFO:brenlow:Touch Portal state created: brenlow.state.xp.oat_c = -5 "
        "\u00b0C\\tx"}},
      {xp_value("a_40_byte_name_of_digits_0123456789_abcd", v128),
       {{"createState", "brenlow.state.xp.a_40_byte_name_of_digits_0123456789_abcd", v128,
         "X-Plane: a_40_byte_name_of_digits_0123456789_abcd", "X-Plane values"}},
       {"INFO:brenlow:Touch Portal state created: "
        "brenlow.state.xp.a_40_byte_name_of_digits_0123456789_abcd = " +
        v128}},
      {xp_value("gear", ""),
       {{"createState", "brenlow.state.xp.gear", "", "X-Plane: gear", "X-Plane values"}},
       {"INFO:brenlow:Touch Portal state created: brenlow.state.xp.gear = "}},
      // The peer's version is logged once, and again when it changes.
      {R"({"type": "xp_hello", "version": "1.4.0"})",
       {},
       {"INFO:brenlow:X-Plane plugin brenlow.xpl 1.4.0 is running"}},
      {R"({"type": "xp_hello", "version": "1.4.0"})", {}, {}},
      {R"({"type": "xp_hello", "version": "1.5.0"})",
       {},
       {"INFO:brenlow:X-Plane plugin brenlow.xpl 1.5.0 is running"}},
      {R"({"type": "xp_hello"})",
       {},
       {"INFO:brenlow:X-Plane plugin brenlow.xpl (no version) is running"}},
      // No slider shows this dataref.
      {R"({"type": "xp_dataref", "name": "sim/x", "value": 0.5})", {}, {}},
      // Not ours: dropped silently.
      {R"({"type": "xp_values", "name": "rpm", "value": "1"})", {}, {}},
      {R"({"type": "XP_VALUE", "name": "rpm", "value": "1"})", {}, {}},
      {R"({"type": 1, "name": "rpm", "value": "1"})", {}, {}},
      {R"({"name": "rpm", "value": "1"})", {}, {}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.bytes);
    const auto [calls, lines] = take(step.bytes);
    // Whole lists are compared, so an extra call or a wrong order fails as a missing one does.
    EXPECT_EQ(calls, step.calls);
    EXPECT_EQ(lines, step.lines);
  }
  // The hellos found no slider to report.
  EXPECT_TRUE(peer.texts().empty());
}

// The rows go from the name's letters and length to the value's type and size, then to datarefs.
// The row with bytes C3 28 is refused as a whole datagram, so its line is an ERROR and names no
// state: C3 opens a two-byte sequence that 28 cannot continue.
TEST_F(XpDatagramTest, BadValuesAreDroppedWithOneLineEach) {
  start_bridge();
  const struct {
    std::string bytes;
    std::string line;
  } cases[] = {
      {xp_value("RPM", "1"),
       "WARNING:brenlow:Ignoring an X-Plane value whose name is not 1 to 40 bytes of a-z "
       "0-9 _: RPM"},
      {xp_value("engine.rpm", "1"),
       "WARNING:brenlow:Ignoring an X-Plane value whose name is not 1 to 40 bytes of a-z "
       "0-9 _: engine.rpm"},
      {xp_value("", "1"),
       "WARNING:brenlow:Ignoring an X-Plane value whose name is not 1 to 40 bytes of a-z "
       "0-9 _: "},
      {xp_value(std::string(41, 'n'), "1"),
       "WARNING:brenlow:Ignoring an X-Plane value whose name is not 1 to 40 bytes of a-z "
       "0-9 _: " +
           std::string(41, 'n')},
      {xp_value("a\\nb", "1"),
       "WARNING:brenlow:Ignoring an X-Plane value whose name is not 1 to 40 bytes of a-z "
       "0-9 _: a\\nb"},
      {R"({"type": "xp_value", "name": 7, "value": "1"})",
       "WARNING:brenlow:Ignoring an X-Plane value whose name is not 1 to 40 bytes of a-z "
       "0-9 _: 7"},
      {R"({"type": "xp_value", "value": "1"})",
       "WARNING:brenlow:Ignoring an X-Plane value whose name is not 1 to 40 bytes of a-z "
       "0-9 _: null"},
      {R"({"type": "xp_value", "name": "rpm", "value": 2400})",
       "WARNING:brenlow:Ignoring the X-Plane value of rpm: it is not a text: 2400"},
      {R"({"type": "xp_value", "name": "rpm", "value": ["1"]})",
       "WARNING:brenlow:Ignoring the X-Plane value of rpm: it is not a text: [\"1\"]"},
      {R"({"type": "xp_value", "name": "rpm"})",
       "WARNING:brenlow:Ignoring the X-Plane value of rpm: it is not a text: null"},
      {xp_value("rpm", std::string(129, 'v')),
       "WARNING:brenlow:Ignoring the X-Plane value of rpm: it is longer than 128 bytes"},
      // 128 characters, 129 bytes.
      {xp_value("rpm", std::string(127, 'v') + "\u00b0"),
       "WARNING:brenlow:Ignoring the X-Plane value of rpm: it is longer than 128 bytes"},
      {xp_value("rpm", "\xC3\x28"),
       "ERROR:brenlow:Error listening for states: the datagram is not valid UTF-8"},
      {R"({"type": "xp_dataref", "name": "sim/x", "value": "0.5"})",
       "WARNING:brenlow:Ignoring an X-Plane dataref value without a name and a number: "
       "sim/x = 0.5"},
      {R"({"type": "xp_dataref", "value": 1})",
       "WARNING:brenlow:Ignoring an X-Plane dataref value without a name and a number: "
       "null = 1"},
      {R"({"type": "xp_dataref", "name": "sim/x", "value": true})",
       "WARNING:brenlow:Ignoring an X-Plane dataref value without a name and a number: "
       "sim/x = true"},
  };
  for (const auto& c : cases) {
    // Cut to 80 bytes to keep the trace short for the rows with overlong names and values.
    SCOPED_TRACE(c.bytes.substr(0, 80));
    const auto [calls, lines] = take(c.bytes);
    EXPECT_EQ(calls, std::vector<Call>{});
    // A list of one line fails both when nothing is logged and when a second line follows.
    EXPECT_EQ(lines, std::vector<std::string>{c.line});
  }
}

TEST_F(XpDatagramTest, At256NamesFurtherNewOnesAreRefusedWithOneWarning) {
  start_bridge();
  // n0 to n255 fill the 256 places, n256 brings the warning and n257 to n299 are dropped silently.
  // The loop runs well past the limit, so a warning that repeated would be counted below.
  for (int i = 0; i < 300; ++i) take(xp_value("n" + std::to_string(i), "1"));
  const auto calls = sink.calls();
  // ASSERT stops the test here, as back() on an empty list would be undefined.
  ASSERT_EQ(calls.size(), 256u);
  EXPECT_EQ(calls.back().id, "brenlow.state.xp.n255");
  // The warning is still the last line although 43 more names followed it, so those logged
  // nothing.
  EXPECT_EQ(lines_after_start().back(),
            "WARNING:brenlow:Ignoring the X-Plane value n256 and every further new name: "
            "brenlow shows at most 256 X-Plane values");
  auto lines = lines_after_start();
  // Counts over the whole log, which catches a warning before the last line too.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.starts_with("WARNING"); }),
            1);
  // The names already shown still change.
  EXPECT_EQ(take(xp_value("n7", "2")).first,
            (std::vector<Call>{{"stateUpdate", "brenlow.state.xp.n7", "2"}}));
  // decltype only names take()'s return type without calling it; its empty value means no calls
  // and no lines.
  EXPECT_EQ(take(xp_value("n299", "2")), (decltype(take("")){}));
}

TEST_F(XpDatagramTest, AValueTheHostRefusedIsTriedAgain) {
  start_bridge();
  sink.fail_with(host::ClientError::not_paired);
  EXPECT_EQ(take(xp_value("rpm", "1")).second,
            std::vector<std::string>{
                "ERROR:brenlow:Error creating Touch Portal state: not paired with Touch "
                "Portal yet"});
  sink.fail_with({});
  // The same value is a createState again, not a stateUpdate, because XpValues keeps a name only
  // after the host took it.
  EXPECT_EQ(take(xp_value("rpm", "1")).first,
            (std::vector<Call>{{"createState", "brenlow.state.xp.rpm", "1",
                                "X-Plane: rpm", "X-Plane values"}}));
  sink.fail_with(host::ClientError::backlog_full);
  take(xp_value("rpm", "2"));
  sink.fail_with({});
  // Sending 2 a second time works because the refused one does not count as shown; had it been
  // remembered, the repeat would cause no call, as with the second 2400 in the first test.
  EXPECT_EQ(take(xp_value("rpm", "2")).first,
            (std::vector<Call>{{"stateUpdate", "brenlow.state.xp.rpm", "2"}}));
}

TEST_F(XpDatagramTest, ShowingAgainSendsEveryStatesLastValueOnceInOneBatch) {
  auto& bridge = start_bridge();
  // As at connect: an initial value, then updates of the design's states and
  // X-Plane values, one of them refused by the host.
  bridge.states().createState("brenlow.state.flap", "Flap State", "Flap_0", "Brenlow");
  bridge.states().createState("brenlow.state.fuel_pump", "Fuel Pump State", "OFF",
                              "Brenlow");
  take(xp_value("rpm", "2400"));
  take(R"({"type": "state_update", "component": "fuel_pump", "state": 1})");
  take(xp_value("rpm", "2410"));
  take(xp_value("oat", "5"));
  sink.fail_with(host::ClientError::backlog_full);
  // The flap value 1 would show Flap_30, but the host refuses it, so Flap_0 stays the last value
  // shown and is what the batch must carry.
  take(R"({"type": "state_update", "component": "flap", "state": 1})");
  sink.fail_with({});
  // Taken after the setup, so the checks see only what show_states_again() sends.
  const auto before = sink.calls().size();
  const auto batches_before = sink.batch_sizes().size();
  bridge.show_states_again();
  const auto calls = sink.calls();
  // The states come in the order in which they were first created, each with one entry: rpm
  // appears only as 2410, not also as 2400.
  EXPECT_EQ(
      std::vector<Call>(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()),
      (std::vector<Call>{{"stateUpdate", "brenlow.state.flap", "Flap_0"},
                         {"stateUpdate", "brenlow.state.fuel_pump", "ON"},
                         {"stateUpdate", "brenlow.state.xp.rpm", "2410"},
                         {"stateUpdate", "brenlow.state.xp.oat", "5"}}));
  const auto batches = sink.batch_sizes();
  // One new batch of four entries: the states go out together, not in a batch each.
  ASSERT_EQ(batches.size(), batches_before + 1);
  EXPECT_EQ(batches.back(), 4u);
  EXPECT_EQ(lines_after_start().back(),
            "INFO:brenlow:Touch Portal states shown again: 4");
  // A host that is gone: logged.
  sink.fail_with(host::ClientError::disconnected);
  // The failure shows up as a log line; nothing is thrown to the caller.
  bridge.show_states_again();
  EXPECT_EQ(lines_after_start().back(),
            "ERROR:brenlow:Error showing Touch Portal states again: the connection to "
            "Touch Portal has ended");
}

}  // namespace
}  // namespace brenlow::simlink
