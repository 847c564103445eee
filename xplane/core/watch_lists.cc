// Watch lists gathered from their parts.

#include "xplane/core/watch_lists.h"

#include <algorithm>
#include <utility>

#include "protocol/protocol.h"

namespace brenlow::xplane::detail {

// Gathers numbered watch lists from their parts and hands on each finished list with the number to
// answer. take files a part in held_ under its part number and calls complete once no slot is
// empty; complete merges the names and moves in_force_ on. After renumber, from_before_ marks a
// half-gathered list as belonging to the old numbering, so that even a lower number may replace
// it.
void WatchLists::renumber() {
  in_force_ = 0;
  from_before_ = gathering_ != 0;
}

WatchLists::Outcome WatchLists::take(XpWatchRequest request) {
  if (!request.is_list) return {};
  if (!request.part) {
    // A whole list, as brenlow sent them before lists came in parts.
    in_force_ = 0;
    gathering_ = 0;
    held_.clear();
    return {std::move(request.names), std::nullopt};
  }
  const WatchPart p = *request.part;
  // With list 7 in force, a part of list 6 is dropped, but one of list 7 goes on, since a list
  // sent again has to be gathered again to be answered.
  if (p.list < in_force_ || (p.list < gathering_ && !from_before_)) {
    log_.once(LogCause::kStaleWatchList,
              "xp_watch: a part of list " + std::to_string(p.list) +
                  ", older than the list in force or coming (ignored)");
    return {};
  }
  if (p.list != gathering_) {
    gathering_ = p.list;
    parts_ = p.parts;
    held_.assign(p.parts, std::nullopt);
    held_count_ = 0;
    from_before_ = false;
  } else if (p.parts != parts_) {
    log_.once(LogCause::kWatchPartsDiffer, "xp_watch: the parts of list " +
                                               std::to_string(p.list) +
                                               " do not agree on \"parts\" (ignored)");
    return {};
  }
  // Parts count from 1, so p.part must lie between 1 and p.parts for the index to stay inside
  // held_.
  auto& slot = held_[p.part - 1];
  // Counting a repeat would bring held_count_ to parts_ with a slot still empty, which complete
  // would then dereference.
  if (slot) return {};  // a part sent again
  slot = std::move(request.names);
  if (++held_count_ < parts_) return {};
  return complete();
}

WatchLists::Outcome WatchLists::complete() {
  const std::uint64_t list = gathering_;
  std::vector<std::vector<std::string>> parts;
  parts.reserve(held_.size());
  for (auto& part : held_) parts.push_back(std::move(*part));
  // Cleared before the early return too, so the next part starts a fresh gathering.
  gathering_ = 0;
  held_.clear();
  if (list == in_force_) return {std::nullopt, list};  // taken already
  in_force_ = list;
  std::vector<std::string> names;
  bool twice = false;
  bool too_many = false;
  for (auto& part : parts) {
    for (auto& name : part) {
      if (std::find(names.begin(), names.end(), name) != names.end()) {
        if (!twice) log_.once(LogCause::kWatchedTwice, watched_twice_line(name));
        twice = true;
        continue;
      }
      if (names.size() == protocol::MAX_WATCHED) {
        too_many = true;
        // This leaves the current part only; a later part stops at its first name that is not a
        // repeat.
        break;
      }
      names.push_back(std::move(name));
    }
  }
  if (too_many) log_.once(LogCause::kTooManyWatched, TOO_MANY_WATCHED_LINE);
  return {std::move(names), list};
}

}  // namespace brenlow::xplane::detail
