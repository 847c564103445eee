// Finder.

#include "xplane/core/finder.h"

#include <algorithm>
#include <utility>

#include "protocol/protocol.h"

namespace brenlow::xplane {

Finder::Finder(Catalogue& catalogue, detail::BoundedLog& log, detail::DatagramWriter& out)
    : catalogue_(catalogue), log_(log), out_(out) {}

void Finder::request(NameKind kind, std::optional<std::string> group) {
  // Asked for even when the request turns out to be a repeat or is dropped below.
  catalogue_.want();
  // Only a request not yet begun can stand in for this one. Once some parts are out, a repeat is
  // queued so that its asker gets the list from part 1.
  const bool waits = std::any_of(queue_.begin(), queue_.end(), [&](const Request& r) {
    return r.next == 0 && r.kind == kind && r.group == group;
  });
  if (waits) return;
  // Checked after the repeats, so asking again for something already waiting is not logged as a
  // drop.
  if (queue_.size() >= MAX_FIND_REQUESTS) {
    log_.once(detail::LogCause::kTooManyFinds,
              "xp_find: more than 16 requests waiting: further ones are dropped until "
              "they are answered (not logged again)");
    return;
  }
  Request& r = queue_.emplace_back();
  r.kind = kind;
  r.group = std::move(group);
}

void Finder::request(detail::XpFindRequest r) {
  if (r.problem) {
    log_.once(r.problem->cause, r.problem->line);
    return;
  }
  request(r.datarefs ? NameKind::kDatarefs : NameKind::kCommands, std::move(r.group));
}

void Finder::begin(Request& r) {
  // tick compares this with the current generation to notice that a list being sent has gone
  // stale.
  r.generation = catalogue_.generation();
  // Parts count from 1, and 0 means not begun; a request begun again therefore starts over from
  // its first part.
  r.next = 1;
  const bool commands = r.kind == NameKind::kCommands;
  const std::string_view kind =
      commands ? protocol::KIND_COMMANDS : protocol::KIND_DATAREFS;
  if (!r.group) {
    const auto groups = catalogue_.groups(r.kind);
    const std::size_t sent = std::min(groups.size(), protocol::MAX_GROUPS);
    if (sent < groups.size()) {
      log_.once(commands ? detail::LogCause::kManyCommandGroups
                         : detail::LogCause::kManyDatarefGroups,
                "xp_find: more than 2000 groups of " + std::string(kind) +
                    ": the first 2000 are sent (not logged again)");
    }
    // assign replaces whatever an earlier begin left in the items.
    r.items.assign(groups.begin(), groups.begin() + static_cast<std::ptrdiff_t>(sent));
  } else {
    // A group holds at most MAX_GROUP_NAMES: the catalogue splits larger ones.
    catalogue_.names_of(r.kind, *r.group, r.items, r.words, protocol::MAX_GROUP_NAMES);
  }
  r.parts.emplace(kind,
                  r.group ? std::optional<std::string_view>(*r.group) : std::nullopt,
                  r.items, r.words);
}

void Finder::tick() {
  // The first generation seen is only noted; later changes are announced. Going from 0 to 1 sends
  // nothing, from 1 to 2 sends generation 2, ahead of any parts.
  if (catalogue_.generation() != told_) {
    // Another catalogue in force: brenlow asks for its lists again.
    if (told_ != 0) {
      out_.send(R"({"type": "xp_catalogue", "generation": )" +
                std::to_string(catalogue_.generation()) + "}");
    }
    told_ = catalogue_.generation();
  }
  if (queue_.empty()) return;
  // Requests stay queued while there is no catalogue and are answered in a later tick.
  if (catalogue_.view() == nullptr) {
    catalogue_.want();  // built again for the aircraft loaded since
    return;
  }
  // One budget for the whole queue: if it were 4, requests of 3 and 5 parts would send 3 and 1,
  // and the second would resume at part 2 in the next tick.
  int left = protocol::FOUND_PARTS_PER_FRAME;
  while (left > 0 && !queue_.empty()) {
    Request& r = queue_.front();
    // Begun from a catalogue built since: its items are gone.
    if (r.next == 0 || r.generation != catalogue_.generation()) begin(r);
    for (; left > 0 && r.next <= r.parts->parts(); --left, ++r.next) {
      r.parts->write(r.next, part_);
      out_.send(part_);
    }
    // Removed only after its last part; a request the budget interrupted stays in front. `r`
    // dangles after the pop.
    if (r.next > r.parts->parts()) queue_.pop_front();
  }
}

}  // namespace brenlow::xplane
