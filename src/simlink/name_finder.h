// NameFinder: X-Plane's command and dataref names as lists to pick from,
// asked of brenlow.xpl ({"xp_find": ...}) and assembled from its xp_found
// parts.
//
// - Groups. Once the peer speaks its own datagrams (its first xp_hello or
//   xp_status: a peer that speaks only the design's is never asked), and
//   again at each xp_hello (another aircraft, other names), the groups of
//   both kinds are asked for and shown on the host when complete:
//   protocol::LEARNED_GROUP first, then protocol::COCKPIT_GROUP and its runs
//   when the peer lists them, then the peer's other groups in order. Each
//   xp_hello empties the cache and asks again what is in flight.
// - Lists that follow the sim. An xp_catalogue (the peer's names changed)
//   does the same as an xp_hello, so that the next pick shows what the sim
//   has now; a repeat of the last generation is ignored. At most one such
//   refresh a second: one within a second of the last is held until the
//   second is over (the later changes with it), and a storm of them is
//   logged once until a calm one.
// - Entries. A group's names that come with words are listed as
//   list_entry() makes them ("name — words"; "words — name" in the
//   cockpit's groups); the cache keeps the entries.
// - Names. ask_names() for a group: LEARNED_GROUP is brenlow's own list of
//   learned names of that kind (Learning), shown at once; a cached group is
//   shown at once; any other is asked for, at most one request per (kind,
//   group) in flight: further asks for it only add their list. A list gets
//   only the group it asked for last: an answer for a group it has since
//   left is cached, not shown to it. Nothing is shown while names are on
//   their way: the list keeps what it showed.
// - Retries. What has not arrived complete within `retry` is asked again, at
//   most `retries` times; the parts already received are kept (a different
//   count of parts starts the assembly afresh). After the last wait the
//   lists that wait for a group's names show protocol::NOT_ANSWERING alone,
//   and the group lists (LEARNED_GROUP, NOT_ANSWERING): picking that entry
//   as a group asks for the groups again. Group lists are shown only after
//   show_all() (the host's answer to Touch Portal's info comes first); the
//   last ones are kept until then.
// - Bounds. At most MAX_IN_FLIGHT requests (a new one beyond drops the
//   oldest that no list waits for, else the oldest), MAX_TARGETS lists waiting on one; an
//   assembly of more than MAX_GROUP_ENTRIES names (MAX_GROUPS groups) is dropped with a
//   warning. The cache holds whole groups' entries, at most MAX_CACHE_BYTES (entries'
//   bytes plus a string's size each), the least recently used going first; the
//   largest group, 150 names of 203 bytes with 120 bytes of words each, takes about
//   53 KB.
//
// The clock is the caller's: every call takes the time, and tick() at
// next_deadline() carries out the retries (FindAndLearn arms a timer for
// it). Threads: one at a time (the bridge's worker).

#ifndef BRENLOW_SIMLINK_NAME_FINDER_H_
#define BRENLOW_SIMLINK_NAME_FINDER_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/protocol.h"
#include "simlink/found_datagram.h"
#include "state_sink.h"

namespace brenlow::simlink {

class NameFinder {
 public:
  using Clock = std::chrono::steady_clock;
  using Send = std::function<bool(const std::string& datagram)>;
  /// The learned names of a kind, most recent first.
  using Learned = std::function<std::vector<std::string>(NameKind kind)>;

  static constexpr std::size_t MAX_IN_FLIGHT = 64;
  static constexpr std::size_t MAX_TARGETS = 16;
  static constexpr std::size_t MAX_CACHE_BYTES = 4 << 20;
  /// At most one refresh for xp_catalogue in this long.
  static constexpr std::chrono::seconds REFRESH_PERIOD{1};

  struct Config {
    std::chrono::milliseconds retry{
        static_cast<int>(protocol::FIND_RETRY_SECONDS * 1000)};
    int retries = protocol::FIND_RETRIES;
  };

  /// `send` hands a datagram to the peer; `states` shows the lists and must
  /// outlive this; `learned` gives the learned names.
  NameFinder(Send send, StateSink& states, Learned learned, Config config);
  NameFinder(const NameFinder&) = delete;
  NameFinder& operator=(const NameFinder&) = delete;

  /// The peer sent an xp_hello (`hello`) or an xp_status.
  void peer_heard(bool hello, Clock::time_point now);
  /// The peer's names changed: its xp_catalogue of `generation`.
  void catalogue_changed(std::uint64_t generation, Clock::time_point now);
  /// A checked part from the peer. Parts nothing waits for are dropped.
  void take(const FoundPart& part);
  /// The list `target` wants the names of `group` (a valid group name,
  /// LEARNED_GROUP or NOT_ANSWERING) of `kind`.
  void ask_names(NameKind kind, const std::string& group, const NameListTarget& target,
                 Clock::time_point now);
  /// Asks again, or gives up, what is due at `now`.
  void tick(Clock::time_point now);
  /// When tick() has something to do next; nothing while nothing is in flight.
  std::optional<Clock::time_point> next_deadline() const;

  /// Shows the group lists (the last complete ones), and from now on each
  /// that arrives: after the host's start. Before it they are kept.
  void show_all();

  /// Bytes the cache holds, as its bound counts them.
  std::size_t cache_bytes() const { return cache_bytes_; }

 private:
  struct Request {
    NameKind kind;
    std::string group;  // empty: the list of groups
    int parts = 0;      // 0: no part yet
    std::vector<std::optional<std::vector<std::string>>> got;
    int received = 0;
    std::size_t entries = 0;
    int asked = 0;
    Clock::time_point deadline;
    std::vector<NameListTarget> targets;
  };
  struct Cached {
    NameKind kind;
    std::string group;
    std::vector<std::string> names;
    std::size_t bytes;
  };

  void ask(NameKind kind, const std::string& group, Clock::time_point now);
  /// Empties the cache and asks again for the groups and what is in flight.
  void refresh(Clock::time_point now);
  Request* find(NameKind kind, std::string_view group);
  void send_request(Request& request, Clock::time_point now);
  void complete(Request& request);
  void give_up(const Request& request);
  void show_groups(NameKind kind, std::vector<std::string> groups);
  const std::vector<std::string>* cached(NameKind kind, std::string_view group);
  void cache(NameKind kind, const std::string& group, std::vector<std::string> names);
  /// `target` no longer waits for any other group.
  void forget_target(const NameListTarget& target);

  const Send send_;
  StateSink& states_;
  const Learned learned_;
  const Config config_;
  bool heard_ = false;
  bool shown_ = false;                             // show_all() has run
  std::optional<std::uint64_t> generation_;        // the last xp_catalogue's
  std::optional<Clock::time_point> last_refresh_;  // for an xp_catalogue
  std::optional<Clock::time_point> refresh_due_;   // one held back
  bool storm_told_ = false;
  // The last group lists of each kind, LEARNED_GROUP first; empty: none yet.
  std::vector<std::string> groups_[2];
  std::list<Request> in_flight_;  // oldest first
  std::list<Cached> cache_;       // most recently used first
  std::size_t cache_bytes_ = 0;
};

}  // namespace brenlow::simlink

#endif  // BRENLOW_SIMLINK_NAME_FINDER_H_
