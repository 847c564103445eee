// FindAndLearn: the peer's answers checked and handed on, the retries' timer.

#include "simlink/find_and_learn.h"

#include <asio/post.hpp>
#include <nlohmann/json.hpp>

#include <utility>

#include "json_scan.h"
#include "logging.h"
#include "protocol/protocol.h"
#include "simlink/command_link.h"

namespace brenlow::simlink {

// The finder sends and reads the learned entries through these callbacks, which run inside calls
// made with mutex_ held; they must not take it again. learning_ is declared before finder_, so it
// exists for as long as the finder can ask it.
FindAndLearn::FindAndLearn(asio::io_context& io, CommandLink& link, StateSink& states,
                           NameFinder::Config config)
    : io_(io),
      link_(link),
      learning_(states),
      finder_(
          [this](const std::string& datagram) {
            return link_.send_xp_datagram(datagram);
          },
          states, [this](NameKind kind) { return learning_.learned_entries(kind); },
          config),
      timer_(io) {}

void FindAndLearn::peer_heard(bool hello) {
  std::scoped_lock lock(mutex_);
  // Another aircraft may have other faults: each is told again.
  if (hello) told_left_out_.clear();
  // Hearing the peer can change when the finder next wants to act, hence the arm() after it, as
  // after the other finder calls that may move its deadline.
  finder_.peer_heard(hello, NameFinder::Clock::now());
  arm();
}

// True means the type belongs here, not that the datagram was good: a refused one also returns
// true, so the caller does not try it elsewhere.
bool FindAndLearn::take(std::string_view type, const JsonScan& datagram) {
  if (type != protocol::XP_FOUND && type != protocol::XP_LEARNING &&
      type != protocol::XP_LEARNED && type != protocol::XP_CATALOGUE) {
    return false;
  }
  std::scoped_lock lock(mutex_);
  // The cause of a bad datagram is said once until a good one of its type.
  auto good = [&] {
    // Entries have the form "type: why", so the prefix picks out this type's causes and leaves the
    // other types' warnings silenced.
    std::erase_if(warned_, [&](const std::string& w) { return w.starts_with(type); });
  };
  if (type == protocol::XP_FOUND) {
    auto found = decode_xp_found(datagram);
    if (auto* why = std::get_if<std::string>(&found)) {
      warn(type, *why);
      return true;
    }
    // A datagram with some content left out still counts as good: it clears the type's warnings,
    // while its own causes are kept apart in told_left_out_, which good() does not touch.
    good();
    const FoundPart& part = std::get<FoundPart>(found);
    for (const std::string& cause : part.left_out) tell_left_out(type, cause);
    finder_.take(part);
    arm();
    return true;
  }
  if (type == protocol::XP_LEARNING) {
    auto on = decode_xp_learning(datagram);
    if (auto* why = std::get_if<std::string>(&on)) {
      warn(type, *why);
      return true;
    }
    // Absent: a brenlow.xpl that learns from the first flip.
    const nlohmann::json ready = datagram.json_member(protocol::READY);
    if (!ready.is_null() && !ready.is_boolean()) {
      warn(type, "its ready is not true or false");
      return true;
    }
    good();
    // An absent ready counts as true; only an explicit false passes false on.
    learning_.take_learning(std::get<bool>(on), !ready.is_boolean() || ready.get<bool>());
    return true;
  }
  if (type == protocol::XP_LEARNED) {
    auto learned = decode_xp_learned(datagram);
    if (auto* why = std::get_if<std::string>(&learned)) {
      warn(type, *why);
      return true;
    }
    good();
    const Learned& taken = std::get<Learned>(learned);
    for (const std::string& cause : taken.left_out) tell_left_out(type, cause);
    // No arm() here: the timer follows the finder's deadline alone, and this call does not involve
    // the finder.
    learning_.take_learned(taken);
    return true;
  }
  if (type == protocol::XP_CATALOGUE) {
    auto generation = decode_xp_catalogue(datagram);
    if (auto* why = std::get_if<std::string>(&generation)) {
      warn(type, *why);
      return true;
    }
    good();
    finder_.catalogue_changed(std::get<std::uint64_t>(generation),
                              NameFinder::Clock::now());
    arm();
    return true;
  }
  return false;
}

void FindAndLearn::peer_silent() {
  std::scoped_lock lock(mutex_);
  learning_.peer_silent();
}

void FindAndLearn::follow_learning(bool on) {
  std::scoped_lock lock(mutex_);
  learning_.follow_learning(on);
}

void FindAndLearn::cancel_timer() {
  // The timer is shared with arm(), and an asio timer must not be used from two threads at once.
  std::scoped_lock lock(mutex_);
  timer_.cancel();
}

void FindAndLearn::warn(std::string_view what, const std::string& why) {
  // Bounded: a few causes per type.
  if (!warned_.insert(std::string(what) + ": " + why).second) return;
  plugin_log().warn(
      "Ignoring an {} from X-Plane: {} (further ones like it are not logged until a good "
      "one)",
      what, why);
}

void FindAndLearn::tell_left_out(std::string_view what, const std::string& cause) {
  // Bounded: a few causes per type.
  if (!told_left_out_.insert(std::string(what) + ": " + cause).second) return;
  plugin_log().warn(
      "Taking an {} from X-Plane without {} (further ones like it are not logged)", what,
      cause);
}

// Keeps at most one wanted wait, set to the finder's next deadline. Call it after anything that
// may move that deadline, or the timer goes on following the old one.
void FindAndLearn::arm() {
  const auto next = finder_.next_deadline();
  if (!next) {
    if (armed_) timer_.cancel();
    armed_ = false;
    return;
  }
  // An unchanged deadline keeps its pending wait instead of aborting it and starting an equal one.
  if (armed_ && timer_.expiry() == *next) return;
  armed_ = true;
  // A pending wait ends as aborted.
  timer_.expires_at(*next);
  // A wait that had already expired when the deadline moved can no longer be aborted and arrives
  // here without an error. It then ticks with the current time and arms again, which replaces the
  // newer wait.
  timer_.async_wait([this](const std::error_code& ec) {
    if (ec == asio::error::operation_aborted) return;
    std::scoped_lock lock(mutex_);
    // Cleared before arm(), which would otherwise take an unchanged deadline for one still waited
    // for and start nothing.
    armed_ = false;
    finder_.tick(NameFinder::Clock::now());
    arm();
  });
}

void FindAndLearn::ask_names(NameKind kind, std::string group, NameListTarget target) {
  // post() never runs the handler inside this call, so a caller holding its own lock does not take
  // mutex_ under it. The handler owns its copies of the arguments, and the time is read when it
  // runs, not when the host asked.
  asio::post(io_, [this, kind, group = std::move(group), target = std::move(target)] {
    std::scoped_lock lock(mutex_);
    finder_.ask_names(kind, group, target, NameFinder::Clock::now());
    arm();
  });
}

void FindAndLearn::show_all() {
  asio::post(io_, [this] {
    // One lock for both, so no datagram is taken between the two lists being shown.
    std::scoped_lock lock(mutex_);
    learning_.show_all();
    finder_.show_all();
  });
}

}  // namespace brenlow::simlink
