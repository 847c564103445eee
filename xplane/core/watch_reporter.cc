// The watched datarefs looked up, read and reported, a frame's share at a
// time.

#include "xplane/core/watch_reporter.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace brenlow::xplane::detail {

// Watches a bounded set of datarefs and reports their values, spreading reads and reports over
// many steps. read_all starts a pass that step carries on through read_next_, sending changed
// values; step then serves the entries marked due, out of the same share of reports. due_ must
// equal the number of watched entries whose due flag is set, so flag and count change together.
WatchReporter::WatchReporter(Sim& sim, NameCache& names) : sim_(sim), names_(names) {}

void WatchReporter::mark_due(Watched& w) {
  if (w.due) return;
  w.due = true;
  ++due_;
}

// Clearing ref first leaves a name that is not found, or has no usable index, out of the reads.
// Clearing reported makes the next value read go out even if it equals the last one sent.
void WatchReporter::look_up(Watched& w) {
  w.ref = nullptr;
  w.reported = false;
  const FoundDataref found = names_.dataref(w.name.name, w.text);
  if (found.ref == nullptr) return;
  if (auto index = names_.usable_index(found, w.name.index, w.text)) {
    w.ref = found.ref;
    w.types = found.types;
    w.index = *index;
  }
}

void WatchReporter::set(std::vector<std::string> names) {
  count_ = 0;
  due_ = 0;
  next_ = 0;
  reading_ = false;
  read_again_ = false;
  for (auto& name : names) {
    if (count_ == watched_.size()) break;
    Watched& w = watched_[count_++];
    // The name must already be known to parse, as the result is dereferenced unchecked. It is
    // parsed before the move below takes the string away.
    w.name = *parse_dataref_name(name);
    w.text = std::move(name);
    w.due = false;
    look_up(w);
  }
  report_all();
}

void WatchReporter::look_up_again() {
  for (std::size_t i = 0; i < count_; ++i) look_up(watched_[i]);
  report_all();
}

// Nothing is marked due here: a name found now has reported false, so the next read pass sends it.
void WatchReporter::look_up_missing() {
  for (std::size_t i = 0; i < count_; ++i) {
    if (watched_[i].ref == nullptr) look_up(watched_[i]);
  }
}

void WatchReporter::report_all() {
  for (std::size_t i = 0; i < count_; ++i) mark_due(watched_[i]);
}

void WatchReporter::send(Watched& w, double value, DatagramWriter& out,
                         std::size_t& share) {
  // Orphaned, it reads 0 and is never reported (as for the states).
  if (!sim_.is_good(w.ref) || !std::isfinite(value)) {
    // The mark is dropped although nothing was sent; otherwise step would try this entry again on
    // each call.
    if (w.due) {
      w.due = false;
      --due_;
    }
    return;
  }
  // With the share used up, the entry stays due or becomes so, and a later step reads it afresh
  // before sending.
  if (share == 0) {
    mark_due(w);
    return;
  }
  --share;
  if (w.due) {
    w.due = false;
    --due_;
  }
  w.reported = true;
  w.last = value;
  out.xp_dataref(w.text, value);
}

// A request during a pass is only noted, as starting over could keep the end of the list from
// being read. Several such requests lead to one further pass.
void WatchReporter::read_all() {
  if (reading_) {
    read_again_ = true;
    return;
  }
  reading_ = true;
  read_next_ = 0;
}

void WatchReporter::step(DatagramWriter& out) {
  std::size_t share = protocol::WATCH_REPORTS_PER_FRAME;
  if (!reading_ && read_again_) {
    read_again_ = false;
    reading_ = true;
    read_next_ = 0;
  }
  if (reading_) {
    const std::size_t end = std::min(count_, read_next_ + WATCH_READS_PER_FRAME);
    for (; read_next_ < end; ++read_next_) {
      Watched& w = watched_[read_next_];
      if (w.ref == nullptr) continue;
      const std::optional<double> value = sim_.read(w.ref, w.index, w.types);
      // One not read (and not due) waits for the next read.
      if (!value || (!w.due && w.reported && *value == w.last)) continue;
      // Due ones are sent below, in their turn.
      if (!w.due) send(w, *value, out, share);
    }
    if (read_next_ >= count_) reading_ = false;
  }
  if (due_ == 0) return;
  // Starts at the entry where the share last ran out and wraps round, so early entries cannot keep
  // later ones waiting. With 10 entries and next_ at 7, the order is 7, 8, 9, 0 and so on.
  const std::size_t start = next_ < count_ ? next_ : 0;
  for (std::size_t n = 0; n < count_ && due_ > 0; ++n) {
    const std::size_t i = (start + n) % count_;
    Watched& w = watched_[i];
    if (!w.due) continue;
    if (share == 0) {
      next_ = i;
      return;
    }
    const std::optional<double> value =
        w.ref == nullptr ? std::nullopt : sim_.read(w.ref, w.index, w.types);
    if (!value) {
      w.due = false;
      --due_;
      continue;
    }
    send(w, *value, out, share);
  }
  next_ = start;
}

}  // namespace brenlow::xplane::detail
