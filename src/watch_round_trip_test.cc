// The watch list across the wire: brenlow's parts (simlink/datagram's
// encode_xp_watch_parts) read by brenlow.xpl's parser and put together by its
// list assembler (xplane/core/datagram_parser, watch_lists), and answered by
// its peer. Each part fits the one bound on a datagram and is read whole and
// without a problem; the list put in force is the list that was sent, in
// order, however its parts came; the xp_watching answer counts it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/protocol.h"
#include "simlink/datagram.h"
#include "xplane/core/bounded_log.h"
#include "xplane/core/datagram_parser.h"
#include "xplane/core/fake_sim.h"
#include "xplane/core/peer.h"
#include "xplane/core/watch_lists.h"

namespace brenlow {
namespace {

/// A dataref name of exactly `bytes` bytes (at least 3), numbered `i`.
std::string watch_name(std::size_t i, std::size_t bytes) {
  std::string name = "w" + std::to_string(i) + "/";
  if (name.size() < bytes) name.append(bytes - name.size(), 'n');
  return name;
}

/// Names that fill the first part of list `list` to the byte, one of them
/// `bytes` long, then one more of `bytes`, which must open a second part.
/// With `over`, the last name of the first part is one byte longer: it no
/// longer fits and opens the second part. At most 9 names, so "part" and
/// "parts" take the one digit the encoder makes room for, and a full part is
/// exactly protocol::MAX_DATAGRAM_BYTES.
std::vector<std::string> filling_a_part(std::size_t bytes, std::uint64_t list,
                                        bool over) {
  const std::size_t frame =
      std::string_view(R"({"xp_watch": [)").size() +
      std::string_view(R"(], "list": , "part": 1, "parts": 2})").size() +
      std::to_string(list).size();
  std::size_t room = protocol::MAX_DATAGRAM_BYTES - frame;
  std::vector<std::string> names = {watch_name(0, bytes)};
  room -= bytes + 2;  // its quotes
  // The rest of the room in names of 3 to 199 bytes (one more byte keeps a
  // name valid); each takes its bytes, its quotes and the ", " before it.
  // None leaves less than a name's room.
  constexpr std::size_t longest = protocol::MAX_XP_PATH_BYTES - 1;
  while (room > 0) {
    std::size_t next = room - 4;
    if (next > longest) next = room - 4 - longest < 7 ? longest - 10 : longest;
    names.push_back(watch_name(names.size(), next));
    room -= next + 4;
  }
  if (over) names.back() += 'n';
  names.push_back(watch_name(names.size(), bytes));
  return names;
}

struct WatchTrip {
  std::string what;
  std::vector<std::string> names;
  bool reverse_and_twice = false;  // the parts last to first, each sent twice
  int parts = 0;                   // how many parts the list takes (0: not checked)
  bool first_part_full = false;    // the first part is exactly the bound
};

TEST(WatchRoundTrip, TheListInForceIsTheListSent) {
  std::vector<WatchTrip> cases = {
      {"an empty list", {}, false, 1},
      {"one name", {"sim/cockpit2/switches/beacon_on"}, false, 1},
      {"one element of an array", {"sim/flightmodel/engine/ENGN_N1_[7]"}, true, 1},
  };
  std::vector<std::string> longest;
  for (std::size_t i = 0; i < protocol::MAX_WATCHED; ++i)
    longest.push_back(watch_name(i, protocol::MAX_XP_PATH_BYTES));
  // Four names of 200 bytes (and their framing) fill a part: 64 parts, so
  // "parts" takes two digits.
  cases.push_back({"256 names of 200 bytes", longest, false, 64});
  cases.push_back(
      {"256 names of 200 bytes, last part first, each twice", longest, true, 64});
  std::vector<std::string> shortest;
  for (std::size_t i = 0; i < protocol::MAX_WATCHED; ++i)
    shortest.push_back("a" + std::to_string(i));
  cases.push_back({"256 short names", shortest, true, 0});
  for (std::size_t bytes = 3; bytes <= protocol::MAX_XP_PATH_BYTES; ++bytes) {
    cases.push_back(
        {"a part filled to the byte around a name of " + std::to_string(bytes),
         filling_a_part(bytes, cases.size() + 1, false), bytes % 2 == 0, 2, true});
    cases.push_back({"a part one byte over around a name of " + std::to_string(bytes),
                     filling_a_part(bytes, cases.size() + 1, true), bytes % 2 == 1, 2,
                     false});
  }

  xplane::FakeSim log_sim;
  xplane::detail::BoundedLog log(log_sim);
  xplane::detail::WatchLists lists(log);
  xplane::FakeSim peer_sim;
  std::vector<std::string> answers;
  xplane::Peer peer(peer_sim, [&](std::string_view d) {
    if (d.find(R"("xp_watching")") != std::string_view::npos) answers.emplace_back(d);
  });
  peer.handle_datagram(R"({"running_status": "running"})");
  peer.resolve();
  peer.tick();

  // brenlow numbers its lists from 1; each case is the next list.
  std::uint64_t list = 0;
  for (const WatchTrip& c : cases) {
    SCOPED_TRACE(c.what);
    ++list;
    const std::vector<std::string> sent = simlink::encode_xp_watch_parts(c.names, list);
    if (c.parts > 0) {
      EXPECT_EQ(static_cast<int>(sent.size()), c.parts);
    }
    if (c.first_part_full) {
      EXPECT_EQ(sent.front().size(), protocol::MAX_DATAGRAM_BYTES);
    }
    std::vector<std::string> order;
    for (const std::string& part : sent) {
      EXPECT_LE(part.size(), protocol::MAX_DATAGRAM_BYTES);
      order.push_back(part);
      if (c.reverse_and_twice) order.push_back(part);
    }
    if (c.reverse_and_twice) std::reverse(order.begin(), order.end());

    std::vector<std::vector<std::string>> in_force;
    std::vector<std::uint64_t> answered;
    answers.clear();
    for (const std::string& bytes : order) {
      std::optional<xplane::detail::Datagram> d = xplane::detail::parse_datagram(bytes);
      ASSERT_TRUE(d && d->xp_watch) << bytes;
      xplane::detail::XpWatchRequest& r = *d->xp_watch;
      EXPECT_TRUE(r.problems.empty()) << r.problems.front().line;
      ASSERT_TRUE(r.is_list && r.part) << bytes;
      EXPECT_EQ(r.part->list, list);
      EXPECT_EQ(r.part->parts, sent.size());
      const xplane::detail::WatchLists::Outcome taken = lists.take(std::move(r));
      if (taken.names) in_force.push_back(*taken.names);
      if (taken.answer) answered.push_back(*taken.answer);
      peer.handle_datagram(bytes);
    }
    ASSERT_EQ(in_force.size(), 1u);
    EXPECT_EQ(in_force.front(), c.names);
    ASSERT_FALSE(answered.empty());
    EXPECT_TRUE(std::all_of(answered.begin(), answered.end(),
                            [&](std::uint64_t a) { return a == list; }));
    // The peer answers once per complete list it holds: a list whose parts
    // all came twice is answered again, changing nothing.
    const std::string answer = R"({"type": "xp_watching", "list": )" +
                               std::to_string(list) + R"(, "names": )" +
                               std::to_string(c.names.size()) + "}";
    ASSERT_FALSE(answers.empty());
    for (const std::string& a : answers) EXPECT_EQ(a, answer);
  }
  EXPECT_TRUE(log_sim.logs.empty()) << log_sim.logs.front();
}

}  // namespace
}  // namespace brenlow
