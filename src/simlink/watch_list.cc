// WatchList: merging, numbering, the parts' sends and their confirmation.

#include "simlink/watch_list.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <set>

#include "json_scan.h"
#include "logging.h"
#include "protocol/protocol.h"
#include "simlink/datagram.h"

namespace brenlow::simlink {
namespace {

// Keeps the peer told which datarefs to report. A send gathers the names through names_, merges
// them, encodes them as parts under a new number and arms the timer; then take_watching() confirms
// the list, or on_timer() repeats or replaces it and gives up after the last retry. send_new()
// only sets pending_ while a list is unanswered, and the confirmation or the timer turns that into
// a send. The private methods rely on mutex_ being held already. The enum's values are bit
// positions in dropped_, one for each reason to ignore an answer.
enum WatchingCause { kWatchingNotList, kWatchingNotCount, kWatchingNeverSent };

/// A whole number from 1 (from 0 when `zero`) up to `max`, or nothing.
std::optional<std::uint64_t> whole(const nlohmann::json& value, bool zero, double max) {
  if (!value.is_number()) return std::nullopt;
  const double n = value.get<double>();
  // Written as a negated equality so that a NaN is refused along with fractions such as 1.5. The
  // range must be checked before the cast, since converting a double outside the target's range is
  // undefined.
  if (!(n == std::trunc(n)) || n < (zero ? 0 : 1) || n > max) return std::nullopt;
  return static_cast<std::uint64_t>(n);
}

}  // namespace

WatchList::WatchList(asio::io_context& io, Send send, Names names,
                     std::chrono::milliseconds retry, int retries)
    : send_(std::move(send)),
      names_(std::move(names)),
      retry_(retry),
      retries_(retries),
      timer_(io) {}

std::vector<std::string> WatchList::merge(std::span<const std::string> sliders,
                                          std::span<const std::string> values,
                                          bool* cut) {
  std::vector<std::string> merged;
  // The views point into the callers' strings, not into merged, whose elements move when it grows.
  std::set<std::string_view> seen;
  bool left_out = false;
  for (auto list : {sliders, values}) {
    for (const std::string& name : list) {
      // Repeats are skipped before the bound is looked at, so a repeat of a name already kept does
      // not count as left out.
      if (!seen.insert(name).second) continue;
      if (merged.size() >= protocol::MAX_WATCHED) {
        left_out = true;
        continue;
      }
      merged.push_back(name);
    }
  }
  if (cut != nullptr) *cut = left_out;
  return merged;
}

void WatchList::send_new() {
  std::scoped_lock lock(mutex_);
  // confirmed_ starts as true, so the first change goes out at once. After giving up no timer is
  // armed that could pick up pending_, so that case must send at once too.
  if (!confirmed_ && !given_up_) {
    pending_ = true;
    return;
  }
  send_new_locked();
}

void WatchList::send_now() {
  std::scoped_lock lock(mutex_);
  send_new_locked();
}

void WatchList::send_new_locked() {
  std::vector<std::string> sliders, values;
  // This calls out with mutex_ held. The callback must not call back into this object, because
  // std::mutex is not recursive.
  names_(&sliders, &values);
  bool cut = false;
  const std::vector<std::string> names = merge(sliders, values, &cut);
  if (cut && !warned_cut_) {
    warned_cut_ = true;
    plugin_log().warn(
        "The X-Plane dataref sliders and value states name more than {} datarefs: only "
        "the first {} follow the aircraft",
        protocol::MAX_WATCHED, protocol::MAX_WATCHED);
  }
  // Nothing to say while there never were names; an emptied list is sent, so
  // that the peer stops reporting.
  pending_ = false;
  if (names.empty() && list_ == 0) return;
  ++list_;
  parts_ = encode_xp_watch_parts(names, list_);
  count_ = names.size();
  confirmed_ = false;
  given_up_ = false;
  tries_ = 0;
  plugin_log().info("X-Plane datarefs watched: list {}, {} names in {} parts", list_,
                    count_, parts_.size());
  send_parts_locked();
  arm_locked();
}

void WatchList::send_parts_locked() {
  for (const std::string& part : parts_) {
    // The encoder keeps to the bound; this guards it.
    if (part.size() > protocol::MAX_DATAGRAM_BYTES) {
      plugin_log().error("Not sending an xp_watch part of {} bytes: the limit is {}",
                         part.size(), protocol::MAX_DATAGRAM_BYTES);
      continue;
    }
    // The result is not looked at: a part that did not go is covered by the retries, which send
    // all the parts again.
    send_(part);
  }
}

void WatchList::arm_locked() {
  // Setting a new expiry cancels a wait still outstanding, so a newer list takes the timer over
  // from the one before.
  timer_.expires_after(retry_);
  timer_.async_wait([this, list = list_](const std::error_code& ec) {
    if (ec) return;
    std::scoped_lock lock(mutex_);
    // A handler already queued when the timer was set anew still runs without an error. The number
    // it captured tells that its list is no longer the latest.
    if (list == list_) on_timer();
  });
}

void WatchList::on_timer() {
  // The answer may arrive after this handler was queued, when cancelling the timer can no longer
  // stop it.
  if (confirmed_) return;
  // A change waited for this list: the newer list goes in its place.
  if (pending_) {
    send_new_locked();
    return;
  }
  // With retries_ at 2 a list goes out three times: the first and second expiry send it again, and
  // the third falls through to the warning.
  if (tries_ < retries_) {
    ++tries_;
    plugin_log().info("X-Plane datarefs watched: list {} sent again (no answer)", list_);
    send_parts_locked();
    arm_locked();
    return;
  }
  plugin_log().warn(
      "brenlow.xpl did not confirm the X-Plane datarefs watched (list {}, {} names): "
      "the value states and sliders may not follow the aircraft",
      list_, count_);
  given_up_ = true;
}

void WatchList::drop(int cause, std::string_view why) {
  const unsigned bit = 1u << cause;
  if ((dropped_ & bit) != 0) return;
  dropped_ |= bit;
  plugin_log().warn(
      "Ignoring an xp_watching: {} (further ones like it are not logged until a good "
      "one)",
      why);
}

void WatchList::take_watching(const JsonScan& datagram) {
  std::scoped_lock lock(mutex_);
  const auto list = whole(datagram.json_member(protocol::LIST), false, 1e18);
  if (!list) return drop(kWatchingNotList, "its list is not a list number");
  const auto names = whole(datagram.json_member(protocol::NAMES), true,
                           static_cast<double>(protocol::MAX_WATCHED));
  if (!names) return drop(kWatchingNotCount, "its names are not a count from 0 to 256");
  // Before the first list list_ is 0, so every valid number ends here.
  if (*list > list_) return drop(kWatchingNeverSent, "it is for a list never sent");
  // Any well-formed answer for a list that was sent resets the log limits, even one for an earlier
  // list, so this comes before the test for those.
  dropped_ = 0;
  if (*list < list_ || confirmed_) return;  // an earlier list's, or said already
  confirmed_ = true;
  timer_.cancel();
  if (*names < count_) {
    plugin_log().warn("brenlow.xpl watches {} of the {} X-Plane datarefs of list {}",
                      *names, count_, *list);
  } else {
    plugin_log().info("brenlow.xpl watches list {}: {} names", *list, *names);
  }
  // The change held back by send_new() goes now; the send arms the timer that was cancelled above.
  if (pending_) send_new_locked();
}

void WatchList::cancel_timer() {
  std::scoped_lock lock(mutex_);
  timer_.cancel();
}

}  // namespace brenlow::simlink
