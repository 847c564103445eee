// Tests of NameFinder on a fake clock: what is asked of the peer and when,
// how parts become lists, retries and the placeholder, the storm of groups,
// the cache and its bound; and of Learning's lists and states.

#include "simlink/name_finder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "simlink/learning.h"
#include "testing/log_capture.h"
#include "testing/recording_states.h"

namespace brenlow::simlink {
namespace {

using namespace std::chrono_literals;
using RecordedCall = test::CallRecorder::Call;

class NameFinderTest : public ::testing::Test {
 protected:
  /// What was sent since the last call.
  std::vector<std::string> sent() { return std::exchange(sent_, {}); }
  /// The names' part `part` of `parts` of `group`.
  static FoundPart names(NameKind kind, std::string group,
                         std::vector<std::string> entries, int part = 1, int parts = 1,
                         std::vector<std::string> words = {}) {
    return FoundPart{
        kind, std::move(group), std::move(entries), part, parts, std::move(words), {}};
  }
  static FoundPart groups(NameKind kind, std::vector<std::string> entries, int part = 1,
                          int parts = 1) {
    return FoundPart{kind, std::nullopt, std::move(entries), part, parts, {}, {}};
  }
  static NameListTarget list(std::string instance) {
    return {"brenlow.xp.pick.toggle.name", std::move(instance)};
  }
  static RecordedCall shown(const std::string& instance, const std::string& names) {
    return RecordedCall("show_names", "brenlow.xp.pick.toggle.name", names, instance);
  }

  test::LogCapture logs;
  test::RecordingStates states;
  std::vector<std::string> sent_;
  std::vector<std::string> learned_ = {"sim/a/b/learned"};
  NameFinder finder{[this](const std::string& d) {
                      sent_.push_back(d);
                      return true;
                    },
                    states, [this](NameKind) { return learned_; }, NameFinder::Config{}};
  NameFinder::Clock::time_point now{};
};

TEST_F(NameFinderTest, AsksNothingBeforeThePeerIsHeardThenTheGroupsOnce) {
  // Before: a group gets the placeholder at once, the learned names come
  // from brenlow itself, and nothing reaches the peer.
  finder.ask_names(NameKind::kDatarefs, "sim/a/b", list("i1"), now);
  finder.ask_names(NameKind::kDatarefs, "(learned)", list("i1"), now);
  EXPECT_EQ(states.calls(),
            (std::vector<RecordedCall>{shown("i1", "(X-Plane is not answering)"),
                                       shown("i1", "sim/a/b/learned")}));
  EXPECT_TRUE(sent().empty());

  finder.peer_heard(/*hello=*/false, now);
  EXPECT_EQ(sent(), (std::vector<std::string>{R"({"xp_find": "commands"})",
                                              R"({"xp_find": "datarefs"})"}));
  finder.peer_heard(false, now);  // a heartbeat asks nothing more
  EXPECT_TRUE(sent().empty());

  // Parts in any order; the lists wait for the host's start, then show the
  // learned group first and the last lists complete.
  finder.take(groups(NameKind::kDatarefs, {"sim/c/d"}, 2, 2));
  finder.take(groups(NameKind::kDatarefs, {"sim/a/b"}, 1, 2));
  finder.take(groups(NameKind::kCommands, {"sim/lights"}));
  EXPECT_EQ(states.calls().size(), 2u);
  EXPECT_EQ(finder.next_deadline(), std::nullopt);
  finder.show_all();
  finder.take(groups(NameKind::kCommands, {"sim/a"}));  // nothing asked: dropped
  const auto calls = states.calls();
  EXPECT_EQ(std::vector<RecordedCall>(calls.begin() + 2, calls.end()),
            (std::vector<RecordedCall>{
                {"show_groups", "commands", "(learned)|sim/lights"},
                {"show_groups", "datarefs", "(learned)|sim/a/b|sim/c/d"}}));
}

TEST_F(NameFinderTest, AStormOfGroupsAsksEachOnceAndShowsTheListOnlyItsLastGroup) {
  finder.peer_heard(false, now);
  sent();
  // A user clicks through 50 groups in a second, some twice, in two
  // instances.
  for (int i = 0; i < 50; ++i) {
    const std::string group = "sim/g" + std::to_string(i) + "/x";
    finder.ask_names(NameKind::kDatarefs, group, list("i1"), now);
    finder.ask_names(NameKind::kDatarefs, group, list(i % 2 ? "i1" : "i2"), now);
    now += 20ms;
  }
  const auto asked = sent();
  ASSERT_EQ(asked.size(), 50u);
  EXPECT_EQ(asked[7], R"({"xp_find": "datarefs", "group": "sim/g7/x"})");
  // An answer for a group both lists have left is cached, shown to no one.
  finder.take(names(NameKind::kDatarefs, "sim/g7/x", {"sim/g7/x/a"}));
  finder.take(names(NameKind::kDatarefs, "sim/g49/x", {"sim/g49/x/b"}));
  finder.take(names(NameKind::kDatarefs, "sim/g48/x", {"sim/g48/x/c"}));
  EXPECT_EQ(states.calls(), (std::vector<RecordedCall>{shown("i1", "sim/g49/x/b"),
                                                       shown("i2", "sim/g48/x/c")}));
  // Back to a cached group: at once, and nothing asked.
  finder.ask_names(NameKind::kDatarefs, "sim/g7/x", list("i2"), now);
  EXPECT_EQ(states.calls().back(), shown("i2", "sim/g7/x/a"));
  EXPECT_TRUE(sent().empty());
}

TEST_F(NameFinderTest, AsksAgainTwiceKeepingThePartsThenShowsThePlaceholder) {
  finder.peer_heard(false, now);
  finder.take(groups(NameKind::kCommands, {}));
  finder.take(groups(NameKind::kDatarefs, {}));
  sent();
  const std::string ask = R"({"xp_find": "datarefs", "group": "sim/a/b"})";
  // A peer that answers part 1 of 2 only: asked again at 1 s and at 2 s,
  // part 2 arriving after the second completes the list.
  finder.ask_names(NameKind::kDatarefs, "sim/a/b", list("i1"), now);
  finder.take(names(NameKind::kDatarefs, "sim/a/b", {"sim/a/b/one"}, 1, 2));
  finder.tick(now + 999ms);
  EXPECT_EQ(sent(), (std::vector<std::string>{ask}));
  EXPECT_EQ(finder.next_deadline(), now + 1s);
  finder.tick(now + 1s);
  finder.tick(now + 2s);
  EXPECT_EQ(sent(), (std::vector<std::string>{ask, ask}));
  finder.take(names(NameKind::kDatarefs, "sim/a/b", {"sim/a/b/one"}, 1, 2));  // a repeat
  finder.take(names(NameKind::kDatarefs, "sim/a/b", {"sim/a/b/two"}, 2, 2));
  EXPECT_EQ(states.calls(),
            (std::vector<RecordedCall>{shown("i1", "sim/a/b/one|sim/a/b/two")}));

  // A peer that never answers: three asks in all, then the placeholder and
  // one warning.
  finder.ask_names(NameKind::kDatarefs, "sim/c/d", list("i1"), now);
  for (auto t = now; t <= now + 3s; t += 100ms) finder.tick(t);
  EXPECT_EQ(sent().size(), 3u);
  EXPECT_EQ(states.calls().back(), shown("i1", "(X-Plane is not answering)"));
  EXPECT_EQ(logs.stderr_lines().back(),
            "WARNING:brenlow:X-Plane did not answer: the datarefs of sim/c/d did not "
            "arrive after 3 requests");
  EXPECT_EQ(finder.next_deadline(), std::nullopt);
}

TEST_F(NameFinderTest, GroupsGivenUpShowThePlaceholderWhichAsksAgainWhenPicked) {
  finder.peer_heard(false, now);
  finder.show_all();
  for (auto t = now; t <= now + 3s; t += 500ms) finder.tick(t);
  EXPECT_EQ(sent().size(), 6u);
  EXPECT_EQ(states.calls(),
            (std::vector<RecordedCall>{
                {"show_groups", "commands", "(learned)|(X-Plane is not answering)"},
                {"show_groups", "datarefs", "(learned)|(X-Plane is not answering)"},
            }));
  finder.ask_names(NameKind::kCommands, "(X-Plane is not answering)",
                   {"brenlow.xp.pick.command.name", "i1"}, now);
  EXPECT_EQ(sent(), (std::vector<std::string>{R"({"xp_find": "commands"})"}));
}

TEST_F(NameFinderTest, EachHelloEmptiesTheCacheAndAsksAfreshWhatIsInFlight) {
  finder.peer_heard(/*hello=*/true, now);
  finder.take(groups(NameKind::kCommands, {}));
  finder.take(groups(NameKind::kDatarefs, {}));
  finder.ask_names(NameKind::kDatarefs, "sim/a/b", list("i1"), now);
  finder.take(names(NameKind::kDatarefs, "sim/a/b", {"sim/a/b/old"}));
  finder.ask_names(NameKind::kDatarefs, "sim/c/d", list("i2"), now);
  finder.take(names(NameKind::kDatarefs, "sim/c/d", {"sim/c/d/old"}, 1, 2));
  sent();
  finder.peer_heard(true, now);  // another aircraft
  EXPECT_EQ(sent(), (std::vector<std::string>{
                        R"({"xp_find": "datarefs", "group": "sim/c/d"})",
                        R"({"xp_find": "commands"})", R"({"xp_find": "datarefs"})"}));
  // The old part is gone: the new answer's one part completes the list.
  finder.take(names(NameKind::kDatarefs, "sim/c/d", {"sim/c/d/new"}));
  EXPECT_EQ(states.calls().back(), shown("i2", "sim/c/d/new"));
  finder.ask_names(NameKind::kDatarefs, "sim/a/b", list("i1"), now);
  EXPECT_EQ(sent(),
            (std::vector<std::string>{R"({"xp_find": "datarefs", "group": "sim/a/b"})"}));
}

TEST_F(NameFinderTest, TooManyNamesAreDroppedAndTheCacheKeepsItsBound) {
  finder.peer_heard(false, now);
  sent();
  // 151 names in two parts: dropped with a warning, nothing shown.
  std::vector<std::string> many(75, "sim/a/b/n");
  finder.ask_names(NameKind::kDatarefs, "sim/a/b", list("i1"), now);
  finder.take(names(NameKind::kDatarefs, "sim/a/b", many, 1, 2));
  many.push_back("sim/a/b/n");
  finder.take(names(NameKind::kDatarefs, "sim/a/b", many, 2, 2));
  EXPECT_TRUE(states.calls().empty());
  EXPECT_EQ(
      logs.stderr_lines().back(),
      "WARNING:brenlow:Ignoring the datarefs of sim/a/b from X-Plane: more than 150");

  // The largest groups, 150 names of 203 bytes with 120 bytes of words: the
  // cache holds as many as its bound allows, the least recently used going
  // first.
  const auto group = [](int i) { return "sim/g" + std::to_string(i) + "/x"; };
  const int count = 100;
  const std::vector<std::string> words(150, std::string(120, 'w'));
  for (int i = 0; i < count; ++i) {
    std::vector<std::string> largest;
    for (int n = 0; n < 150; ++n) {
      std::string name = group(i) + "/" + std::to_string(n);
      name.resize(200, 'z');
      largest.push_back(name + "[9]");
    }
    finder.ask_names(NameKind::kDatarefs, group(i), list("i1"), now);
    finder.take(names(NameKind::kDatarefs, group(i), std::move(largest), 1, 1, words));
    EXPECT_LE(finder.cache_bytes(), NameFinder::MAX_CACHE_BYTES);
  }
  EXPECT_GT(finder.cache_bytes(), NameFinder::MAX_CACHE_BYTES * 9 / 10);
  sent();
  finder.ask_names(NameKind::kDatarefs, group(count - 1), list("i1"), now);
  EXPECT_TRUE(sent().empty());  // kept
  finder.ask_names(NameKind::kDatarefs, group(0), list("i1"), now);
  EXPECT_EQ(sent().size(), 1u);  // gone first
}

TEST_F(NameFinderTest, WordsMakeTheEntriesAndTheCockpitComesRightAfterTheLearned) {
  finder.peer_heard(false, now);
  finder.show_all();
  // The peer lists the cockpit's group and its runs where it likes.
  finder.take(groups(NameKind::kDatarefs, {"(top level)", "(this cockpit) (1)", "sim/a/b",
                                           "(this cockpit) (2)"}));
  EXPECT_EQ(states.calls().back(),
            RecordedCall("show_groups", "datarefs",
                         "(learned)|(this cockpit) (1)|(this cockpit) (2)|(top level)|"
                         "sim/a/b"));
  // A name beside its words, or alone; in the cockpit's groups the words
  // first. The cache keeps the entries.
  const std::string dash = " \xE2\x80\x94 ";
  finder.ask_names(NameKind::kDatarefs, "sim/a/b", list("i1"), now);
  finder.take(names(NameKind::kDatarefs, "sim/a/b", {"sim/a/b/c", "sim/a/b/d[1]"}, 1, 1,
                    {"Volts - bus 1", ""}));
  EXPECT_EQ(states.calls().back(),
            shown("i1", "sim/a/b/c" + dash + "Volts - bus 1|sim/a/b/d[1]"));
  finder.ask_names(NameKind::kDatarefs, "(this cockpit) (2)", list("i2"), now);
  finder.take(names(NameKind::kDatarefs, "(this cockpit) (2)", {"sim/x/y", "acme/z"}, 1,
                    2, {"Battery", ""}));
  finder.take(names(NameKind::kDatarefs, "(this cockpit) (2)", {"sim/x/w"}, 2, 2));
  EXPECT_EQ(states.calls().back(),
            shown("i2", "Battery" + dash + "sim/x/y|acme/z|sim/x/w"));
  sent();
  finder.ask_names(NameKind::kDatarefs, "sim/a/b", list("i3"), now);
  EXPECT_EQ(states.calls().back(),
            shown("i3", "sim/a/b/c" + dash + "Volts - bus 1|sim/a/b/d[1]"));
  EXPECT_TRUE(sent().empty());
}

TEST_F(NameFinderTest, ACatalogueChangeAsksAfreshAtMostOnceASecond) {
  const auto logged = [&](const std::string& line) {
    const auto lines = logs.stderr_lines();
    return std::count(lines.begin(), lines.end(), line);
  };
  // Before the peer is heard there is nothing to refresh.
  finder.catalogue_changed(1, now);
  EXPECT_TRUE(sent().empty());
  finder.peer_heard(false, now);
  finder.take(groups(NameKind::kCommands, {"sim/a"}));
  finder.take(groups(NameKind::kDatarefs, {}));
  finder.ask_names(NameKind::kCommands, "sim/a", list("i1"), now);
  finder.take(names(NameKind::kCommands, "sim/a", {"sim/a/old"}));
  finder.ask_names(NameKind::kCommands, "sim/b", list("i2"), now);
  finder.take(names(NameKind::kCommands, "sim/b", {"sim/b/old"}, 1, 2));
  sent();
  const std::vector<std::string> refreshed = {
      R"({"xp_find": "commands", "group": "sim/b"})", R"({"xp_find": "commands"})",
      R"({"xp_find": "datarefs"})"};

  // The cache is emptied; the groups and what is in flight are asked afresh.
  finder.catalogue_changed(1, now);
  EXPECT_EQ(sent(), refreshed);
  EXPECT_EQ(finder.cache_bytes(), 0u);
  finder.take(names(NameKind::kCommands, "sim/b", {"sim/b/new"}));
  EXPECT_EQ(states.calls().back(),
            RecordedCall("show_names", "brenlow.xp.pick.toggle.name", "sim/b/new", "i2"));
  finder.take(groups(NameKind::kCommands, {"sim/a"}));
  finder.take(groups(NameKind::kDatarefs, {}));
  finder.catalogue_changed(1, now + 2s);  // the same catalogue again
  EXPECT_TRUE(sent().empty());

  // A storm: held to one refresh a second, the last change within it, and
  // told once until a calm change.
  const auto storm = now + 5s;
  const std::string told =
      "INFO:brenlow:X-Plane's names change more than once a second: its lists are asked "
      "for again at most once a second";
  finder.catalogue_changed(2, storm);
  EXPECT_EQ(sent().size(), 2u);
  for (std::uint64_t g = 3; g < 10; ++g)
    finder.catalogue_changed(g, storm + std::chrono::milliseconds(100 * g));
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(finder.next_deadline(), storm + 1s);
  finder.tick(storm + 999ms);
  EXPECT_TRUE(sent().empty());
  finder.tick(storm + 1s);
  EXPECT_EQ(sent().size(), 2u);
  finder.catalogue_changed(10, storm + 1500ms);  // within a second of that one
  finder.tick(storm + 2s);
  EXPECT_EQ(sent().size(), 2u);
  EXPECT_EQ(logged(told), 1);
  finder.catalogue_changed(11, storm + 4s);  // calm: at once
  finder.catalogue_changed(12, storm + 4100ms);
  EXPECT_EQ(sent().size(), 2u);
  EXPECT_EQ(logged(told), 2);
  EXPECT_EQ(logged("INFO:brenlow:X-Plane's names changed (catalogue 11): asking for "
                   "its lists again"),
            1);

  // A hello asks for everything itself, drops what was held, and a peer that
  // started again counts its catalogues afresh.
  finder.peer_heard(true, storm + 4200ms);
  EXPECT_EQ(sent().size(), 2u);
  EXPECT_EQ(finder.next_deadline(), storm + 4200ms + 1s);  // the groups' retry
  finder.take(groups(NameKind::kCommands, {}));
  finder.take(groups(NameKind::kDatarefs, {}));
  EXPECT_EQ(finder.next_deadline(), std::nullopt);
  finder.catalogue_changed(1, storm + 6s);
  EXPECT_EQ(sent().size(), 2u);
}

TEST(Learning, KeepsTheLast20OfEachKindAndShowsEachChangeOnceShown) {
  test::RecordingStates states;
  Learning learning(states);
  const auto command = [](std::string name) {
    return Learned{NameKind::kCommands, std::move(name), 0, "", {}};
  };
  learning.take_learning(true);
  learning.take_learned(command("sim/a/c1"));
  EXPECT_TRUE(states.calls().empty());  // nothing before the host's start
  learning.show_all();
  EXPECT_EQ(states.calls(),
            (std::vector<RecordedCall>{{"show_learn_fact", "learning", "ON"},
                                       {"show_learn_fact", "command", "sim/a/c1"},
                                       {"show_learn_fact", "dataref", ""},
                                       {"show_learn_fact", "value", ""}}));
  for (int i = 2; i <= 22; ++i)
    learning.take_learned(command("sim/a/c" + std::to_string(i)));
  learning.take_learned(command("sim/a/c10"));  // again: to the front, once
  const auto& commands = learning.learned(NameKind::kCommands);
  ASSERT_EQ(commands.size(), 20u);
  EXPECT_EQ(commands[0], "sim/a/c10");
  EXPECT_EQ(commands[1], "sim/a/c22");
  EXPECT_EQ(commands.back(), "sim/a/c3");
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "sim/a/c10"), 1);
  EXPECT_TRUE(learning.learned(NameKind::kDatarefs).empty());

  // A dataref: its name and its value in the shortest form; the same name
  // with another value shows only the value; silence shows OFF.
  const auto before = states.calls().size();
  learning.take_learned({NameKind::kDatarefs, "sim/b/d[1]", 1.0, "", {}});
  learning.take_learned({NameKind::kDatarefs, "sim/b/d[1]", 0.25, "Bus 2", {}});
  learning.take_learned({NameKind::kDatarefs, "sim/b/d[1]", 0.25, "Bus 2 (V)", {}});
  learning.peer_silent();
  learning.take_learning(false);
  const auto calls = states.calls();
  EXPECT_EQ(std::vector<RecordedCall>(calls.begin() + static_cast<std::ptrdiff_t>(before),
                                      calls.end()),
            (std::vector<RecordedCall>{{"show_learn_fact", "dataref", "sim/b/d[1]"},
                                       {"show_learn_fact", "value", "1"},
                                       {"show_learn_fact", "value", "0.25"},
                                       {"show_learn_fact", "learning", "OFF"}}));
  // The list shows a name beside its latest words; the states the bare name.
  EXPECT_EQ(learning.learned(NameKind::kDatarefs),
            std::vector<std::string>{"sim/b/d[1]"});
  EXPECT_EQ(learning.learned_entries(NameKind::kDatarefs),
            std::vector<std::string>{"sim/b/d[1] \xE2\x80\x94 Bus 2 (V)"});
  EXPECT_EQ(learning.learned_entries(NameKind::kCommands)[0], "sim/a/c10");
  EXPECT_EQ(Learning::value_text(-3), "-3");
  EXPECT_EQ(Learning::value_text(1e-7), "1e-07");
}

}  // namespace
}  // namespace brenlow::simlink
