// brenlow's watch lists as they arrive: a whole list in one datagram, or a
// numbered list in parts ({"xp_watch": [...], "list": L, "part": k, "parts":
// n}). The parts of one list are held until every one has come; the list then
// replaces the one in force when it is newer (a list number from the past is
// dropped), and brenlow hears {"type": "xp_watching", "list": L, "names": c}.
// A newer list's part discards an incomplete older list. A list taken again
// (brenlow sends one again when no answer came) is answered again and
// changes nothing. A whole list without a number, and brenlow's (re)start
// ("running"), start the numbering afresh: the next numbered list is taken
// whatever its number.
//
// The names of a list taken: valid, distinct, at most MAX_WATCHED, in the
// order of the parts; a name twice and names beyond the bound are dropped,
// one log line per cause. Holds at most MAX_WATCHED parts of one list.
// X-Plane's main thread only; allocates (datagrams are never on the frame's
// quiet path).

#ifndef BRENLOW_XPLANE_CORE_WATCH_LISTS_H_
#define BRENLOW_XPLANE_CORE_WATCH_LISTS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "xplane/core/bounded_log.h"
#include "xplane/core/datagram_parser.h"

namespace brenlow::xplane::detail {

class WatchLists {
 public:
  /// What one xp_watch datagram leads to.
  struct Outcome {
    /// The list to watch in place of the one in force.
    std::optional<std::vector<std::string>> names;
    /// The list number to answer with xp_watching: the list just taken, or
    /// the one in force taken again.
    std::optional<std::uint64_t> answer;
  };

  /// `log` must outlive the lists.
  explicit WatchLists(BoundedLog& log) : log_(log) {}

  /// One xp_watch request whose own problems were logged already.
  Outcome take(XpWatchRequest request);
  /// brenlow (re)started: its list numbers start afresh.
  void renumber();

 private:
  Outcome complete();

  BoundedLog& log_;
  // The number of the list in force; 0: none numbered (any number is newer).
  std::uint64_t in_force_ = 0;
  // The list being gathered (0: none); its parts, each empty until it came.
  std::uint64_t gathering_ = 0;
  std::size_t parts_ = 0;
  std::vector<std::optional<std::vector<std::string>>> held_;
  std::size_t held_count_ = 0;
  // The list being gathered came before the numbering started afresh: any
  // other number replaces it.
  bool from_before_ = false;
};

}  // namespace brenlow::xplane::detail

#endif  // BRENLOW_XPLANE_CORE_WATCH_LISTS_H_
