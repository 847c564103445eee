// Learning through the peer over a fake simulator: the commands' handlers
// (over frames, balanced, the peer's own runs not reported, the bound), the
// datarefs' rules (baseline and noise, a change reported once, more than 3
// in 10 s, the read budget, no allocation once the baseline is built) and
// what stops it.

#include "xplane/core/learner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "testing/temp_dir.h"
#include "xplane/core/counting_new.h"
#include "xplane/core/fake_sim.h"
#include "xplane/core/peer.h"

namespace brenlow::xplane {
namespace {

constexpr double LEARN_FRAME = 1.0 / 60;
constexpr const char* LEARN_ON = R"({"xp_learn": true})";
constexpr const char* LEARN_OFF = R"({"xp_learn": false})";
// On while the baseline is taken, ready once it is (at once without datarefs).
constexpr const char* SAID_ON = R"({"type": "xp_learning", "on": true, "ready": false})";
constexpr const char* SAID_READY =
    R"({"type": "xp_learning", "on": true, "ready": true})";
constexpr const char* SAID_OFF =
    R"({"type": "xp_learning", "on": false, "ready": false})";

std::string learned_command(const std::string& name) {
  return R"({"type": "xp_learned", "kind": "command", "name": ")" + name + R"("})";
}

std::string learned_dataref(const std::string& name, const std::string& value) {
  return R"({"type": "xp_learned", "kind": "dataref", "name": ")" + name +
         R"(", "value": )" + value + "}";
}

/// The catalogue as the catalogue's builder would hand it over: sorted.
struct Catalogue {
  std::vector<std::string> commands;
  std::vector<CatalogueDataref> datarefs;

  void add_dataref(const std::string& name, bool writable = true) {
    CatalogueDataref d;
    d.name = name;
    const auto open = name.find('[');
    d.path_bytes =
        static_cast<std::uint32_t>(open == std::string::npos ? name.size() : open);
    d.index = open == std::string::npos ? -1 : std::stoi(name.substr(open + 1));
    d.writable = writable;
    datarefs.push_back(std::move(d));
  }
  CatalogueView view() {
    std::sort(commands.begin(), commands.end());
    std::sort(datarefs.begin(), datarefs.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    listed.clear();
    for (const std::string& name : commands) listed.push_back({name, {}});
    return {listed, datarefs, {}};
  }
  std::vector<CatalogueCommand> listed;  // the commands, as the view has them
};

/// A resolved peer over stock X-Plane and the catalogue, and what it sent.
struct LearnFixture {
  explicit LearnFixture(FakeSim fake = FakeSim::stock())
      : sim(std::move(fake)), peer(sim, [this](std::string_view d) {
          if (record) sent.emplace_back(d);
        }) {
    sim.record_calls = false;
    peer.resolve();
    peer.tick();
  }
  void catalogue_ready() {
    view = catalogue.view();
    peer.set_catalogue(&view);
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      sim.clock += LEARN_FRAME;
      peer.tick();
    }
  }
  void seconds(double s) { frames(static_cast<int>(std::lround(s / LEARN_FRAME))); }
  /// The learning datagrams sent, in order; then forgets them.
  std::vector<std::string> learned() {
    std::vector<std::string> out;
    for (const auto& d : sent) {
      if (d.find(R"("type": "xp_learn)") != std::string::npos) out.push_back(d);
    }
    sent.clear();
    return out;
  }
  int logged(std::string_view text) const {
    return static_cast<int>(std::count_if(sim.logs.begin(), sim.logs.end(), [&](auto& l) {
      return l.find(text) != std::string::npos;
    }));
  }

  // Before the peer: its destructor still says xp_learning.
  bool record = true;
  std::vector<std::string> sent;
  FakeSim sim;
  Peer peer;
  Catalogue catalogue;
  CatalogueView view;
  CatalogueView other;
};

// Registered over frames, a Begin reported once per flip, the peer's own runs
// of the same commands not reported, unregistered with the same arguments
// over frames once off; nothing reported after.
TEST(Learner, CommandsWatchedOverFramesAndBalanced) {
  LearnFixture f;
  for (int i = 0; i < 600; ++i) {
    const std::string name = "test/switch_" + std::to_string(i);
    f.sim.add_command(name);
    f.catalogue.commands.push_back(name);
  }
  f.catalogue.commands.push_back("sim/lights/beacon_lights_on");
  f.catalogue.commands.push_back("test/not_in_this_aircraft");
  f.catalogue.commands.push_back("test/nor_this");
  f.catalogue_ready();
  f.peer.handle_datagram(LEARN_ON);
  std::vector<std::size_t> per_frame;
  for (int i = 0; i < 5; ++i) {
    const long before = f.sim.watch_calls;
    f.frames(1);
    per_frame.push_back(static_cast<std::size_t>(f.sim.watch_calls - before));
  }
  EXPECT_EQ(per_frame, (std::vector<std::size_t>{248, 250, 103, 0, 0}));
  EXPECT_EQ(f.sim.watching(), 601u);
  EXPECT_EQ(f.logged("learning: 601 commands watched (2 of the list not found)"), 1);

  f.sim.flip("test/switch_7");
  f.sim.flip("sim/lights/beacon_lights_on");
  f.peer.handle_datagram(R"({"command": "beacon_lights_on"})");
  f.peer.handle_datagram(R"({"xp_command": "test/switch_7"})");
  f.peer.handle_datagram(R"({"xp_command": "test/switch_8", "hold": true})");
  f.frames(30);  // the hold times out: its End is the peer's too
  f.sim.flip("test/switch_7");
  EXPECT_EQ(f.learned(), (std::vector<std::string>{
                             SAID_ON, SAID_READY, learned_command("test/switch_7"),
                             learned_command("sim/lights/beacon_lights_on"),
                             learned_command("test/switch_7")}));

  f.peer.handle_datagram(LEARN_OFF);
  EXPECT_EQ(f.learned(), std::vector<std::string>{SAID_OFF});
  f.sim.flip("test/switch_7");
  per_frame.clear();
  for (int i = 0; i < 4; ++i) {
    const long before = f.sim.watch_calls;
    f.frames(1);
    per_frame.push_back(static_cast<std::size_t>(f.sim.watch_calls - before));
  }
  EXPECT_EQ(per_frame, (std::vector<std::size_t>{250, 250, 101, 0}));
  EXPECT_EQ(f.sim.watching(), 0u);
  EXPECT_FALSE(f.sim.unwatched_unknown());
  EXPECT_EQ(f.learned(), std::vector<std::string>{});
}

// The bound: the first 5,000 of the list, one log line however often it is
// met.
TEST(Learner, AtMost5000Commands) {
  LearnFixture f;
  for (int i = 0; i < 5003; ++i) {
    const std::string name = "test/c" + std::to_string(10000 + i);
    f.sim.add_command(name);
    f.catalogue.commands.push_back(name);
  }
  f.catalogue_ready();
  for (int round = 0; round < 2; ++round) {
    f.peer.learn(true);
    f.frames(25);
    EXPECT_EQ(f.sim.watching(), 5000u);
    f.peer.learn(false);
    f.frames(25);
    EXPECT_EQ(f.sim.watching(), 0u);
  }
  EXPECT_EQ(f.logged("learning: more than 5000 commands; the first 5000 of the list are "
                     "watched"),
            1);
  EXPECT_FALSE(f.sim.unwatched_unknown());
}

// Each dataref's values over time, and what learning reports of it.
TEST(Learner, DatarefRules) {
  struct Case {
    const char* what;
    std::string name;  // in the catalogue (an element: "path[i]")
    int types;
    bool writable;
    std::vector<std::pair<double, double>> writes;  // (seconds after on, value)
    std::vector<std::string> reports;               // the values reported
  };
  constexpr double NAN_VALUE = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases = {
      {"steady, then flipped", "test/flip", Sim::kTypeInt, true, {{5, 1}}, {"1"}},
      {"flipped back and forth, slowly",
       "test/slow",
       Sim::kTypeFloat,
       true,
       {{4, 0.3}, {8, 0}, {12, 0.3}, {16, 0}, {20, 0.3}},
       {"0.3", "0", "0.3", "0", "0.3"}},
      {"changes while the baseline is taken",
       "test/clock",
       Sim::kTypeFloat,
       true,
       {{1, 1}, {6, 2}},
       {}},
      {"a fourth change within 10 s",
       "test/busy",
       Sim::kTypeDouble,
       true,
       {{4, 1}, {5, 2}, {6, 3}, {7, 4}, {30, 5}},
       {"1", "2", "3"}},
      {"an element", "test/array[3]", Sim::kTypeFloatArray, true, {{5, 2.5}}, {"2.5"}},
      {"read-only", "test/gauge", Sim::kTypeFloat, false, {{5, 1}}, {}},
      {"not a number", "test/nan", Sim::kTypeDouble, true, {{5, NAN_VALUE}, {8, 1}}, {}},
      {"the same value written", "test/same", Sim::kTypeInt, true, {{5, 0}}, {}},
  };
  FakeSim sim = FakeSim::stock();
  for (const Case& c : cases) {
    const std::string path = c.name.substr(0, c.name.find('['));
    sim.add_typed_dataref(path, c.types, c.name.find('[') == std::string::npos ? 1 : 8);
  }
  LearnFixture f(std::move(sim));
  for (const Case& c : cases) f.catalogue.add_dataref(c.name, c.writable);
  f.catalogue.add_dataref("test/array[0]");  // another element, unchanged
  f.catalogue.add_dataref("test/absent");
  f.catalogue_ready();
  f.peer.handle_datagram(LEARN_ON);
  std::vector<std::tuple<double, std::string, double>> writes;
  for (const Case& c : cases) {
    for (const auto& [at, value] : c.writes) writes.emplace_back(at, c.name, value);
  }
  std::sort(writes.begin(), writes.end());
  double now = 0;
  for (const auto& [at, name, value] : writes) {
    f.seconds(at - now);
    now = at;
    f.sim.value(name) = value;
  }
  f.seconds(35 - now);
  const std::vector<std::string> sent = f.learned();
  EXPECT_EQ(sent.at(0), SAID_ON);
  EXPECT_EQ(sent.at(1), SAID_READY);
  for (const Case& c : cases) {
    std::vector<std::string> want;
    for (const auto& value : c.reports) want.push_back(learned_dataref(c.name, value));
    std::vector<std::string> got;
    for (const auto& d : sent) {
      if (d.find("\"" + c.name + "\"") != std::string::npos) got.push_back(d);
    }
    EXPECT_EQ(got, want) << c.what;
  }
  EXPECT_EQ(f.logged("learning: 8 datarefs read in turn"), 1);
}

// 10,000 datarefs: every frame's reads, the peer's own included, within 500;
// once the baseline is built a frame allocates nothing; all are watched.
TEST(Learner, ReadBudgetAndNoAllocationAfterTheBaseline) {
  FakeSim sim = FakeSim::stock();
  std::vector<std::string> names;
  for (int i = 0; i < 2000; ++i) {
    const std::string path =
        "test/group" + std::to_string(i % 40) + "/array" + std::to_string(i);
    sim.add_typed_dataref(path, Sim::kTypeFloatArray, 4);
    for (int e = 0; e < 4; ++e) names.push_back(path + "[" + std::to_string(e) + "]");
    sim.add_typed_dataref(path + "_scalar", Sim::kTypeInt);
    names.push_back(path + "_scalar");
  }
  LearnFixture f(std::move(sim));
  for (const auto& n : names) f.catalogue.add_dataref(n);
  f.catalogue_ready();
  f.peer.learn(true);
  long most = 0;
  int frames = 0;
  while (f.logged("datarefs read in turn") == 0 && frames < 1000) {
    const long before = f.sim.reads;
    f.frames(1);
    most = std::max(most, f.sim.reads - before);
    ++frames;
  }
  EXPECT_EQ(f.logged("learning: 10000 datarefs read in turn"), 1);
  // A look-up and a read for each of the 4,000 paths, a read for the rest:
  // 14,000 of the budget.
  EXPECT_GE(frames, 28);
  EXPECT_EQ(f.learned(), std::vector<std::string>{SAID_ON})
      << "ready before the baseline";
  f.record = false;
  const long allocated = test::allocations;
  for (int i = 0; i < 600; ++i) {
    const long before = f.sim.reads;
    f.frames(1);
    most = std::max(most, f.sim.reads - before);
  }
  EXPECT_EQ(test::allocations - allocated, 0);
  EXPECT_LE(most, 500);
  EXPECT_GE(most, 480);
  f.record = true;
  f.sim.value(names[4321]) = 7;
  f.frames(25);  // a pass of 10,000 at about 490 a frame
  EXPECT_EQ(f.learned(), std::vector<std::string>{learned_dataref(names[4321], "7")});
}

// What stops learning, what each says, and that every handler goes.
TEST(Learner, StartsAndStops) {
  struct Case {
    const char* what;
    void (*stop)(LearnFixture&);
    std::vector<std::string> said;  // after xp_learning true
    const char* line;
  };
  const std::vector<Case> cases = {
      {"brenlow",
       [](LearnFixture& f) { f.peer.handle_datagram(LEARN_OFF); },
       {SAID_OFF},
       "learning off (asked by brenlow)"},
      {"the menu",
       [](LearnFixture& f) { f.peer.learn(false); },
       {SAID_OFF},
       "learning off (the menu)"},
      {"5 minutes",
       [](LearnFixture& f) { f.seconds(300); },
       {SAID_OFF},
       "learning off (5 minutes on)"},
      {"another aircraft",
       [](LearnFixture& f) { f.peer.aircraft_loaded(); },
       {SAID_OFF},
       "learning off (the aircraft was loaded)"},
      {"Disable",
       [](LearnFixture& f) { f.peer.release(); },
       {SAID_OFF},
       "learning off (disabled)"},
      {"another catalogue",
       [](LearnFixture& f) {
         f.peer.set_catalogue(&f.view);  // the same: nothing changes
         f.other = f.view;
         f.peer.set_catalogue(&f.other);
       },
       {SAID_OFF},
       "learning off (the catalogue was built again)"},
  };
  for (const Case& c : cases) {
    LearnFixture f;
    for (int i = 0; i < 1000; ++i) {
      const std::string name = "test/k" + std::to_string(i);
      f.sim.add_command(name);
      f.catalogue.commands.push_back(name);
    }
    f.catalogue_ready();
    f.peer.handle_datagram(LEARN_ON);
    f.frames(2);  // half-way through the registration
    ASSERT_EQ(f.sim.watching(), 500u) << c.what;
    f.peer.handle_datagram(LEARN_ON);  // again: nothing registered twice
    f.frames(3);
    EXPECT_EQ(f.sim.watching(), 1000u) << c.what;
    EXPECT_EQ(f.sim.watch_calls, 1000) << c.what;
    EXPECT_EQ(f.learned(), (std::vector<std::string>{SAID_ON, SAID_READY, SAID_READY}))
        << c.what;
    c.stop(f);
    EXPECT_FALSE(f.peer.learning()) << c.what;
    EXPECT_EQ(f.learned(), c.said) << c.what;
    EXPECT_EQ(f.logged(c.line), 1) << c.what;
    f.frames(4);
    EXPECT_EQ(f.sim.watching(), 0u) << c.what;
    EXPECT_FALSE(f.sim.unwatched_unknown()) << c.what;
    f.sim.flip("test/k1");
    f.frames(1);
    EXPECT_EQ(f.learned(), std::vector<std::string>{}) << c.what;
  }

  // Disable half-way through the registration: everything unregistered at
  // once; a peer destroyed while learning likewise.
  for (const bool destroyed : {false, true}) {
    FakeSim sim = FakeSim::stock();
    Catalogue catalogue;
    for (int i = 0; i < 1000; ++i) {
      sim.add_command("test/k" + std::to_string(i));
      catalogue.commands.push_back("test/k" + std::to_string(i));
    }
    const CatalogueView view = catalogue.view();
    {
      Peer peer(sim, [](std::string_view) {});
      peer.set_catalogue(&view);
      peer.learn(true);
      peer.tick();
      ASSERT_EQ(sim.watching(), 250u);
      if (!destroyed) {
        peer.release();
        EXPECT_EQ(sim.watching(), 0u);
      }
    }
    EXPECT_EQ(sim.watching(), 0u) << destroyed;
    EXPECT_FALSE(sim.unwatched_unknown()) << destroyed;
  }

  // Off again at once while the handlers are still going: they all go,
  // at the usual pace, before the new ones come.
  LearnFixture f;
  for (int i = 0; i < 600; ++i) {
    f.sim.add_command("test/k" + std::to_string(i));
    f.catalogue.commands.push_back("test/k" + std::to_string(i));
  }
  f.catalogue_ready();
  f.peer.learn(true);
  f.frames(3);
  f.peer.learn(false);
  f.frames(1);
  EXPECT_EQ(f.sim.watching(), 350u);
  f.peer.learn(true);
  f.frames(1);
  EXPECT_EQ(f.sim.watching(), 100u);
  f.frames(1);
  EXPECT_EQ(f.sim.watching(), 0u);
  f.frames(3);
  EXPECT_EQ(f.sim.watching(), 600u);
  f.peer.release();
  EXPECT_EQ(f.sim.watching(), 0u);
  EXPECT_FALSE(f.sim.unwatched_unknown());
}

// A bad xp_learn: one log line however often, and nothing changes; nothing
// is registered while learning is off.
TEST(Learner, BadRequestAndOffMeansNothing) {
  LearnFixture f;
  f.catalogue.commands = {"sim/lights/beacon_lights_on"};
  f.catalogue.add_dataref("sim/cockpit2/switches/avionics_power_on");
  f.catalogue_ready();
  for (const char* bad :
       {R"({"xp_learn": 1})", R"({"xp_learn": "true"})", R"({"xp_learn": null})"}) {
    f.peer.handle_datagram(bad);
    f.frames(2);
  }
  EXPECT_EQ(f.logged("xp_learn: must be true or false (ignored)"), 1);
  EXPECT_FALSE(f.peer.learning());
  f.frames(60);
  f.peer.handle_datagram(LEARN_OFF);
  EXPECT_EQ(f.sim.watch_calls, 0);
  EXPECT_EQ(f.learned(), std::vector<std::string>{SAID_OFF});
}

// Another catalogue while learning (a dataref registered late): learning
// goes on over it, what both hold keeping its handler and baseline, the new
// dataref with a baseline of its own; a command run more than 3 times in
// 10 s is noise for good; what is learned carries its words.
TEST(Learner, GoesOnOverANewCatalogueAndBusyCommandsAreNoise) {
  brenlow::test::TempDir dir;
  std::filesystem::create_directories(dir.path / "Resources/plugins");
  std::ofstream(dir.path / "Resources/plugins/Commands.txt")
      << "acme/a/one   The first switch.\nacme/a/busy\n";
  FakeSim fake = FakeSim::stock();
  fake.folder = dir.path;
  fake.dataref_list = true;
  fake.add_command("acme/a/one");
  fake.add_command("acme/a/busy");
  fake.add_typed_dataref("acme/sw/a", FakeSim::kTypeInt);
  LearnFixture f(std::move(fake));
  f.peer.learn(true);
  f.seconds(4);
  f.sim.value("acme/sw/a") = 1;
  f.frames(2);
  EXPECT_EQ(f.learned(), (std::vector<std::string>{SAID_ON, SAID_READY,
                                                   learned_dataref("acme/sw/a", "1")}));
  const long registered = f.sim.watch_calls;

  f.sim.add_typed_dataref("acme/sw/late", FakeSim::kTypeInt);
  f.peer.datarefs_added();
  f.frames(30);  // built, and learning moved to it
  EXPECT_EQ(f.logged("57 dataref entries"), 1);
  EXPECT_TRUE(f.peer.learning());
  EXPECT_EQ(f.sim.watch_calls, registered);  // nothing registered twice
  f.sim.value("acme/sw/a") = 2;              // its baseline kept: reported at once
  f.sim.value("acme/sw/late") = 1;           // within its own baseline: noise
  f.frames(2);
  f.sim.flip("acme/a/one");
  EXPECT_EQ(
      f.learned(),
      (std::vector<std::string>{
          learned_dataref("acme/sw/a", "2"),
          R"({"type": "xp_learned", "kind": "command", "name": "acme/a/one", "words": "The first switch."})"}));
  f.seconds(4);
  f.sim.value("acme/sw/late") = 2;
  f.frames(2);
  EXPECT_EQ(f.learned(), std::vector<std::string>{});

  for (int i = 0; i < 5; ++i) {
    f.sim.flip("acme/a/busy");
    f.seconds(1);
  }
  f.seconds(11);
  f.sim.flip("acme/a/busy");
  EXPECT_EQ(f.learned(), std::vector<std::string>(3, learned_command("acme/a/busy")));
}

// An array's elements past its end are never read: the catalogue lists
// eight, the aircraft's plugin made two.
TEST(Learner, ReadsElementsOnlyBelowTheArraysSize) {
  FakeSim fake = FakeSim::stock();
  fake.add_typed_dataref("acme/short", FakeSim::kTypeFloatArray, 2);
  LearnFixture f(std::move(fake));
  for (int i = 0; i < 8; ++i)
    f.catalogue.add_dataref("acme/short[" + std::to_string(i) + "]");
  f.catalogue_ready();
  f.peer.learn(true);
  f.seconds(4);
  EXPECT_EQ(f.logged("learning: 2 datarefs read in turn"), 1);
  EXPECT_EQ(f.sim.reads_past_end, 0);
  f.sim.value("acme/short[1]") = 1;
  f.frames(2);
  EXPECT_EQ(f.learned(),
            (std::vector<std::string>{SAID_ON, SAID_READY,
                                      learned_dataref("acme/short[1]", "1")}));
}

}  // namespace
}  // namespace brenlow::xplane
