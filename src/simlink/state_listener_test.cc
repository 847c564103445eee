// Tests of the state listener against datagrams on an ephemeral port, and
// against senders that are not on this machine's loop-back address.

#include "simlink/state_listener.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <thread>

#include "simlink/brenlow_plugin.h"
#include "testing/bridge_fixture.h"

namespace brenlow::simlink {
namespace {

using Call = test::RecordingStates::Call;
using namespace std::chrono_literals;

// Tests drive the real receive path: datagrams go in over UDP, and the results are read back from
// the calls recorded in sink and from the log. Changes to config must come before start_bridge(),
// because the listener binds its socket in its constructor.
class StateListenerTest : public test::BridgeFixture {
 protected:
  /// Sends every datagram of `bytes`, then a valid one as a marker, and waits
  /// until the marker has been translated: the listener is still serving.
  void send_and_settle(const std::vector<std::string>& bytes) {
    for (const auto& b : bytes) send_state(b);
    // Counted after the sends, so `bytes` must not hold an update that shows engine_running as ON:
    // handled late, it would pass for the marker and end the wait early.
    const auto before = markers_shown();
    // One worker handles the datagrams in the order the socket queued them, so once this marker is
    // shown, everything in `bytes` has been handled or dropped.
    send_state(R"({"type": "state_update", "component": "engine_running", "state": 1})");
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (markers_shown() == before) {
      // A fatal assertion leaves only this helper, not the test that called it, and it needs a
      // function that returns void.
      ASSERT_LT(std::chrono::steady_clock::now(), deadline)
          << "the listener stopped serving";
      std::this_thread::sleep_for(1ms);
    }
  }
  std::ptrdiff_t markers_shown() const {
    auto calls = sink.calls();
    return std::count(calls.begin(), calls.end(),
                      Call{"show_component", "engine_running", "ON"});
  }
};

TEST_F(StateListenerTest, ValidUpdateReachesTheHost) {
  start_bridge();
  send_and_settle({R"({"type": "state_update", "component": "fuel_pump", "state": 1})"});
  auto calls = sink.calls();
  // The update and then the marker, which send_and_settle() adds to every count of calls.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], (Call{"show_component", "fuel_pump", "ON"}));
}

TEST_F(StateListenerTest, BadDatagramsAreLoggedAndTheListenerGoesOn) {
  start_bridge();
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;  // none: dropped silently
  } cases[] = {
      {R"({"type": "other", "component": "fuel_pump", "state": 1})", {}},
      {R"({"component": "fuel_pump", "state": 1})", {}},
      {"{}", {}},
      {"[1, 2]",
       {"ERROR:brenlow:Error listening for states: the datagram holds JSON array, not an "
        "object"}},
      {"42",
       {"ERROR:brenlow:Error listening for states: the datagram holds JSON number, not "
        "an object"}},
      {R"({"type": "state_update", "comp)",
       {"ERROR:brenlow:Invalid JSON received for state update"}},
      {"", {"ERROR:brenlow:Invalid JSON received for state update"}},
      {"NaN", {"ERROR:brenlow:Invalid JSON received for state update"}},
      {"{\"type\": \"state_update\", \"component\": \"\xFF\", \"state\": 1}",
       {"ERROR:brenlow:Error listening for states: the datagram is not valid UTF-8"}},
      {R"({"type": "state_update", "component": "flap", "state": "down"})",
       {"INFO:brenlow:State update received: flap = down",
        "ERROR:brenlow:Error listening for states: flap state is not a number: down"}},
      {R"({"type": "state_update", "component": "magnetos", "state": [3]})",
       {"INFO:brenlow:State update received: magnetos = [3]",
        "ERROR:brenlow:Error listening for states: magnetos state is not a position: "
        "[3]"}},
      // More than 1024 bytes of valid JSON: over what any peer sends, said
      // once a run.
      {R"({"type": "state_update", "component": "fuel_pump", "state": 1, "pad": ")" +
           std::string(1100, 'x') + "\"}",
       {"WARNING:brenlow:Ignoring a datagram from X-Plane longer than 1024 bytes "
        "(further ones are not logged)"}},
      {std::string(5000, ' ') + "{}", {}},
      // 1024 bytes exactly: taken.
      {R"({"type": "state_update", "component": "nothing", "state": 1, "pad": ")" +
           std::string(1024 - 71, 'x') + "\"}",
       {"INFO:brenlow:State update received: nothing = 1",
        "WARNING:brenlow:Unknown component received: nothing"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 80));
    const auto before = lines_after_start().size();
    send_and_settle({c.bytes});
    auto lines = lines_after_start();
    std::vector<std::string> new_lines(lines.begin() + static_cast<long>(before),
                                       lines.end());
    std::vector<std::string> expected = c.lines;
    // The marker's own line closes every case.
    expected.push_back("INFO:brenlow:State update received: engine_running = 1");
    EXPECT_EQ(new_lines, expected);
  }
  // Only the markers reached the host.
  for (const auto& call : sink.calls()) EXPECT_EQ(call.id, "engine_running");
}

TEST_F(StateListenerTest, QueuedDatagramsAreTakenTogetherInOrder) {
  start_bridge();
  // The first update is held inside the sink while the rest queue up on the
  // socket; the listener then takes them all in the same batch.
  sink.hold();
  // Must stay at or below MAX_DATAGRAMS_PER_BATCH (256), or the listener would split the burst and
  // the single batch expected below would not come.
  constexpr int kBurst = 100;
  const char* const kComponents[] = {"fuel_pump", "pitot_heat", "nav_lights"};
  // The component changes with each datagram and the state with every third: i = 4 is pitot_heat
  // with 4 / 3 % 2 = 1 (ON), i = 7 is pitot_heat with 7 / 3 % 2 = 0 (OFF). Neighbouring updates of
  // one component therefore differ, and a swapped pair would show.
  for (int i = 0; i < kBurst; ++i) {
    send_state(std::string(R"({"type": "state_update", "component": ")") +
               kComponents[i % 3] + R"(", "state": )" + std::to_string(i / 3 % 2) + "}");
  }
  // The worker is now held inside the sink and all 100 sends are done, so after the release the
  // receive loop finds the other datagrams already queued.
  ASSERT_TRUE(sink.wait_for_count(1, 5s));
  sink.release();
  ASSERT_TRUE(sink.wait_for_count(kBurst, 5s));
  auto calls = sink.calls();
  ASSERT_EQ(calls.size(), static_cast<std::size_t>(kBurst));
  for (int i = 0; i < kBurst; ++i) {
    EXPECT_EQ(calls[i].id, kComponents[i % 3]) << i;
    EXPECT_EQ(calls[i].value, i / 3 % 2 ? "ON" : "OFF") << i;
  }
  // The first datagram comes from the asynchronous receive and the other 99 from the non-blocking
  // ones after it, all under the same StateSink::Batch.
  EXPECT_EQ(sink.batch_sizes(), std::vector<std::size_t>{kBurst});
  send_and_settle({});  // and serves on
}

// Every watched value reported at once, while the worker is busy: the
// socket's buffer holds the burst.
TEST_F(StateListenerTest, ABurstWhileTheWorkerIsBusyIsNotDropped) {
  {
    asio::io_context io;
    asio::ip::udp::socket probe(io, asio::ip::udp::v4());
    std::error_code ec;
    probe.set_option(
        asio::socket_base::receive_buffer_size(protocol::MIN_RECEIVE_BUFFER_BYTES), ec);
    asio::socket_base::receive_buffer_size granted;
    probe.get_option(granted, ec);
    if (ec || granted.value() < protocol::MIN_RECEIVE_BUFFER_BYTES)
      GTEST_SKIP() << "this system grants a socket less than 1 MiB";
  }
  start_bridge();
  sink.hold();
  send_state(R"({"type": "state_update", "component": "fuel_pump", "state": 1})");
  ASSERT_TRUE(sink.wait_for_count(1, 5s));
  // 400 datagrams of nearly 1,024 bytes: far more than a socket's default.
  constexpr int kBurst = 400;
  const std::string pad(900, 'x');
  for (int i = 0; i < kBurst; ++i) {
    send_state(R"({"type": "state_update", "component": "pitot_heat", "state": )" +
               std::to_string(i % 2) + R"(, "pad": ")" + pad + "\"}");
  }
  sink.release();
  EXPECT_TRUE(sink.wait_for_count(1 + kBurst, 10s)) << sink.calls().size();
}

TEST_F(StateListenerTest, MissingMembersArePassedAsNull) {
  start_bridge();
  // A missing state reaches the conversion as JSON null and gives OFF for fuel_pump. A missing
  // component is null too, not a string, so it is never looked up and ends in the warning.
  send_and_settle({R"({"type": "state_update", "component": "fuel_pump"})",
                   R"({"type": "state_update", "state": 1})"});
  auto calls = sink.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], (Call{"show_component", "fuel_pump", "OFF"}));
  auto lines = logs.stderr_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "WARNING:brenlow:Unknown component received: null"),
            lines.end());
}

TEST_F(StateListenerTest, AnUpdateTheHostRefusesLeavesTheListenerServing) {
  start_bridge();
  sink.fail_with(std::make_error_code(std::errc::not_connected));
  send_state(R"({"type": "state_update", "component": "fuel_pump", "state": 1})");
  // A refused call is counted as well. Waiting for it keeps the sink failing until the update has
  // really been refused; only then is the error cleared for the marker.
  ASSERT_TRUE(sink.wait_for_count(1, 5s));
  sink.fail_with({});
  send_and_settle({});
}

TEST_F(StateListenerTest, PortAlreadyTakenIsLoggedAndCommandsStillGo) {
  test::FakeSimPeer squatter;  // holds a UDP port on 127.0.0.1
  // The listener binds without address reuse, so asking for the squatter's port makes the bind
  // fail.
  config.listen.port(squatter.port());
  auto& bridge = start_bridge();
  // The constructor returns on the error before it sets endpoint_, which therefore stays empty.
  EXPECT_FALSE(bridge.listen_endpoint());
  auto lines = logs.stderr_lines();
  ASSERT_FALSE(lines.empty());
  // Only the start of the line is compared, as the rest is the platform's own error text.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.starts_with(
        "ERROR:brenlow:Debug Plugin: Error initializing state listener: ");
  }));
  EXPECT_TRUE(bridge.send_command_to_xplane("fuel_pump_on"));
  ASSERT_TRUE(peer.wait_for_count(1, 5s));
  EXPECT_EQ(peer.texts()[0], R"({"command": "fuel_pump_on"})");
}

TEST_F(StateListenerTest, ShutdownEndsTheListenerAtOnceAndSilently) {
  auto& bridge = start_bridge();
  const auto port = bridge.listen_endpoint()->port();
  // Counted before the shutdown, so a line logged by the shutdown itself would also fail the test.
  const auto before = lines_after_start().size();
  const auto start = std::chrono::steady_clock::now();
  bridge.shutdown();
  // Woken, not waited for: well inside the 1 s receive time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms);
  peer.send_to(port, R"({"type": "state_update", "component": "fuel_pump", "state": 1})");
  EXPECT_EQ(lines_after_start().size(), before);
  EXPECT_TRUE(sink.calls().empty());
}

/// A local address other than the loop-back one: the source the machine would
/// use towards a documentation-only address (nothing is sent there).
std::optional<asio::ip::address> non_loopback_address(asio::io_context& io) {
  asio::ip::udp::socket probe(io);
  std::error_code ec;
  probe.open(asio::ip::udp::v4(), ec);
  // Connecting a UDP socket sends no packet; it only makes the system choose a route, and with it
  // the local address read below.
  if (!ec) probe.connect({asio::ip::make_address_v4("192.0.2.1"), 9}, ec);
  if (ec) return std::nullopt;
  const auto local = probe.local_endpoint(ec).address();
  if (ec || local.is_loopback() || local.is_unspecified()) return std::nullopt;
  return local;
}

class ListenerSenderTest : public test::BridgeFixture {};

TEST_F(ListenerSenderTest, DatagramsFromOtherAddressesAreDropped) {
  asio::io_context io;
  const auto address = non_loopback_address(io);
  if (!address) GTEST_SKIP() << "this machine has no address besides the loop-back one";
  auto& bridge = start_bridge();
  // Port 0 takes any free port. The bound address becomes the datagram's source, which
  // take_datagram() checks before it reads the content.
  asio::ip::udp::socket outsider(io, {*address, 0});
  outsider.send_to(
      asio::buffer(std::string_view(
          R"({"type": "state_update", "component": "fuel_pump", "state": 1})")),
      *bridge.listen_endpoint());
  // Sent after it, from the loop-back address: once this one is handled, the
  // first has been received too.
  send_state(R"({"type": "state_update", "component": "avionics", "state": 1})");
  ASSERT_TRUE(sink.wait_for_count(1, 5s));
  // Had the outsider's datagram been handled, its fuel_pump call would stand first in this list.
  EXPECT_EQ(sink.calls(), (std::vector<Call>{{"show_component", "avionics", "ON"}}));
}

// The heartbeat is taken whole or not at all: a bad field drops it, with one
// warning per cause and field until a good one comes.
TEST_F(StateListenerTest, XplaneStatusIsShownWholeOrDropped) {
  auto& bridge = start_bridge();
  bridge.show_xplane_status();
  // The arguments are pasted in as raw JSON, so texts bring their own quotes and a case can put a
  // number where a text belongs.
  auto status = [](std::string aircraft, std::string icao, std::string profile,
                   std::string problems) {
    return R"({"type": "xp_status", "aircraft": )" + aircraft + R"(, "icao": )" + icao +
           R"(, "profile": )" + profile + R"(, "problems": )" + problems + "}";
  };
  const std::string good = status(R"("Baron_58.acf")", R"("BE58")", R"("")", "2");
  // 65 bytes, one over the limit; the quotes belong to the JSON and do not count.
  const std::string long_text = "\"" + std::string(65, 'a') + "\"";
  const std::string why = "WARNING:brenlow:Ignoring an X-Plane status: ";
  const std::string further = " (further ones like it are not logged until a good one)";
  // The order of the cases matters, since no good status comes between them: "1.5" is silent only
  // because "-1" has already logged that cause. The last case lacks both profile and problems, and
  // only the profile is named.
  struct Case {
    std::string bytes;  // sent twice
    std::string line;   // after `why`, before `further`; empty: none
  } cases[] = {
      {status("7", R"("BE58")", R"("p")", "2"), "its aircraft is not a text"},
      {status(R"("Baron_58.acf")", long_text, R"("p")", "2"),
       "its icao is longer than 64 bytes"},
      {status(R"("Baron_58.acf")", R"("BE58")", R"("p")", "-1"),
       "its problems are not a whole number from 0"},
      // The same cause again, before a good one: not logged again.
      {status(R"("Baron_58.acf")", R"("BE58")", R"("p")", "1.5"), ""},
      {R"({"type": "xp_status", "aircraft": "Baron_58.acf", "icao": "BE58"})",
       "its profile is not a text"},
  };
  // Any JSON object counts as hearing the peer, so the marker alone turns "connected" to Yes.
  send_and_settle({});
  const auto shown_at_start = sink.calls();
  EXPECT_EQ(std::count(shown_at_start.begin(), shown_at_start.end(),
                       Call{"show_xplane_fact", "connected", "Yes"}),
            1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const auto lines_before = lines_after_start().size();
    const auto calls_before = sink.calls().size();
    send_and_settle({c.bytes, c.bytes});
    auto lines = lines_after_start();
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(lines_before));
    // Drops the markers' INFO lines, leaving the warnings to compare.
    std::erase_if(lines, [](const auto& l) { return !l.starts_with("WARNING:"); });
    EXPECT_EQ(lines, c.line.empty() ? std::vector<std::string>{}
                                    : std::vector<std::string>{why + c.line + further});
    auto calls = sink.calls();
    calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(calls_before));
    // Only the marker: a bad status changes no fact, not even through its valid fields.
    EXPECT_EQ(calls, std::vector<Call>{Call("show_component", "engine_running", "ON")});
  }
  const auto calls_before = sink.calls().size();
  send_and_settle({good, good});
  auto calls = sink.calls();
  calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(calls_before));
  // Sent twice but shown once. The empty profile brings no call, and the icao is checked but not
  // shown.
  EXPECT_EQ(calls, (std::vector<Call>{{"show_xplane_fact", "aircraft", "Baron_58.acf"},
                                      {"show_xplane_fact", "problems", "2"},
                                      {"show_component", "engine_running", "ON"}}));
}

// Nothing shown before the host's start; then all four, "Yes" while the peer
// is heard from, "No" and the start values once it falls silent.
TEST_F(StateListenerTest, XplaneSideFollowsThePeer) {
  config.peer_silence = 500ms;
  auto& bridge = start_bridge();
  send_state(R"({"type": "xp_status", "aircraft": "C172.acf", "icao": "C172", )"
             R"("profile": "icao:C172", "problems": 0})");
  for (const auto deadline = std::chrono::steady_clock::now() + 5s;
       !bridge.xplane_last_heard();) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(sink.calls().empty());
  bridge.show_xplane_status();
  const std::vector<Call> all = {{"show_xplane_fact", "connected", "Yes"},
                                 {"show_xplane_fact", "aircraft", "C172.acf"},
                                 {"show_xplane_fact", "profile", "icao:C172"},
                                 {"show_xplane_fact", "problems", "0"},
                                 {"show_xplane_fact", "last_problem", ""}};
  const std::vector<Call> gone = {{"show_xplane_fact", "connected", "No"},
                                  {"show_xplane_fact", "aircraft", ""},
                                  {"show_xplane_fact", "profile", "none"}};
  ASSERT_TRUE(sink.wait_for_count(all.size() + gone.size(), 5s));
  auto calls = sink.calls();
  EXPECT_EQ(std::vector<Call>(calls.begin(), calls.begin() + 5), all);
  EXPECT_EQ(std::vector<Call>(calls.begin() + 5, calls.end()), gone);
  ASSERT_TRUE(bridge.xplane_last_heard());
  EXPECT_GE(std::chrono::steady_clock::now() - *bridge.xplane_last_heard(), 500ms);
}

}  // namespace
}  // namespace brenlow::simlink

namespace brenlow::simlink {
namespace {

/// The calls of `kind` in `calls` from `from` on.
std::vector<Call> calls_of(const std::vector<Call>& calls, std::size_t from,
                           std::string_view kind) {
  std::vector<Call> of;
  for (std::size_t i = from; i < calls.size(); ++i) {
    if (calls[i].kind == kind) of.push_back(calls[i]);
  }
  return of;
}

// What X-Plane's side refused: logged whole, shown cut to 128 bytes on a
// character boundary, emptied at each hello; a bad one dropped with one
// warning per cause until a good one.
TEST_F(StateListenerTest, XplaneProblemsAreShownCutAndEmptiedAtHello) {
  auto& bridge = start_bridge();
  bridge.show_xplane_status();
  send_and_settle({});
  auto problem = [](const std::string& text) {
    return R"({"type": "xp_problem", "text": )" + text + "}";
  };
  const std::string said = "WARNING:brenlow:X-Plane could not do what brenlow asked: ";
  const std::string why = "WARNING:brenlow:Ignoring an xp_problem from X-Plane: ";
  const std::string further = " (further ones like it are not logged until a good one)";
  // 127 bytes and a character of two: shown as the 127.
  const std::string cut = std::string(127, 'a') + "\u00e9";
  const std::string longest(200, 'b');
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;  // the warnings
    std::vector<std::string> shown;  // the last problem's texts
  } cases[] = {
      {problem(R"("no such command: sim/x/y")"),
       {said + "no such command: sim/x/y"},
       {"no such command: sim/x/y"}},
      // Said again, shown already.
      {problem(R"("no such command: sim/x/y")"), {said + "no such command: sim/x/y"}, {}},
      {problem("\"" + cut + "\""), {said + cut}, {std::string(127, 'a')}},
      {problem("\"" + longest + "\""), {said + longest}, {std::string(128, 'b')}},
      {problem("\"" + longest + "b\""),
       {why + "its text is longer than 200 bytes" + further},
       {}},
      {problem("\"" + longest + "bb\""), {}, {}},  // the same cause
      {problem("7"), {why + "it has no text" + further}, {}},
      {R"({"type": "xp_problem"})", {}, {}},
      {problem(R"("")"), {why + "its text is empty" + further}, {}},
      {problem(R"("not writable: sim/\u00e9")"),
       {said + "not writable: sim/\u00e9"},
       {"not writable: sim/\u00e9"}},
      // A good one came: each cause is said again.
      {problem("7"), {why + "it has no text" + further}, {}},
      {R"({"type": "xp_hello", "version": "1.0"})", {}, {""}},
      {R"({"type": "xp_hello", "version": "1.0"})", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 80));
    const auto lines_before = lines_after_start().size();
    const auto calls_before = sink.calls().size();
    send_and_settle({c.bytes});
    auto lines = lines_after_start();
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(lines_before));
    std::erase_if(lines, [](const auto& l) { return !l.starts_with("WARNING:"); });
    EXPECT_EQ(lines, c.lines);
    std::vector<std::string> shown;
    for (const Call& call : calls_of(sink.calls(), calls_before, "show_xplane_fact")) {
      EXPECT_EQ(call.id, "last_problem");
      shown.push_back(call.value);
    }
    EXPECT_EQ(shown, c.shown);
  }
}

// learning reads STARTING, ON or OFF as xp_learning says; the heartbeat's
// learning corrects a tablet that missed an xp_learning, never hides a
// baseline being taken.
TEST_F(StateListenerTest, LearningIsShownAsThePeerSaysIt) {
  auto& bridge = start_bridge();
  bridge.show_find_and_learn();
  send_and_settle({});
  auto learning = [](std::string members) {
    return R"({"type": "xp_learning", )" + members + "}";
  };
  auto status = [](std::string learning_member) {
    return R"({"type": "xp_status", "aircraft": "C172.acf", "icao": "C172", )"
           R"("profile": "", "problems": 0)" +
           learning_member + "}";
  };
  const std::string further = " (further ones like it are not logged until a good one)";
  struct Case {
    std::string bytes;
    std::string shown;  // empty: nothing
    std::string line;   // the warning, empty: none
  } cases[] = {
      {learning(R"("on": true, "ready": false)"), "STARTING", ""},
      {learning(R"("on": true, "ready": true)"), "ON", ""},
      {learning(R"("on": false, "ready": true)"), "OFF", ""},
      {learning(R"("on": true)"), "ON", ""},  // no ready: ready
      {learning(R"("on": false, "ready": false)"), "OFF", ""},
      {learning(R"("on": true, "ready": "yes")"), "",
       "WARNING:brenlow:Ignoring an xp_learning from X-Plane: its ready is not true or "
       "false" +
           further},
      // The heartbeat: learning on while this shows OFF.
      {status(R"(, "learning": true)"), "ON", ""},
      {status(R"(, "learning": false)"), "OFF", ""},
      {status(""), "", ""},  // a peer that says nothing of it
      {learning(R"("on": true, "ready": false)"), "STARTING", ""},
      {status(R"(, "learning": true)"), "", ""},  // still taking its baseline
      {status(R"(, "learning": 1)"), "",
       "WARNING:brenlow:Ignoring an X-Plane status's learning: it is not true or false" +
           further},
      {status(R"(, "learning": false)"), "OFF", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const auto lines_before = lines_after_start().size();
    const auto calls_before = sink.calls().size();
    send_and_settle({c.bytes});
    auto lines = lines_after_start();
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(lines_before));
    std::erase_if(lines, [](const auto& l) { return !l.starts_with("WARNING:"); });
    EXPECT_EQ(lines, c.line.empty() ? std::vector<std::string>{}
                                    : std::vector<std::string>{c.line});
    std::vector<Call> shown;
    if (!c.shown.empty()) shown.emplace_back("show_learn_fact", "learning", c.shown);
    EXPECT_EQ(calls_of(sink.calls(), calls_before, "show_learn_fact"), shown);
  }
}

/// A sink whose X-Plane values throw, as a host that fails beyond an error
/// code would.
class ThrowingStates : public test::RecordingStates {
 public:
  std::error_code declare_xp_value(std::string_view, std::string_view) override {
    throw std::runtime_error("the host is gone");
  }
};

class ThrowingListenerTest : public test::BridgeFixtureBase {
 protected:
  ~ThrowingListenerTest() override { bridge_.reset(); }
  StateSink& bridge_states() override { return sink; }
  ThrowingStates sink;
};

TEST_F(ThrowingListenerTest, AHandlerThatThrowsLosesOnlyItsDatagram) {
  start_bridge();
  for (int round = 0; round < 3; ++round) {
    const auto before = sink.calls().size();
    send_state(R"({"type": "xp_value", "name": "rpm", "value": "2400"})");
    send_state(R"({"type": "state_update", "component": "fuel_pump", "state": 1})");
    // The listener serves on after the throw.
    ASSERT_TRUE(sink.wait_for_count(before + 1, 5s)) << round;
    EXPECT_EQ(sink.calls().back(), (Call{"show_component", "fuel_pump", "ON"}));
  }
  auto lines = lines_after_start();
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "ERROR:brenlow:Error listening for states: the host is gone"),
            3);
}

}  // namespace
}  // namespace brenlow::simlink
