// brenlow's watch lists: whole or in numbered parts, answered by
// xp_watching, bounded, and reported a frame's share at a time.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "protocol/protocol.h"
#include "xplane/core/counting_new.h"
#include "xplane/core/fake_sim.h"
#include "xplane/core/peer.h"
#include "xplane/core/test_datagrams.h"

namespace brenlow::xplane {
namespace {

/// "acme/w0" ... : `count` double datarefs, each reading its index.
FakeSim watched_aircraft(int count) {
  FakeSim sim = FakeSim::stock();
  for (int i = 0; i < count; ++i)
    sim.add_typed_dataref("acme/w" + std::to_string(i), Sim::kTypeDouble, 1, i);
  return sim;
}

std::string watched_name(int i) { return "acme/w" + std::to_string(i); }

std::string test_dataref(std::string_view name, std::string_view value) {
  return R"({"type": "xp_dataref", "name": ")" + std::string(name) + R"(", "value": )" +
         std::string(value) + "}";
}

/// List `list` of `names` in parts of `per_part` names each.
std::vector<std::string> list_in_parts(std::uint64_t list,
                                       const std::vector<std::string>& names,
                                       std::size_t per_part) {
  const std::size_t parts =
      std::max<std::size_t>(1, (names.size() + per_part - 1) / per_part);
  std::vector<std::string> out;
  for (std::size_t k = 0; k < parts; ++k) {
    std::string d = R"({"xp_watch": [)";
    for (std::size_t i = k * per_part; i < std::min(names.size(), (k + 1) * per_part);
         ++i)
      d += (i > k * per_part ? ", \"" : "\"") + names[i] + "\"";
    d += R"(], "list": )" + std::to_string(list) + R"(, "part": )" +
         std::to_string(k + 1) + R"(, "parts": )" + std::to_string(parts) + "}";
    out.push_back(d);
  }
  return out;
}

std::vector<std::string> first_names(int count, int from = 0) {
  std::vector<std::string> names;
  for (int i = from; i < from + count; ++i) names.push_back(watched_name(i));
  return names;
}

/// A resolved peer and what it sent, by kind.
struct WatchFixture {
  explicit WatchFixture(int count = 300)
      : sim(watched_aircraft(count)),
        peer(sim, [this](std::string_view d) { sent.emplace_back(d); }) {
    peer.handle_datagram(R"({"running_status": "running"})");  // its first line
    peer.resolve();
    peer.tick();
    sim.logs.clear();
    sent.clear();
  }
  void send(const std::vector<std::string>& datagrams) {
    for (const auto& d : datagrams) peer.handle_datagram(d);
  }
  /// One frame, `seconds` after the last; what it sent of `kind`.
  std::vector<std::string> frame(std::string_view kind = "xp_dataref",
                                 double seconds = 0) {
    sim.clock += seconds;
    peer.tick();
    return take(kind);
  }
  /// What was sent of `kind` since the last look (the rest stays).
  std::vector<std::string> take(std::string_view kind) {
    std::vector<std::string> out;
    std::vector<std::string> rest;
    const std::string type = R"({"type": ")" + std::string(kind) + "\"";
    for (auto& d : sent) (d.starts_with(type) ? out : rest).push_back(std::move(d));
    sent = std::move(rest);
    return out;
  }
  /// The names the next full report holds, over as many frames as it takes.
  std::vector<std::string> reported() {
    std::vector<std::string> names;
    for (int i = 0; i < 20; ++i) {
      for (const auto& d : frame()) {
        const auto at = d.find(R"("name": ")") + 9;
        names.push_back(d.substr(at, d.find('"', at) - at));
      }
    }
    return names;
  }

  FakeSim sim;
  std::vector<std::string> sent;
  Peer peer;
};

// Which lists are taken, and what brenlow hears: a list is taken once every
// part is held, in whatever order they came; a newer list's part discards an
// older incomplete one; a list from the past changes nothing; one taken
// again is answered again.
TEST(PeerWatch, ListsInParts) {
  WatchFixture f;
  auto parts = list_in_parts(1, first_names(10), 4);  // parts of 4, 4 and 2
  ASSERT_EQ(parts.size(), 3u);
  f.peer.handle_datagram(parts[2]);
  f.peer.handle_datagram(parts[0]);
  f.peer.handle_datagram(parts[0]);  // a part twice is held once
  EXPECT_EQ(f.take("xp_watching"), std::vector<std::string>{});
  EXPECT_EQ(f.reported(), std::vector<std::string>{}) << "reported before it was whole";
  f.peer.handle_datagram(parts[1]);
  EXPECT_EQ(f.take("xp_watching"), std::vector<std::string>{test::xp_watching(1, 10)});
  EXPECT_EQ(f.reported(), first_names(10));

  // Sent again (the answer was late): answered again, nothing reported anew.
  f.send(parts);
  EXPECT_EQ(f.take("xp_watching"), std::vector<std::string>{test::xp_watching(1, 10)});
  EXPECT_EQ(f.reported(), std::vector<std::string>{});

  // List 3 overtakes list 2, whose last part comes too late.
  const auto two = list_in_parts(2, first_names(4, 20), 2);
  const auto three = list_in_parts(3, first_names(3, 30), 2);
  f.peer.handle_datagram(two[0]);
  f.peer.handle_datagram(three[0]);
  f.peer.handle_datagram(two[1]);
  f.peer.handle_datagram(three[1]);
  EXPECT_EQ(f.take("xp_watching"), std::vector<std::string>{test::xp_watching(3, 3)});
  EXPECT_EQ(f.reported(), first_names(3, 30));
  f.send(two);
  f.send(list_in_parts(1, first_names(2, 40), 1));
  EXPECT_EQ(f.take("xp_watching"), std::vector<std::string>{});
  EXPECT_EQ(f.reported(), std::vector<std::string>{});
  const std::string stale =
      "xp_watch: a part of list 2, older than the list in force or "
      "coming (ignored)";
  EXPECT_EQ(f.sim.logs, std::vector<std::string>{stale});
  EXPECT_EQ(f.take("xp_problem"), std::vector<std::string>{test::xp_problem(stale)});

  // A whole list without a number, and brenlow's start, number afresh.
  f.peer.handle_datagram(R"({"xp_watch": ["acme/w50"]})");
  EXPECT_EQ(f.take("xp_watching"), std::vector<std::string>{})
      << "a whole list: no answer";
  EXPECT_EQ(f.reported(), std::vector<std::string>{"acme/w50"});
  f.send(list_in_parts(1, first_names(1, 51), 1));
  EXPECT_EQ(f.take("xp_watching"), std::vector<std::string>{test::xp_watching(1, 1)});
  f.send(list_in_parts(9, first_names(1, 52), 1));
  f.peer.handle_datagram(R"({"running_status": "running"})");
  f.send(list_in_parts(1, first_names(1, 53), 1));
  EXPECT_EQ(f.take("xp_watching"),
            (std::vector<std::string>{test::xp_watching(9, 1), test::xp_watching(1, 1)}));
  EXPECT_EQ(f.reported(), std::vector<std::string>{"acme/w53"});

  // brenlow restarted half-way through a list: its new lists are taken.
  const auto twenty = list_in_parts(20, first_names(4, 60), 2);
  f.peer.handle_datagram(twenty[0]);
  f.peer.handle_datagram(R"({"running_status": "running"})");
  f.send(list_in_parts(1, first_names(1, 70), 1));
  EXPECT_EQ(f.take("xp_watching"), std::vector<std::string>{test::xp_watching(1, 1)});
}

// Bad parts and bad lists: one log line (and xp_problem) per cause, and the
// list in force stays.
TEST(PeerWatch, BadPartsChangeNothing) {
  const std::string bad_part =
      R"(xp_watch: "list", "part" and "parts" must be whole numbers with 1 <= part <= )"
      R"(parts <= 256 (ignored))";
  struct Case {
    std::vector<std::string> datagrams;
    std::string logged;
  };
  const std::string names = R"("xp_watch": ["acme/w9"])";
  const std::vector<Case> cases = {
      {{"{" + names + R"(, "list": 0, "part": 1, "parts": 1})"}, bad_part},
      {{"{" + names + R"(, "list": 7, "part": 0, "parts": 1})"}, bad_part},
      {{"{" + names + R"(, "list": 7, "part": 3, "parts": 2})"}, bad_part},
      {{"{" + names + R"(, "list": 7, "part": 1, "parts": 257})"}, bad_part},
      {{"{" + names + R"(, "list": 7, "part": 1})"}, bad_part},
      {{"{" + names + R"(, "list": 1.5, "part": 1, "parts": 1})"}, bad_part},
      {{"{" + names + R"(, "list": "7", "part": 1, "parts": 1})"}, bad_part},
      {{"{" + names + R"(, "list": -7, "part": 1, "parts": 1})"}, bad_part},
      {{"{" + names + R"(, "list": 9007199254740993, "part": 1, "parts": 1})"}, bad_part},
      {{"{" + names + R"(, "part": 1, "parts": 1})"}, bad_part},
      {{"{" + names + R"(, "list": 7, "part": 1, "parts": 2})",
        "{" + names + R"(, "list": 7, "part": 2, "parts": 3})"},
       R"(xp_watch: the parts of list 7 do not agree on "parts" (ignored))"},
      {{R"({"xp_watch": "acme/w9", "list": 7, "part": 1, "parts": 1})"},
       "xp_watch: must be a list of dataref names (ignored)"},
  };
  for (const auto& c : cases) {
    WatchFixture f;
    f.send(list_in_parts(5, first_names(2), 1));
    f.reported();
    f.sent.clear();
    for (int twice = 0; twice < 2; ++twice) f.send(c.datagrams);
    EXPECT_EQ(f.sim.logs, std::vector<std::string>{c.logged}) << c.datagrams[0];
    EXPECT_EQ(f.take("xp_problem"), std::vector<std::string>{test::xp_problem(c.logged)});
    EXPECT_EQ(f.take("xp_watching"), std::vector<std::string>{}) << c.datagrams[0];
    f.peer.handle_datagram(R"({"running_status": "running"})");
    EXPECT_EQ(f.reported(), first_names(2)) << c.datagrams[0];
  }
}

// Bounds across the parts: at most 256 names, each once, bad names left
// out; each cause logged once.
TEST(PeerWatch, NamesAreBoundedAcrossParts) {
  WatchFixture f;
  std::vector<std::string> names = first_names(200);
  names.push_back("acme/w3");  // twice, in another part
  names.push_back("bad name");
  for (const auto& name : first_names(100, 200)) names.push_back(name);
  f.send(list_in_parts(1, names, 30));
  EXPECT_EQ(f.take("xp_watching"), std::vector<std::string>{test::xp_watching(1, 256)});
  EXPECT_EQ(f.reported(), first_names(256));
  const std::vector<std::string> logs = {
      R"(xp_watch: not a dataref name: "bad name" (ignored))",
      R"(xp_watch: "acme/w3" is on the list twice (watched once))",
      "xp_watch: more than 256 names; the first 256 are watched"};
  EXPECT_EQ(f.sim.logs, logs);
  // A name twice within one part, and a whole list over the bound.
  WatchFixture g;
  std::string whole = R"({"xp_watch": ["acme/w1", "acme/w1")";
  for (int i = 0; i < 300; ++i) whole += R"(, "w)" + std::to_string(i) + "\"";
  g.peer.handle_datagram(whole.substr(0, 1000) + "\"]}");
  EXPECT_EQ(g.sim.logs.at(0),
            R"(xp_watch: "acme/w1" is on the list twice (watched once))");
}

// A new list, running and a resolve report every watched value, 32 a frame,
// each frame going on where the last stopped; a value that changes meanwhile
// is reported with its latest value; at the read period (64 reads a frame)
// only changes are sent, again at most 32 a frame and none lost.
TEST(PeerWatch, BurstsOfAFramesShare) {
  WatchFixture f;
  f.send(list_in_parts(1, first_names(256), 40));
  auto burst = [&f](const char* what, std::size_t frames) {
    std::vector<std::size_t> per_frame;
    std::map<std::string, std::string> last;
    for (int i = 0; i < 10; ++i) {
      const auto sent = f.frame();
      per_frame.push_back(sent.size());
      for (const auto& d : sent) {
        const auto at = d.find(R"("name": ")") + 9;
        const auto end = d.find('"', at);
        last[d.substr(at, end - at)] = d.substr(d.find(R"("value": )") + 9);
      }
    }
    std::vector<std::size_t> want(10, 0);
    std::fill_n(want.begin(), frames, protocol::WATCH_REPORTS_PER_FRAME);
    EXPECT_EQ(per_frame, want) << what;
    EXPECT_EQ(last.size(), 32 * frames) << what;
    return last;
  };
  burst("a new list", 8);
  f.peer.handle_datagram(R"({"running_status": "running"})");
  const auto first = f.frame();  // where the last burst stopped
  ASSERT_EQ(first.size(), 32u);
  auto name_of = [](const std::string& d) {
    const auto at = d.find(R"("name": ")") + 9;
    return d.substr(at, d.find('"', at) - at);
  };
  const std::string done = name_of(first[0]);
  std::string waiting;
  for (int i = 0; i < 256 && waiting.empty(); ++i) {
    if (std::none_of(first.begin(), first.end(),
                     [&](const std::string& d) { return name_of(d) == watched_name(i); }))
      waiting = watched_name(i);
  }
  f.sim.value(waiting) = 7.5;  // before its turn
  f.sim.value(done) = 8.5;     // after it
  auto last = burst("running", 7);
  EXPECT_EQ(last[waiting], "7.5}");
  EXPECT_EQ(last.count(done), 0u);
  // The next read, 64 names a frame.
  std::vector<std::string> next_read;
  for (int i = 0; i < 4; ++i) {
    for (auto& d : f.frame("xp_dataref", i == 0 ? 0.1 : 0.0)) next_read.push_back(d);
  }
  EXPECT_EQ(next_read, std::vector<std::string>{test_dataref(done, "8.5")})
      << "a change after its turn, at the next read";
  f.peer.resolve();
  last = burst("a resolve", 8);
  EXPECT_EQ(last[waiting], "7.5}");
  EXPECT_EQ(last[done], "8.5}");

  // Every value changes at every read: 32 a frame, round the list, none lost.
  std::map<std::string, double> now;
  for (int i = 0; i < 256; ++i) now[watched_name(i)] = i;
  std::size_t most = 0;
  for (int read = 1; read <= 5; ++read) {
    for (int i = 0; i < 256; ++i)
      f.sim.value(watched_name(i)) = now[watched_name(i)] = read * 1000 + i;
    for (int frame = 0; frame < 10; ++frame) {
      const auto sent = f.frame("xp_dataref", frame == 0 ? 0.1 : 0.0);
      most = std::max(most, sent.size());
    }
  }
  EXPECT_EQ(most, protocol::WATCH_REPORTS_PER_FRAME);
  // Quiet again: everything due went out with its last value.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(f.frame("xp_dataref", 0.1).size(), 0u);
}

// A reading frame with 256 watched names and nothing changed allocates
// nothing; nor do the frames of a burst.
TEST(PeerWatch, QuietFramesOf256AllocateNothing) {
  FakeSim sim = watched_aircraft(256);
  std::size_t reports = 0;
  Peer peer(sim, [&reports](std::string_view d) {
    if (d.starts_with(R"({"type": "xp_dataref")")) ++reports;
  });
  peer.resolve();
  for (const auto& d : list_in_parts(1, first_names(256), 40)) peer.handle_datagram(d);
  peer.tick();
  sim.record_calls = false;
  peer.handle_datagram(R"({"running_status": "running"})");
  reports = 0;
  long allocated = 0;
  for (int i = 0; i < 100; ++i) {
    const long before = test::allocations;
    sim.clock += 0.05;
    peer.tick();
    allocated += test::allocations - before;
  }
  EXPECT_EQ(reports, 256u);
  EXPECT_EQ(allocated, 0);
}

}  // namespace
}  // namespace brenlow::xplane
