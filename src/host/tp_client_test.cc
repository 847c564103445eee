// Tests of TPClient against an in-process fake Touch Portal.

#include "host/tp_client.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <thread>

#include "host/state_memory.h"
#include "json_scan.h"
#include "testing/fake_host.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace brenlow::host {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

/// A client connected to a FakeHost, its connection on a thread of the test,
/// recording the events it raises.
class ClientTest : public ::testing::Test {
 protected:
  // Port 0 makes the host take a free port, which start() reads back with host.port(). With
  // `answer_pair` false the host leaves the pair line unanswered, so the client stays connected
  // but unpaired until a test sends the info message itself.
  explicit ClientTest(bool answer_pair = true) : host(0, answer_pair) {}
  // disconnect() makes connect() return, and only then can the join finish; destroying a thread
  // that is still joinable would end the program. `client` is null when start() never ran, and a
  // test that joined `runner` itself leaves nothing to join here.
  ~ClientTest() override {
    if (client) client->disconnect();
    if (runner.joinable()) runner.join();
  }

  // Handlers and the held action are registered before the thread starts, as on() and map_hold()
  // require. A failed ASSERT leaves only this function, so callers go on to check paired(), which
  // fails in turn when no connection came up.
  void start() {
    client = std::make_unique<TPClient>(
        "brenlow", "Plugin BRENLOW", "INFO", (dir.path / "plugin.log").string(),
        asio::ip::tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), host.port()));
    for (auto event :
         {TPClient::Event::kConnect, TPClient::Event::kInfo, TPClient::Event::kAction,
          TPClient::Event::kConnectorChange, TPClient::Event::kShutdown}) {
      // Runs on the connection's thread while the test's thread reads `events`, hence the lock.
      // The payload is copied into the vector, so a test can look at it after the handler has
      // returned.
      client->on(event, [this, event](const json& payload) {
        std::scoped_lock lock(mutex);
        events.emplace_back(event, payload);
        changed.notify_all();
      });
    }
    // The press keeps the action's own id, and only the release gets another: a "down" comes out
    // as ..._start_press and an "up" as ..._start_release.
    client->map_hold("brenlow.magnetos_start_press", "brenlow.magnetos_start_press",
                     "brenlow.magnetos_start_release");
    // Written by the connection's thread without a lock, so a test may read connect_result only
    // after joining `runner`.
    runner = std::thread([this] { connect_result = client->connect(); });
    ASSERT_TRUE(host.wait_for_connection(5s));
  }

  // `count` is the total since start(), including the kConnect and kInfo of pairing: a test that
  // expects one further event waits for 3. False after five seconds without reaching it; more
  // events than asked for also count as success.
  bool wait_for_events(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 5s, [&] { return events.size() >= count; });
  }
  // The ids of the kAction events alone, in the order they were raised; a payload without an
  // actionId gives an empty text.
  std::vector<std::string> action_ids() {
    std::scoped_lock lock(mutex);
    std::vector<std::string> ids;
    for (auto& [event, payload] : events) {
      if (event == TPClient::Event::kAction) ids.push_back(payload.value("actionId", ""));
    }
    return ids;
  }
  // True once the host has the pair line and both events of its info answer, kConnect and kInfo,
  // have been raised. Sends that need pairing wait for this. It times out with a host that does
  // not answer the pairing.
  bool paired() {
    return host.wait_for([](auto& lines) { return !lines.empty(); }, 5s) &&
           wait_for_events(2);
  }

  // Members are destroyed in reverse order, so the client goes before the host it is connected to
  // and the directory that holds its log file. The mutex and the events go before the client,
  // which works because the destructor's body has already joined the thread that uses them.
  test::TempDir dir;
  test::LogCapture logs;
  test::FakeHost host;
  std::unique_ptr<TPClient> client;
  std::thread runner;
  std::error_code connect_result;

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<TPClient::Event, json>> events;  // Guarded by mutex.
};

// The fake host answers the pair line with a single info message; the exact count of two shows
// that it raises each event once, kConnect first.
TEST_F(ClientTest, PairsAndRaisesConnectThenInfoFromOneMessage) {
  start();
  ASSERT_TRUE(paired());
  EXPECT_EQ(host.lines().front(), R"({"type":"pair","id":"brenlow"})");
  std::scoped_lock lock(mutex);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, TPClient::Event::kConnect);
  EXPECT_EQ(events[1].first, TPClient::Event::kInfo);
  EXPECT_EQ(events[1].second["tpVersionString"], "4.3.1");
}

TEST_F(ClientTest, ReassemblesSplitsAndFiltersLines) {
  start();
  ASSERT_TRUE(paired());
  // One send carries two whole lines and the start of a third. The broadcast is well formed, but
  // the fixture has no handler for kBroadcast, so it leaves no trace in `events`.
  host.send(R"({"type":"action","pluginId":"brenlow","actionId":"a1","data":[]})"
            "\n"
            R"({"type":"broadcast","event":"pageChange","pageName":"x"})"
            "\n"
            R"({"type":"act)");
  std::this_thread::sleep_for(20ms);  // the rest of the line comes in a later read
  // Completes a2, whose line ends in a carriage return and a line feed. Of the rest, the mapped
  // down and up and a3, which names no plugin at all, become actions. Another plugin's action, the
  // settings message, the text that is not JSON, the empty line and the array do not, and the
  // unmapped down of fuel_pump_on raises kHold, which is not recorded here.
  host.send(
      R"(ion","pluginId":"brenlow","actionId":"a2"})"
      "\r\n"
      R"({"type":"action","pluginId":"someone.else","actionId":"x1"})"
      "\n"
      R"({"type":"settings","values":[]})"
      "\n"
      "not json at all\n"
      "\n"
      "[1,2,3]\n"
      R"({"type":"down","pluginId":"brenlow","actionId":"brenlow.fuel_pump_on"})"
      "\n"
      R"({"type":"down","pluginId":"brenlow","actionId":"brenlow.magnetos_start_press"})"
      "\n"
      R"({"type":"up","pluginId":"brenlow","actionId":"brenlow.magnetos_start_press"})"
      "\n"
      R"({"type":"action","actionId":"a3"})"
      "\n");
  // Two events of pairing and five actions. a3 is the last line sent, so an action wrongly raised
  // by an earlier line would already stand before it in the list compared below.
  ASSERT_TRUE(wait_for_events(2 + 5));
  EXPECT_EQ(action_ids(),
            (std::vector<std::string>{"a1", "a2", "brenlow.magnetos_start_press",
                                      "brenlow.magnetos_start_release", "a3"}));
}

TEST_F(ClientTest, DropsAnOverlongLineAndServesTheNext) {
  start();
  ASSERT_TRUE(paired());
  // 1,048,576 + 100,000 bytes without a line feed: far more than one 16 KiB read, so the client
  // has to remember across reads that it is dropping this line.
  host.send(std::string(TPClient::MAX_LINE_BYTES + 100000, 'x'));
  // The leading line feed ends the overlong line. Without it the action would be part of what is
  // dropped.
  host.send(
      "\n"
      R"({"type":"action","pluginId":"brenlow","actionId":"after"})"
      "\n");
  ASSERT_TRUE(wait_for_events(3));
  EXPECT_EQ(action_ids(), std::vector<std::string>{"after"});
  EXPECT_TRUE(
      logs.wait_for_line("WARNING:Plugin BRENLOW:Dropping a message from Touch Portal "
                         "longer than 1048576 bytes",
                         1s));
}

TEST_F(ClientTest, StateLinesNeedPairingAndEndWithTheConnection) {
  start();
  ASSERT_TRUE(paired());
  // An error code converts to true when it holds an error, so EXPECT_FALSE here, as in the other
  // tests, means that the line was accepted.
  EXPECT_FALSE(
      client->createState("brenlow.state.flap", "Flap State", "Flap_0", "Brenlow"));
  EXPECT_FALSE(client->stateUpdate("brenlow.state.flap", "Flap_10"));
  EXPECT_FALSE(client->createState("brenlow.state.xp.oat", "X-Plane: oat", "-5 \u00b0C",
                                   "X-Plane values"));
  ASSERT_TRUE(host.wait_for([](auto& lines) { return lines.size() >= 4; }, 5s));
  auto lines = host.lines();
  // Compared as text, which pins the order of the members and the forceUpdate flag; lines[0] is
  // the pair line. The stateUpdate below is compared as parsed JSON, where the order does not
  // matter.
  EXPECT_EQ(lines[1],
            R"({"type":"createState","id":"brenlow.state.flap","desc":"Flap State",)"
            R"("defaultValue":"Flap_0","parentGroup":"Brenlow","forceUpdate":true})");
  EXPECT_EQ(lines[3],
            R"({"type":"createState","id":"brenlow.state.xp.oat","desc":"X-Plane: oat",)"
            "\"defaultValue\":\"-5 \u00b0C\",\"parentGroup\":\"X-Plane values\","
            R"("forceUpdate":true})");
  auto messages = host.messages();
  EXPECT_EQ(messages[2], (json{{"type", "stateUpdate"},
                               {"id", "brenlow.state.flap"},
                               {"value", "Flap_10"}}));
  host.send(R"({"type":"closePlugin","pluginId":"brenlow"})"
            "\n");
  // No disconnect() comes before this join: it returns only if closePlugin by itself ends
  // connect(). It also makes reading connect_result below free of a race.
  runner.join();
  EXPECT_FALSE(connect_result);
  EXPECT_EQ(client->stateUpdate("brenlow.state.flap", "Flap_0"),
            ClientError::disconnected);
  std::scoped_lock lock(mutex);
  EXPECT_EQ(events.back().first, TPClient::Event::kShutdown);
}

TEST_F(ClientTest, HostClosingTheSocketShutsDownLikeClosePlugin) {
  start();
  ASSERT_TRUE(paired());
  host.close_connection();
  runner.join();
  // A connection closed by the host is a normal end for connect(): it returns no error, and only
  // the warning in the log tells this apart from closePlugin.
  EXPECT_FALSE(connect_result);
  std::scoped_lock lock(mutex);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2].first, TPClient::Event::kShutdown);
  EXPECT_TRUE(logs.wait_for_line(
      "WARNING:Plugin BRENLOW:Touch Portal closed the connection", 1s));
}

TEST_F(ClientTest, WritesOfManyThreadsNeverInterleaveAndBatchesAreWritten) {
  start();
  ASSERT_TRUE(paired());
  // 4 x 500 = 2,000 lines of roughly 260 bytes, about half a megabyte. Even if all of them were
  // queued behind open batches they would stay far below MAX_BACKLOG_BYTES, so no update may fail.
  constexpr int kThreads = 4, kEach = 500;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop changes it while the threads run.
    writers.emplace_back([this, t] {
      // Two of the threads send in batches of 50 lines, held and written at
      // each batch's end.
      const bool batches = t % 2 == 0;
      for (int i = 0; i < kEach; ++i) {
        // Threads 0 and 2 open a batch at i = 0, 50, ... 450 and close it at 49, 99, ... 499. As
        // 500 is a multiple of 50 each batch gets closed; one left open would hold back the lines
        // of all threads. Batches of the two threads can overlap, and then the last one to end
        // releases the queue.
        if (batches && i % 50 == 0) client->begin_batch();
        // Values long enough that lines span several socket writes.
        EXPECT_FALSE(client->stateUpdate("brenlow.state.t" + std::to_string(t),
                                         std::to_string(i) + std::string(200, 'v')));
        if (batches && i % 50 == 49) client->end_batch();
      }
    });
  }
  for (auto& w : writers) w.join();
  ASSERT_TRUE(host.wait_for(
      [](auto& lines) { return lines.size() >= 1 + kThreads * kEach; }, 10s));
  std::vector<int> next(kThreads, 0);
  auto messages = host.messages();
  // The extra message is the pair line, which the loop below skips by starting at 1.
  ASSERT_EQ(messages.size(), 1u + kThreads * kEach) << "a line was broken";
  for (std::size_t i = 1; i < messages.size(); ++i) {
    // The last character of the id gives the thread: "brenlow.state.t2" yields '2' - '0' = 2. This
    // holds for up to ten threads.
    const int t = messages[i]["id"].get<std::string>().back() - '0';
    // Each thread's lines arrive whole and in the order it wrote them.
    EXPECT_EQ(messages[i]["value"], std::to_string(next[t]++) + std::string(200, 'v'));
  }
}

TEST_F(ClientTest, ABatchIsWrittenWhenItEnds) {
  start();
  ASSERT_TRUE(paired());
  {
    // Ends with the enclosing block, before the wait below; were it still open there, the lines
    // would stay queued and the wait would time out.
    TouchPortalSink::Batch batch(*client);
    // The repeated ON is deliberate: while the queue has room, updates of one state are all sent
    // in order and not merged into the latest.
    for (const char* value : {"ON", "OFF", "ON"}) {
      EXPECT_FALSE(client->stateUpdate("brenlow.state.fuel_pump", value));
    }
  }
  // Nothing else is sent: the batch's end alone writes the three lines.
  ASSERT_TRUE(host.wait_for([](auto& lines) { return lines.size() >= 4; }, 5s));
  auto messages = host.messages();
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[1]["value"], "ON");
  EXPECT_EQ(messages[2]["value"], "OFF");
  EXPECT_EQ(messages[3]["value"], "ON");
}

// A host that stops reading: once the client's queue is full, each state's
// latest text is held and sent when the host reads again, and a page change's
// re-send (StateMemory, in front of the client) shows that latest text too.
TEST_F(ClientTest, TheLatestTextOfAStateOutlastsAFullQueue) {
  start();
  ASSERT_TRUE(paired());
  // The host stops reading at the line of brenlow.state.stop, until resumed.
  std::promise<void> resume;
  // A shared future can be copied, as a std::function's capture must be, and the copy in the
  // host's observer keeps the shared state alive even after the promise is gone.
  std::shared_future<void> resumed = resume.get_future().share();
  // Lets the host read again exactly once: a second set_value() would throw, hence `done`. The
  // destructor does it too, so that a failed ASSERT that leaves the test early does not strand the
  // host in its observer.
  struct Resume {
    std::promise<void>& promise;
    bool done = false;
    void operator()() {
      if (!done) promise.set_value();
      done = true;
    }
    ~Resume() { (*this)(); }
  } resume_reading{resume};
  host.set_observer([resumed](const std::string& line) {
    if (line.find("brenlow.state.stop") != std::string::npos) resumed.wait();
  });
  StateMemory memory(*client);
  ASSERT_FALSE(memory.stateUpdate("brenlow.state.stop", "1"));
  // The socket's buffers, then the queue: a connector update, never held,
  // fails once the queue is full.
  const std::string pad(64 * 1024, 'p');
  // Counts the rounds in which both lines were accepted. The queue holds 4 MiB, about 64 of these
  // 64 KiB texts, on top of what the socket's buffers take; 4,000 rounds would offer 250 MiB, so
  // reaching that bound means the limit does not work.
  int filled = 0;
  for (; filled < 4000 && !client->connectorUpdate("brenlow.connector.flaps", 0);
       ++filled) {
    // Must succeed in every round, even when the text no longer fits, because a held state counts
    // as sent. That is why the connector update, and not this one, tells when the queue is full.
    ASSERT_FALSE(memory.stateUpdate("brenlow.state.fill", std::to_string(filled) + pad));
  }
  ASSERT_LT(filled, 4000) << "the queue never filled";
  // All three report success, but each replaces the text held for the same id, so only the last is
  // left to send.
  for (const char* text : {"first", "second", "latest"}) {
    EXPECT_FALSE(memory.stateUpdate("brenlow.state.x", text));
  }
  // The memory in front of the client takes a held text as shown, because the client reported
  // success for it.
  EXPECT_TRUE(memory.shows("brenlow.state.x", "latest"));
  const auto log_lines = logs.stderr_lines();
  // Many updates meet the full queue, yet the warning is expected once, not once per update.
  EXPECT_EQ(std::count_if(log_lines.begin(), log_lines.end(),
                          [](const std::string& l) {
                            return l.ends_with(
                                "Touch Portal is not reading fast enough: the latest "
                                "text of each state is held until it does");
                          }),
            1);

  resume_reading();
  // The texts the host received for one state, in order. Connector updates carry a number as their
  // value, which could not be read as a text here, but they have no "id" member and are passed
  // over before that.
  auto values_of = [this](std::string_view id) {
    std::vector<std::string> values;
    for (const auto& m : host.messages()) {
      if (m.value("id", "") == id) values.push_back(m.value("value", ""));
    }
    return values;
  };
  const std::vector<std::string> latest = {"latest"};
  // Several megabytes have to drain before the held text can arrive as the last line, hence the
  // longer limit of 30 seconds.
  ASSERT_TRUE(host.wait_for(
      [](const auto& lines) {
        return !lines.empty() && lines.back().find("latest") != std::string::npos;
      },
      30s));
  // Held, then sent once: what was said in between is not.
  EXPECT_EQ(values_of("brenlow.state.x"), latest);
  // The loop stopped when the connector update of round `filled` failed, so the last text given to
  // this state was that of round filled - 1. It must arrive whether it was queued or held.
  EXPECT_EQ(values_of("brenlow.state.fill").back(), std::to_string(filled - 1) + pad);
  const auto sent = host.messages().size();
  ASSERT_FALSE(memory.show_again());
  // Three states went through the memory: stop, fill and x. Each is sent once more, so x shows
  // "latest" twice and none of its earlier texts.
  ASSERT_TRUE(
      host.wait_for([sent](const auto& lines) { return lines.size() >= sent + 3; }, 10s));
  EXPECT_EQ(values_of("brenlow.state.x"), (std::vector<std::string>{"latest", "latest"}));
}

TEST_F(ClientTest, ConnectorUpdatesUseTheShortIdOnceAnnounced) {
  start();
  ASSERT_TRUE(paired());
  const std::string flaps = "brenlow.connector.flaps";
  EXPECT_FALSE(client->connectorUpdate(flaps, 33));
  // The parameters are json values rather than strings so that a member of the wrong type, such as
  // the number 5 as a short id, can be sent too.
  auto notification = [](json plugin, json connector, json short_id) {
    return json{{"type", "shortConnectorIdNotification"},
                {"pluginId", plugin},
                {"connectorId", connector},
                {"shortId", short_id}}
               .dump() +
           "\n";
  };
  const std::string long_id = "pc_brenlow_" + flaps;
  // The first notification is another plugin's and is passed over without a warning. The number,
  // the empty text and the 201 bytes, one more than MAX_CONNECTOR_ID_BYTES, are refused with one
  // warning each, which makes the three counted at the end. "other1" is taken.
  host.send(
      notification("someone.else", long_id, "theirs") +
      notification("brenlow", long_id, 5) + notification("brenlow", long_id, "") +
      notification("brenlow", long_id, std::string(201, 's')) +
      notification("brenlow", "pc_brenlow_brenlow.connector.other", "other1") +
      R"({"type":"connectorChange","pluginId":"someone.else","connectorId":"x","value":1})"
      "\n"
      R"({"type":"connectorChange","pluginId":"brenlow","connectorId":"brenlow.connector.flaps","value":35,"data":[]})"
      "\n");
  // The slider's change is the last line of the burst, so once its event is here the notifications
  // before it have been handled, and the next update shows that none of the refused ones was
  // stored.
  ASSERT_TRUE(wait_for_events(3));
  // Until Touch Portal names a short id for it, the long form.
  EXPECT_FALSE(client->connectorUpdate(flaps, 66));
  host.send(notification("brenlow", long_id, "fk1"));
  // The fixture records no event for short ids, so the log line is what tells that the id has been
  // taken before the next update relies on it.
  ASSERT_TRUE(
      logs.wait_for_line("INFO:Plugin BRENLOW:Connector "
                         "pc_brenlow_brenlow.connector.flaps has the short id fk1",
                         5s));
  EXPECT_FALSE(client->connectorUpdate(flaps, 100));
  EXPECT_FALSE(client->connectorUpdate("brenlow.connector.other", 0));
  ASSERT_TRUE(host.wait_for([](auto& lines) { return lines.size() >= 5; }, 5s));
  const auto lines = host.lines();
  EXPECT_EQ(
      std::vector<std::string>(lines.begin() + 1, lines.end()),
      (std::vector<std::string>{
          R"({"type":"connectorUpdate","connectorId":"pc_brenlow_brenlow.connector.flaps","value":33})",
          R"({"type":"connectorUpdate","connectorId":"pc_brenlow_brenlow.connector.flaps","value":66})",
          R"({"type":"connectorUpdate","shortId":"fk1","value":100})",
          R"({"type":"connectorUpdate","shortId":"other1","value":0})",
      }));
  {
    std::scoped_lock lock(mutex);
    ASSERT_EQ(events.size(), 3u);  // only the slider of this plugin
    EXPECT_EQ(events[2].first, TPClient::Event::kConnectorChange);
    EXPECT_EQ(events[2].second.value("value", 0), 35);
  }
  const auto log_lines = logs.stderr_lines();
  EXPECT_EQ(
      std::count(log_lines.begin(), log_lines.end(),
                 "WARNING:Plugin BRENLOW:Ignoring a short connector id from Touch Portal "
                 "without a connector id and a short id of 1 to 200 bytes"),
      3);
}

TEST_F(ClientTest, ShortIdsOfAnyLongIdAreKeptTheLeastRecentlyAnnouncedForgotten) {
  start();
  ASSERT_TRUE(paired());
  const auto notification = [](const std::string& connector,
                               const std::string& short_id) {
    return json{{"type", "shortConnectorIdNotification"},
                {"pluginId", "brenlow"},
                {"connectorId", "pc_brenlow_" + connector},
                {"shortId", short_id}}
               .dump() +
           "\n";
  };
  // Sends one update and returns the line the host received for it. The newest line is the right
  // one only because nothing else sends meanwhile; an update must have arrived before the next
  // call.
  const auto update_line = [&](const std::string& connector) {
    const std::size_t before = host.lines().size();
    EXPECT_FALSE(client->connectorUpdate(connector, 1));
    EXPECT_TRUE(host.wait_for([&](auto& lines) { return lines.size() > before; }, 5s));
    return host.lines().back();
  };
  // Longer than the 200 characters a plugin may name in connectorUpdate, as a
  // slider's long id is when its dataref's name is long.
  const auto slider = [](std::size_t i) {
    return "brenlow.connector.xp_dataref|brenlow.connector.xp_dataref.name=sim/cockpit2/"
           "electrical/instrument_brightness_ratio_manual[" +
           std::to_string(i) +
           "]|brenlow.connector.xp_dataref.min=0|brenlow.connector.xp_dataref.max=1";
  };
  // Guards the test's own premise: a shorter id would not show that long ids beyond the limit for
  // updates are taken.
  ASSERT_GT(("pc_brenlow_" + slider(0)).size(), 200u);
  // 1,024 ids fill the memory by count; at some 210 bytes each they stay far below the byte limit.
  // Announcing slider(0) again moves it to the recent end, so the one id too many, slider(1024),
  // pushes out slider(1). Hence below: 0 has t0, 1 falls back to its long form, 2 still has s2.
  const std::size_t n = TPClient::MAX_SHORT_CONNECTOR_IDS;
  std::string burst;
  for (std::size_t i = 0; i < n; ++i)
    burst += notification(slider(i), "s" + std::to_string(i));
  // Announced again, with another short id: now the most recent.
  burst += notification(slider(0), "t0");
  burst += notification(slider(n), "s" + std::to_string(n));
  host.send(burst);
  ASSERT_TRUE(logs.wait_for_line("INFO:Plugin BRENLOW:Connector pc_brenlow_" + slider(n) +
                                     " has the short id s" + std::to_string(n),
                                 5s));
  EXPECT_EQ(update_line(slider(0)),
            R"({"type":"connectorUpdate","shortId":"t0","value":1})");
  EXPECT_EQ(update_line(slider(1)),
            R"({"type":"connectorUpdate","connectorId":"pc_brenlow_)" + slider(1) +
                R"(","value":1})");
  EXPECT_EQ(update_line(slider(2)),
            R"({"type":"connectorUpdate","shortId":"s2","value":1})");
  EXPECT_EQ(update_line(slider(n)), R"({"type":"connectorUpdate","shortId":"s)" +
                                        std::to_string(n) + R"(","value":1})");

  // Ids near the line limit: the bytes kept are bounded too, the oldest go.
  const auto huge = [](int i) {
    // With "pc_brenlow_" in front the long id has 1,048,013 bytes, which leaves 563 bytes of the
    // line limit for the rest of the notification.
    return "h" + std::to_string(i) + std::string(1'048'000, 'x');
  };
  // Four such pairs take 4 x 1,048,015 = 4,192,060 of the 4,194,304 bytes allowed; the fifth goes
  // beyond that. The small ids and then huge(1) are forgotten, and huge(2) to huge(5) stay.
  for (int i = 1; i <= 5; ++i) host.send(notification(huge(i), "h" + std::to_string(i)));
  ASSERT_TRUE(logs.wait_for_line(
      "INFO:Plugin BRENLOW:Connector pc_brenlow_" + huge(5) + " has the short id h5",
      5s));
  EXPECT_TRUE(
      update_line(huge(1)).starts_with(R"({"type":"connectorUpdate","connectorId":)"));
  EXPECT_EQ(update_line(huge(2)),
            R"({"type":"connectorUpdate","shortId":"h2","value":1})");
  EXPECT_EQ(update_line(huge(5)),
            R"({"type":"connectorUpdate","shortId":"h5","value":1})");
  // Forgetting an id and taking a very long one are both normal, so neither may log a warning. The
  // message is cut because a log line here can be a megabyte long.
  for (const auto& line : logs.stderr_lines()) {
    EXPECT_FALSE(line.starts_with("WARNING")) << line.substr(0, 200);
  }
}

class UnpairedClientTest : public ClientTest {
 protected:
  UnpairedClientTest() : ClientTest(/*answer_pair=*/false) {}
};

TEST_F(UnpairedClientTest, StateUpdateBeforePairingFails) {
  start();
  // Once the pair line has arrived the connection is up, so the error below is about pairing and
  // not about a missing connection.
  ASSERT_TRUE(host.wait_for([](auto& lines) { return !lines.empty(); }, 5s));
  EXPECT_EQ(client->stateUpdate("brenlow.state.flap", "Flap_0"), ClientError::not_paired);
  // Plays the host's late answer by hand; the same update is accepted after it.
  host.send_message(test::FakeHost::info_message());
  ASSERT_TRUE(wait_for_events(2));
  EXPECT_FALSE(client->stateUpdate("brenlow.state.flap", "Flap_0"));
}

TEST(ClientCreation, FailsWhenTheLogFileCannotBeOpened) {
  test::TempDir dir;
  // A directory in the place of the log file cannot be opened for writing, which makes the
  // constructor throw. The second case uses another name that can be opened, so there only the
  // unknown level is at fault.
  std::filesystem::create_directories(dir.path / "plugin.log");
  EXPECT_THROW(
      TPClient("brenlow", "Plugin BRENLOW", "INFO", (dir.path / "plugin.log").string()),
      std::exception);
  EXPECT_THROW(
      TPClient("brenlow", "Plugin BRENLOW", "LOUD", (dir.path / "other.log").string()),
      std::exception);
}

TEST(ClientConnect, ReportsAHostThatIsNotThere) {
  test::TempDir dir;
  test::LogCapture logs;
  std::uint16_t port;
  {
    // Destroyed at the end of the block, so nothing should be listening on its port when connect()
    // tries it.
    test::FakeHost gone;  // takes a free port and gives it back
    port = gone.port();
  }
  TPClient client("brenlow", "Plugin BRENLOW", "INFO", (dir.path / "plugin.log").string(),
                  {asio::ip::make_address_v4("127.0.0.1"), port});
  // Runs on the test's own thread, as the call returns at once with an error when there is no
  // connection to serve; true means an error here.
  EXPECT_TRUE(client.connect());
  auto lines = logs.stderr_lines();
  ASSERT_EQ(lines.size(), 1u);
  // Only the start is compared, because the text after the port is the system's own and differs
  // between platforms.
  EXPECT_TRUE(
      lines[0].starts_with("ERROR:Plugin BRENLOW:Could not connect to Touch Portal at "
                           "127.0.0.1:" +
                           std::to_string(port) + ": "))
      << lines[0];
  EXPECT_EQ(client.stateUpdate("brenlow.state.flap", "Flap_0"),
            ClientError::disconnected);
}

// Hostile lines, fed straight to the line dispatch.

class HostileLineTest : public ::testing::Test {
 protected:
  // connect() is not called, so handle_line() may be fed from the test's thread. The handler then
  // runs inside that call, and `actions` needs no lock.
  HostileLineTest()
      : client("brenlow", "Plugin BRENLOW", "INFO", (dir.path / "plugin.log").string()) {
    client.on(TPClient::Event::kAction, [this](const json& payload) {
      // What the program's handler does with a payload: copy and print it.
      const json copy = payload;
      actions.push_back(copy.dump());
    });
    client.map_hold("brenlow.magnetos_start_press", "brenlow.magnetos_start_press",
                    "brenlow.magnetos_start_release");
  }

  // The directory and the log capture come before the client because its constructor opens the log
  // file in the one and its log writes to the standard error watched by the other.
  test::TempDir dir;
  test::LogCapture logs;
  TPClient client;
  std::vector<std::string> actions;
};

// Copying or printing a value recurses once per level of nesting: a line
// nested hundreds of thousands deep, well inside the 1 MiB line cap, would
// exhaust the stack. Such lines are dropped before they are parsed.
TEST_F(HostileLineTest, DeeplyNestedLinesAreDroppedAndTheNextIsServed) {
  // Twice 400,000 brackets make 800,000 bytes, less than the 1,048,576 of the line limit, so it is
  // the depth and not the length that gets these lines dropped.
  constexpr std::size_t kDepth = 400000;
  const std::string deep = std::string(kDepth, '[') + std::string(kDepth, ']');
  for (const char* type : {"action", "down"}) {
    client.handle_line(
        std::string(R"({"type":")") + type +
        R"(","pluginId":"brenlow","actionId":"brenlow.magnetos_start_press","data":)" +
        deep + "}");
  }
  client.handle_line(R"({"type":"action","pluginId":"brenlow","actionId":)" +
                     std::string(kDepth, '{'));
  EXPECT_TRUE(actions.empty());
  // The last line is not JSON at all ("{{" is no key), and says so.
  const std::string too_deep =
      "WARNING:Plugin BRENLOW:Ignoring a message from Touch Portal nested deeper than 64 "
      "levels";
  EXPECT_EQ(
      logs.stderr_lines(),
      (std::vector<std::string>{
          too_deep, too_deep,
          "WARNING:Plugin BRENLOW:Ignoring a message from Touch Portal that is not a "
          "JSON object"}));

  // Nesting as deep as the limit, brackets inside strings, and the next line
  // are served.
  const std::string nested = std::string(62, '[') + std::string(62, ']');
  // Brackets inside a string must not count as nesting: the object, the 62 arrays and the eight
  // brackets of the id would make 71 levels, and the line would be refused.
  client.handle_line(
      R"({"type":"action","pluginId":"brenlow","actionId":"[[[[{{{{","data":)" + nested +
      "}");
  client.handle_line(
      R"({"type":"down","pluginId":"brenlow","actionId":"brenlow.magnetos_start_press"})");
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(json::parse(actions[0])["actionId"], "[[[[{{{{");
  EXPECT_EQ(json::parse(actions[1])["actionId"], "brenlow.magnetos_start_press");
}

// Most lines are read by the scanner, and the rest, with every line to refuse,
// by the library's parser: either way the handler gets the message exactly as
// the library parses it (numbers typed alike), and a refused line one warning.
TEST_F(HostileLineTest, ScannedAndParsedLinesGiveTheLibrarysMessage) {
  const std::string not_object =
      "WARNING:Plugin BRENLOW:Ignoring a message from Touch Portal that is not a JSON "
      "object";
  // The object itself is the first level and levels - 1 arrays follow: nested(64) is the object
  // and 63 arrays and is served, nested(65) is the first to be refused.
  const auto nested = [](std::size_t levels) {  // the line's own object included
    return R"({"type":"action","actionId":"deep","data":)" +
           std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
  };
  const struct {
    // A std::string and not a C string, because one line contains a NUL byte: 34 bytes of JSON,
    // the NUL and "junk" are the 39 bytes given as its length.
    std::string line;
    bool scanned;
    std::string warning;  // none: the action is raised
  } cases[] = {
      {R"({"type":"action","pluginId":"brenlow","actionId":"brenlow.beacon_lights_on","data":[]})",
       true, ""},
      {R"({"type":"action","pluginId":"brenlow","actionId":"brenlow.xp.command","data":)"
       R"([{"id":"brenlow.xp.command.name","value":"sim/\u00e9\ud83d\ude00 \"q\"\n"}]})",
       true, ""},
      {R"({"type":"action","actionId":"n","data":[0,-0,1.5,1e2,18446744073709551615,)"
       R"(18446744073709551616,-9223372036854775809],"more":{"a":null,"b":[true,{}]}})",
       true, ""},
      {R"({"typ\u0065":"action","actionId":"first","actionId":"last","data":{ }})", true,
       ""},
      {"\xEF\xBB\xBF {\"type\" : \"action\" ,\t\"actionId\" : \"caf\xC3\xA9\" } \r", true,
       ""},
      {nested(TPClient::MAX_JSON_DEPTH), true, ""},
      {nested(TPClient::MAX_JSON_DEPTH + 1), false,
       "WARNING:Plugin BRENLOW:Ignoring a message from Touch Portal nested deeper "
       "than 64 levels"},
      // The library stops reading at a NUL byte; the scanner does not.
      {std::string(R"({"type":"action","actionId":"nul"})"
                   "\0junk",
                   39),
       false, ""},
      {R"([{"type":"action","actionId":"array"}])", false, not_object},
      {R"({"type":"action","actionId":"comma",})", false, not_object},
      {"{\"type\":\"action\",\"actionId\":\"tab\there\"}", false, not_object},
      {"{\"type\":\"action\",\"actionId\":\"\xFF\"}", false, not_object},
      {R"({"type":"action","actionId":"big","data":1e400})", false, not_object},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.line));
    std::string_view text = c.line;
    // The scanner and the library are given the line without its carriage return, while
    // handle_line() gets it whole and has to cope with it.
    if (text.ends_with('\r')) text.remove_suffix(1);
    JsonScan scan;
    EXPECT_EQ(scan.scan(text) == JsonScan::Kind::kObject, c.scanned);
    actions.clear();
    // The capture keeps the lines of earlier cases, so each case looks only at what was added
    // since.
    const std::size_t logged = logs.stderr_lines().size();
    client.handle_line(c.line);
    const auto lines = logs.stderr_lines();
    if (c.warning.empty()) {
      ASSERT_EQ(actions.size(), 1u);
      // Compared as printed text because json's == takes 100 and 100.0 as equal; the printed form
      // also shows whether a number was read as an integer or as floating point.
      EXPECT_EQ(actions[0], json::parse(text).dump());
      EXPECT_EQ(lines.size(), logged);
    } else {
      EXPECT_TRUE(actions.empty());
      ASSERT_EQ(lines.size(), logged + 1);
      EXPECT_EQ(lines.back(), c.warning);
    }
  }
}

// The events of held actions, page changes and short connector ids, fed
// straight to the line dispatch.
TEST(ClientEvents, HoldsBroadcastsAndShortIdsRaiseTheirEventsAsReceived) {
  using Event = TPClient::Event;
  test::TempDir dir;
  test::LogCapture logs;
  TPClient client("brenlow", "Plugin BRENLOW", "INFO",
                  (dir.path / "plugin.log").string());
  std::vector<std::pair<Event, json>> events;
  for (auto event :
       {Event::kAction, Event::kHold, Event::kBroadcast, Event::kShortConnectorId}) {
    client.on(event, [&events, event](const json& payload) {
      events.emplace_back(event, payload);
    });
  }
  client.map_hold("brenlow.magnetos_start_press", "brenlow.magnetos_start_press",
                  "brenlow.magnetos_start_release");

  // Ends without the object's closing brace, which each line that uses it adds.
  const std::string xp_data =
      R"("data":[{"id":"brenlow.xp.command.name","value":"sim/a"}])";
  struct Case {
    std::string line;
    // No event means that the line must be ignored: another plugin's message, an actionId that is
    // missing or not a text, or an empty short id.
    std::optional<Event> raised;  // with the line's message as it came, but for kAction
  } cases[] = {
      {R"({"type":"down","pluginId":"brenlow","actionId":"brenlow.xp.command",)" +
           xp_data + "}",
       Event::kHold},
      {R"({"type":"up","pluginId":"brenlow","actionId":"brenlow.xp.command",)" + xp_data +
           "}",
       Event::kHold},
      // The mapped START button's down is an action, not a hold.
      {R"({"type":"down","pluginId":"brenlow","actionId":"brenlow.magnetos_start_press"})",
       Event::kAction},
      {R"({"type":"down","pluginId":"other","actionId":"brenlow.xp.command"})",
       std::nullopt},
      {R"({"type":"up","pluginId":"brenlow","actionId":7})", std::nullopt},
      {R"({"type":"up","pluginId":"brenlow"})", std::nullopt},
      {R"({"type":"broadcast","event":"pageChange","pageName":"Main page"})",
       Event::kBroadcast},
      {R"({"type":"shortConnectorIdNotification","pluginId":"brenlow","shortId":"s1",)"
       R"("connectorId":"pc_brenlow_brenlow.connector.xp_dataref|brenlow.connector.xp_dataref.name=sim/a"})",
       Event::kShortConnectorId},
      {R"({"type":"shortConnectorIdNotification","pluginId":"brenlow","shortId":"",)"
       R"("connectorId":"pc_brenlow_x"})",
       std::nullopt},
      {R"({"type":"shortConnectorIdNotification","pluginId":"other","shortId":"s2",)"
       R"("connectorId":"pc_other_x"})",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto before = events.size();
    client.handle_line(c.line);
    if (!c.raised) {
      EXPECT_EQ(events.size(), before);
      continue;
    }
    ASSERT_EQ(events.size(), before + 1);
    EXPECT_EQ(events.back().first, *c.raised);
    if (*c.raised == Event::kAction) {
      // Only the id is checked for a mapped hold, since the action takes its id from map_hold().
      // The other events must hand on the message unchanged, which the comparison below checks in
      // full.
      EXPECT_EQ(events.back().second.value("actionId", ""),
                "brenlow.magnetos_start_press");
    } else {
      EXPECT_EQ(events.back().second, json::parse(c.line));
    }
  }
}

}  // namespace
}  // namespace brenlow::host
