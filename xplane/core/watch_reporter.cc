// The watched datarefs looked up, read and reported.

#include "xplane/core/watch_reporter.h"

#include <cmath>
#include <optional>
#include <utility>

namespace brenlow::xplane::detail {

// Keeps a list of named datarefs and sends each one's value when it differs from the last sent.
// set() fills the slots and look_up() ties each to a handle, or leaves it null so that report()
// skips it. Both set() and look_up_again() also raise all_, which the next report() uses up.
WatchReporter::WatchReporter(Sim& sim, NameCache& names) : sim_(sim), names_(names) {}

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
  for (auto& name : names) {
    if (count_ == watched_.size()) break;
    Watched& w = watched_[count_++];
    // Parsed before the move below, which takes the string's contents. The result is dereferenced
    // unchecked, so names must be valid.
    w.name = *parse_dataref_name(name);
    w.text = std::move(name);
    look_up(w);
  }
  all_ = true;
}

void WatchReporter::look_up_again() {
  for (std::size_t i = 0; i < count_; ++i) look_up(watched_[i]);
  all_ = true;
}

void WatchReporter::look_up_missing() {
  for (std::size_t i = 0; i < count_; ++i) {
    // Found entries keep their last value; look_up() clears `reported`, so a newly found one is
    // sent without all_.
    if (watched_[i].ref == nullptr) look_up(watched_[i]);
  }
}

void WatchReporter::report(DatagramWriter& out) {
  const bool all = all_;
  all_ = false;
  for (std::size_t i = 0; i < count_; ++i) {
    Watched& w = watched_[i];
    if (w.ref == nullptr) continue;
    const std::optional<double> value = sim_.read(w.ref, w.index, w.types);
    if (!value || (!all && w.reported && *value == w.last)) continue;
    // Orphaned, it reads 0 and is never reported (as for the states).
    if (!sim_.is_good(w.ref) || !std::isfinite(*value)) continue;
    w.reported = true;
    w.last = *value;
    out.xp_dataref(w.text, *value);
  }
}

}  // namespace brenlow::xplane::detail
