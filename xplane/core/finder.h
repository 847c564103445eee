// Finder: brenlow's requests for names (xp_find) answered from the
// catalogue in xp_found parts (found_parts.h), paced: at most
// protocol::FOUND_PARTS_PER_FRAME parts a frame over all requests, first
// come first served. A request that comes before the first catalogue is
// built waits until it is; later ones are answered from the catalogue in
// force, also while another is built. One whose answer was being sent when
// another catalogue came into force is sent again whole, from the new one,
// and brenlow is told of each catalogue after the first:
//   {"type": "xp_catalogue", "generation": <n>}
// (it then asks for its lists again).
//
// At most MAX_FIND_REQUESTS wait at a time (further ones are dropped, logged
// once: brenlow asks again); a request equal to one that waits and has not
// begun is not queued twice. An answer holds at most protocol::MAX_GROUPS
// groups (the cut logged once per kind), or a group's names and their words
// (at most protocol::MAX_GROUP_NAMES, as the catalogue makes groups).
//
// X-Plane's main thread only. tick() with nothing waiting is one test.

#ifndef BRENLOW_XPLANE_CORE_FINDER_H_
#define BRENLOW_XPLANE_CORE_FINDER_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xplane/core/bounded_log.h"
#include "xplane/core/catalogue.h"
#include "xplane/core/datagram_parser.h"
#include "xplane/core/datagram_writer.h"
#include "xplane/core/found_parts.h"

namespace brenlow::xplane {

inline constexpr std::size_t MAX_FIND_REQUESTS = 16;

class Finder {
 public:
  /// All three must outlive the finder.
  Finder(Catalogue& catalogue, detail::BoundedLog& log, detail::DatagramWriter& out);
  Finder(const Finder&) = delete;
  Finder& operator=(const Finder&) = delete;

  /// brenlow asks for the groups of `kind` (no `group`) or for one group's
  /// names. Asks the catalogue to be built.
  void request(NameKind kind, std::optional<std::string> group);
  /// The same for an xp_find as read; one with a problem is logged (once per
  /// cause) and not answered.
  void request(detail::XpFindRequest r);
  /// Sends this frame's parts; call after Catalogue::step().
  void tick();
  /// Requests waiting or being answered.
  std::size_t waiting() const { return queue_.size(); }

 private:
  struct Request {
    NameKind kind = NameKind::kCommands;
    std::optional<std::string> group;
    // From the catalogue of `generation`: the items and their parts, the next
    // part to send (0: not begun).
    std::uint64_t generation = 0;
    std::vector<std::string_view> items;
    std::vector<std::string_view> words;
    std::optional<FoundParts> parts;
    int next = 0;
  };
  void begin(Request& r);

  Catalogue& catalogue_;
  detail::BoundedLog& log_;
  detail::DatagramWriter& out_;
  std::deque<Request> queue_;
  std::string part_;        // the part being sent
  std::uint64_t told_ = 0;  // the catalogue brenlow was told of, or answered from
};

}  // namespace brenlow::xplane

#endif  // BRENLOW_XPLANE_CORE_FINDER_H_
