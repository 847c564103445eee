// NameFinder: requests in flight, their parts, retries and the cache.

#include "simlink/name_finder.h"

#include <algorithm>
#include <utility>

#include "logging.h"

namespace brenlow::simlink {
namespace {

// The order in which the two group lists are asked for and shown.
constexpr NameKind KINDS[] = {NameKind::kCommands, NameKind::kDatarefs};

std::string what_of(NameKind kind, std::string_view group) {
  if (group.empty()) return "the groups of " + std::string(kind_text(kind));
  return "the " + std::string(kind_text(kind)) + " of " + escape_for_log(group);
}

}  // namespace

NameFinder::NameFinder(Send send, StateSink& states, Learned learned, Config config)
    : send_(std::move(send)),
      states_(states),
      learned_(std::move(learned)),
      config_(config) {}

// First contact, by either datagram, asks only for the two group lists: nothing is cached or in
// flight yet. Later heartbeats return at once; a later hello goes through refresh().
void NameFinder::peer_heard(bool hello, Clock::time_point now) {
  if (heard_ && !hello) return;
  const bool first = !heard_;
  heard_ = true;
  // A peer that starts again counts its catalogues afresh; what it has now
  // is asked for here.
  generation_.reset();
  // The lists asked for now cover a held-back change. last_refresh_ stays as it is, so a hello
  // does not delay the next xp_catalogue.
  refresh_due_.reset();
  if (first) {
    for (NameKind kind : KINDS) ask(kind, "", now);
    return;
  }
  refresh(now);  // another aircraft: other names
}

void NameFinder::catalogue_changed(std::uint64_t generation, Clock::time_point now) {
  // Before the peer is heard nothing is cached, and hearing it asks anyway;
  // a repeat of the last change is the same catalogue.
  if (!heard_ || generation_ == generation) return;
  // Noted before the rate check, so that a repeat of a held-back change is ignored too.
  generation_ = generation;
  if (last_refresh_ && now < *last_refresh_ + REFRESH_PERIOD) {
    // Counted from the last refresh, not from `now`, so that a steady storm cannot push it out:
    // after a refresh at 5.0 s, changes at 5.3 s and 5.4 s both wait for the one at 6.0 s.
    if (!refresh_due_) refresh_due_ = *last_refresh_ + REFRESH_PERIOD;
    if (!storm_told_) {
      storm_told_ = true;
      plugin_log().info(
          "X-Plane's names change more than once a second: its lists are asked for "
          "again at most once a second");
    }
    return;
  }
  storm_told_ = false;
  plugin_log().info("X-Plane's names changed (catalogue {}): asking for its lists again",
                    generation);
  last_refresh_ = now;
  refresh(now);
}

void NameFinder::refresh(Clock::time_point now) {
  refresh_due_.reset();
  cache_.clear();
  cache_bytes_ = 0;
  // What is in flight is asked afresh: parts of the old catalogue's answer
  // do not mix with the new one's.
  for (Request& request : in_flight_) {
    // Zero parts makes take() build `got` anew at the next part. The targets stay, so the waiting
    // lists still get their answer, and `asked` at 0 gives back the full number of retries.
    request.parts = 0;
    request.got.clear();
    request.received = 0;
    request.entries = 0;
    request.asked = 0;
    send_request(request, now);
  }
  // After the loop, so that a group list already in flight is found by ask() and not sent twice.
  for (NameKind kind : KINDS) ask(kind, "", now);
}

NameFinder::Request* NameFinder::find(NameKind kind, std::string_view group) {
  for (Request& request : in_flight_) {
    if (request.kind == kind && request.group == group) return &request;
  }
  return nullptr;
}

// A request already in flight keeps its deadline and its count of asks; asking again does not
// prolong the wait.
void NameFinder::ask(NameKind kind, const std::string& group, Clock::time_point now) {
  if (find(kind, group) != nullptr) return;
  if (in_flight_.size() >= MAX_IN_FLIGHT) {
    // The oldest group's names that no list waits for goes first; the
    // group lists, which every list waits for, last.
    auto idle = std::find_if(in_flight_.begin(), in_flight_.end(), [](const Request& r) {
      return r.targets.empty() && !r.group.empty();
    });
    // Makes room before the new request is added, so the new one is never the one dropped;
    // ask_names() relies on finding it.
    in_flight_.erase(idle != in_flight_.end() ? idle : in_flight_.begin());
  }
  Request& request = in_flight_.emplace_back();
  request.kind = kind;
  request.group = group;
  send_request(request, now);
}

// The result of send_ is not used: a datagram that could not be sent is treated like an unanswered
// one and goes out again at the deadline.
void NameFinder::send_request(Request& request, Clock::time_point now) {
  ++request.asked;
  request.deadline = now + config_.retry;
  send_(
      encode_xp_find(request.kind, request.group.empty()
                                       ? std::nullopt
                                       : std::optional<std::string_view>(request.group)));
}

void NameFinder::ask_names(NameKind kind, const std::string& group,
                           const NameListTarget& target, Clock::time_point now) {
  // Comes before every early return: otherwise a late answer for the group the list has left would
  // overwrite what is shown below.
  forget_target(target);
  if (group == protocol::LEARNED_GROUP) {
    const std::vector<std::string> names = learned_(kind);
    states_.show_names(target, names);
    return;
  }
  if (group == protocol::NOT_ANSWERING) {
    if (heard_) ask(kind, "", now);
    return;
  }
  if (!heard_) {
    // Nothing is asked of a peer not heard from.
    const std::string none[] = {std::string(protocol::NOT_ANSWERING)};
    states_.show_names(target, none);
    return;
  }
  if (const auto* names = cached(kind, group)) {
    states_.show_names(target, *names);
    return;
  }
  ask(kind, group, now);
  Request* request = find(kind, group);
  // Not null: ask() has either found this request or just added it. Beyond the bound, the list
  // that has waited longest makes way.
  if (request->targets.size() >= MAX_TARGETS)
    request->targets.erase(request->targets.begin());
  request->targets.push_back(target);
}

void NameFinder::forget_target(const NameListTarget& target) {
  for (Request& request : in_flight_) std::erase(request.targets, target);
}

void NameFinder::take(const FoundPart& part) {
  Request* request = find(part.kind, part.group ? std::string_view(*part.group) : "");
  if (request == nullptr) return;
  // The count of parts identifies an assembly; a different one discards what was collected.
  if (request->parts != part.parts) {
    // The first part, or a catalogue rebuilt between two answers.
    request->parts = part.parts;
    request->got.assign(static_cast<std::size_t>(part.parts), std::nullopt);
    request->received = 0;
    request->entries = 0;
  }
  // Parts count from 1, slots from 0: part 2 of 2 goes to slot 1. This relies on 1 <= part <=
  // parts.
  auto& slot = request->got[static_cast<std::size_t>(part.part - 1)];
  if (slot) return;  // a repeat, from an answer asked again
  const std::size_t limit = part.group ? MAX_GROUP_ENTRIES : protocol::MAX_GROUPS;
  // Checked before storing, over all parts so far: 75 names and then 76 make 151 and drop the
  // request, while exactly 150 pass.
  if (request->entries + part.entries.size() > limit) {
    plugin_log().warn("Ignoring {} from X-Plane: more than {}",
                      what_of(part.kind, request->group), limit);
    in_flight_.remove_if([request](const Request& r) { return &r == request; });
    return;
  }
  request->entries += part.entries.size();
  if (part.group && !part.words.empty()) {
    // A name beside its words: the list's entry.
    std::vector<std::string> entries;
    entries.reserve(part.entries.size());
    // Needs one word string per entry, an empty one where a name has none.
    for (std::size_t i = 0; i < part.entries.size(); ++i)
      entries.push_back(list_entry(part.entries[i], part.words[i], *part.group));
    slot = std::move(entries);
  } else {
    slot = part.entries;
  }
  // Only newly filled slots are counted, so reaching `parts` means that no slot is empty, which
  // complete() needs to dereference them.
  if (++request->received < request->parts) return;
  complete(*request);
  in_flight_.remove_if([request](const Request& r) { return &r == request; });
}

// Joins the parts by number, not by arrival. It moves the entries out, so the request is of no use
// afterwards and take() removes it.
void NameFinder::complete(Request& request) {
  std::vector<std::string> entries;
  entries.reserve(request.entries);
  for (auto& got : request.got) {
    for (auto& entry : *got) entries.push_back(std::move(entry));
  }
  if (request.group.empty()) {
    show_groups(request.kind, std::move(entries));
    return;
  }
  // Shown before caching, which moves the entries away.
  for (const NameListTarget& target : request.targets)
    states_.show_names(target, entries);
  cache(request.kind, request.group, std::move(entries));
}

// Also takes the placeholder from give_up(), which replaces the last good list. For example, "(top
// level)", "(this cockpit) (1)", "sim/a/b" becomes "(learned)", "(this cockpit) (1)", "(top
// level)", "sim/a/b".
void NameFinder::show_groups(NameKind kind, std::vector<std::string> groups) {
  // The cockpit's own names right after the learned ones, in the peer's
  // order; then the rest in theirs.
  std::stable_partition(groups.begin(), groups.end(),
                        [](const std::string& group) { return is_cockpit_group(group); });
  groups.insert(groups.begin(), std::string(protocol::LEARNED_GROUP));
  auto& kept = groups_[kind == NameKind::kCommands ? 0 : 1];
  kept = std::move(groups);
  if (shown_) states_.show_groups(kind, kept);
}

void NameFinder::show_all() {
  shown_ = true;
  for (NameKind kind : KINDS) {
    const auto& kept = groups_[kind == NameKind::kCommands ? 0 : 1];
    // LEARNED_GROUP is put in every kept list, so an empty one means that nothing has arrived or
    // been given up yet.
    if (!kept.empty()) states_.show_groups(kind, kept);
  }
}

void NameFinder::tick(Clock::time_point now) {
  // Runs before the retries: it gives each request in flight a new deadline, so the loop does not
  // send them a second time.
  if (refresh_due_ && *refresh_due_ <= now) {
    last_refresh_ = now;
    refresh(now);
  }
  for (auto it = in_flight_.begin(); it != in_flight_.end();) {
    if (it->deadline > now) {
      ++it;
      continue;
    }
    // `asked` includes the first request. With 2 retries of 1 s each, requests go out at 0, 1 and
    // 2 s, and the one at 3 s finds asked = 3 and gives up.
    if (it->asked <= config_.retries) {
      send_request(*it, now);
      ++it;
      continue;
    }
    give_up(*it);
    it = in_flight_.erase(it);
  }
}

void NameFinder::give_up(const Request& request) {
  plugin_log().warn("X-Plane did not answer: {} did not arrive after {} requests",
                    what_of(request.kind, request.group), request.asked);
  if (request.group.empty()) {
    show_groups(request.kind, {std::string(protocol::NOT_ANSWERING)});
    return;
  }
  // The placeholder is not cached, so picking the group again sends a new request.
  const std::string none[] = {std::string(protocol::NOT_ANSWERING)};
  for (const NameListTarget& target : request.targets) states_.show_names(target, none);
}

std::optional<NameFinder::Clock::time_point> NameFinder::next_deadline() const {
  std::optional<Clock::time_point> next = refresh_due_;
  // Looks at every request, since the list is ordered by age and a retried old one can be due
  // after a newer one.
  for (const Request& request : in_flight_) {
    if (!next || request.deadline < *next) next = request.deadline;
  }
  return next;
}

const std::vector<std::string>* NameFinder::cached(NameKind kind,
                                                   std::string_view group) {
  for (auto it = cache_.begin(); it != cache_.end(); ++it) {
    if (it->kind != kind || it->group != group) continue;
    // Moves the node to the front without copying it, which keeps the back the least recently
    // used. The returned pointer holds only until that entry leaves the cache.
    cache_.splice(cache_.begin(), cache_, it);
    return &cache_.front().names;
  }
  return nullptr;
}

void NameFinder::cache(NameKind kind, const std::string& group,
                       std::vector<std::string> names) {
  std::size_t bytes = group.size() + sizeof(Cached);
  for (const std::string& name : names) bytes += name.size() + sizeof(std::string);
  // Tested before anything is evicted, so a group that cannot fit does not empty the cache in
  // vain. It also ensures that the eviction loop below ends with enough room.
  if (bytes > MAX_CACHE_BYTES) return;
  // An older entry of the same group goes first, with its bytes, so that none is held or counted
  // twice.
  std::erase_if(cache_, [&](const Cached& c) {
    const bool same = c.kind == kind && c.group == group;
    if (same) cache_bytes_ -= c.bytes;
    return same;
  });
  while (!cache_.empty() && cache_bytes_ + bytes > MAX_CACHE_BYTES) {
    cache_bytes_ -= cache_.back().bytes;
    cache_.pop_back();
  }
  cache_.push_front(Cached{kind, group, std::move(names), bytes});
  cache_bytes_ += bytes;
}

}  // namespace brenlow::simlink
