// Learner: the commands registered and unregistered over frames, the
// datarefs looked up, baselined and read in turn within the frame's budget.

#include "xplane/core/learner.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "protocol/protocol.h"

namespace brenlow::xplane::detail {
namespace {

/// Log lines of starts, stops and what learning watches, per Enable.
constexpr int MAX_LEARN_LINES = 32;
/// Catalogue entries looked at per frame while building, whatever they
/// cost (the read-only ones cost no call).
constexpr std::size_t MAX_EXAMINED_PER_FRAME = 4096;

bool shape_fits(int types, int index) {
  if (index < 0)
    return (types & (Sim::kTypeInt | Sim::kTypeFloat | Sim::kTypeDouble)) != 0;
  return (types & (Sim::kTypeIntArray | Sim::kTypeFloatArray)) != 0;
}

const char* why_text(Learner::Why why) {
  switch (why) {
    case Learner::Why::kBrenlow: return "learning off (asked by brenlow)";
    case Learner::Why::kMenu: return "learning off (the menu)";
    case Learner::Why::kTimeout: return "learning off (5 minutes on)";
    case Learner::Why::kAircraft: return "learning off (the aircraft was loaded)";
    case Learner::Why::kCatalogue: return "learning off (the catalogue was built again)";
    case Learner::Why::kDisabled: return "learning off (disabled)";
  }
  return "learning off";
}

}  // namespace

Learner::Learner(CountedSim& sim, DatagramWriter& out, BoundedLog& log,
                 LearnerLimits limits)
    : sim_(sim), out_(out), log_(log), limits_(limits) {}

Learner::~Learner() { unregister(watched_); }

void Learner::say(std::string_view line) {
  if (lines_ > MAX_LEARN_LINES) return;
  // Out of memory for a log line: learning goes on or off all the same.
  try {
    if (lines_++ == MAX_LEARN_LINES) {
      log_.line("learning: further starts and stops are not logged");
      return;
    }
    log_.line(line);
  } catch (...) {
  }
}

void Learner::start() {
  if (!on_) {
    // Handlers of an earlier start still registered go first, at their pace
    // (tick), so that a registration is never made twice and the watches
    // may be reused.
    on_ = true;
    view_ = nullptr;
    say("learning on: flip a switch in the cockpit");
  }
  started_ = sim_.now();
  out_.xp_learning(true, ready());
}

void Learner::stop(Why why) {
  if (on_) {
    on_ = false;
    view_ = nullptr;
    entries_ = {};  // its memory back
    say(why_text(why));
  }
  out_.xp_learning(false, false);
}

void Learner::stop_now(Why why) {
  const bool was_on = on_;
  if (on_) {
    on_ = false;
    view_ = nullptr;
    entries_ = {};
    say(why_text(why));
  }
  unregister(watched_);
  if (was_on) out_.xp_learning(false, false);
}

void Learner::begin(const CatalogueView& view) {
  view_ = &view;
  begun_ = sim_.now();
  if (watches_.capacity() < limits_.max_commands) {
    watches_.reserve(limits_.max_commands);
    refs_.reserve(limits_.max_commands);
    watched_items_.reserve(limits_.max_commands);
  }
  watches_.clear();
  refs_.clear();
  watched_items_.clear();
  commands_taken_.clear();
  datarefs_taken_.clear();
  next_command_ = 0;
  not_found_ = 0;
  commands_done_ = false;
  phase_ = Phase::kBuilding;
  entries_.clear();
  entries_.reserve(view.datarefs.size());
  next_dataref_ = 0;
  taking_ = true;
  cursor_ = 0;
  passes_ = 0;
  last_path_ = {};
  last_ref_ = nullptr;
  last_types_ = 0;
  last_size_ = 0;
}

void Learner::move_to(const CatalogueView& view) {
  if (!on_ || view_ == nullptr || view_ == &view) {
    if (on_ && view_ != nullptr) view_ = &view;
    return;
  }
  const CatalogueView& old = *view_;
  // Commands: each watch to the same name in the new list, by the order of
  // the names (a walk of both, not a search per watch).
  std::vector<std::size_t> order;
  order.reserve(watched_);
  for (std::size_t w = 0; w < watched_; ++w) {
    if (watched_items_[w].item < old.commands.size()) order.push_back(w);
  }
  std::sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
    return watched_items_[a].item < watched_items_[b].item;
  });
  commands_taken_.assign(view.commands.size(), 0);
  for (std::size_t w = 0; w < watched_; ++w) {
    if (watched_items_[w].item >= old.commands.size()) watched_items_[w].item = kGone;
  }
  std::size_t j = 0;
  for (const std::size_t w : order) {
    const std::string& name = old.commands[watched_items_[w].item].name;
    while (j < view.commands.size() && view.commands[j].name < name) ++j;
    if (j < view.commands.size() && view.commands[j].name == name) {
      watched_items_[w].item = j;
      commands_taken_[j] = 1;
    } else {
      watched_items_[w].item = kGone;  // stays registered until learning stops
    }
  }
  next_command_ = 0;
  not_found_ = 0;
  commands_done_ = watched_ >= limits_.max_commands;
  // Datarefs: the same, the entries kept with their baselines.
  std::sort(entries_.begin(), entries_.end(),
            [](const Entry& a, const Entry& b) { return a.item < b.item; });
  datarefs_taken_.assign(view.datarefs.size(), 0);
  std::size_t kept = 0;
  j = 0;
  for (const Entry& e : entries_) {
    const std::string& name = old.datarefs[e.item].name;
    while (j < view.datarefs.size() && view.datarefs[j].name < name) ++j;
    if (j >= view.datarefs.size() || view.datarefs[j].name != name) continue;
    Entry& k = entries_[kept++];
    k = e;
    k.item = static_cast<std::uint32_t>(j);
    datarefs_taken_[j] = 1;
  }
  entries_.resize(kept);
  entries_.reserve(view.datarefs.size());
  next_dataref_ = 0;
  taking_ = true;
  cursor_ = 0;
  last_path_ = {};
  last_ref_ = nullptr;
  last_types_ = 0;
  last_size_ = 0;
  view_ = &view;
}

void Learner::tick(const CatalogueView* view) {
  if (!on_) {
    // Off: only what is left of the handlers, at the registration's pace.
    if (watched_ > 0)
      unregister(static_cast<std::size_t>(limits_.registrations_per_frame));
    return;
  }
  if (sim_.now() - started_ >= limits_.timeout_seconds) {
    stop(Why::kTimeout);
    return;
  }
  if (view_ == nullptr) {
    if (watched_ > 0) {
      // Those of the last start, at the registration's pace.
      unregister(static_cast<std::size_t>(limits_.registrations_per_frame));
      return;
    }
    if (view == nullptr) return;
    begin(*view);
  }
  int registrations = limits_.registrations_per_frame;
  if (!commands_done_) register_commands(registrations);
  int budget = limits_.reads_per_frame - sim_.reads();
  if (taking_) build(budget);
  if (phase_ != Phase::kBuilding) scan(budget);
}

void Learner::register_commands(int& budget) {
  const auto& commands = view_->commands;
  while (budget > 0 && next_command_ < commands.size()) {
    if (watched_ == limits_.max_commands) {
      if (!bound_logged_) {
        bound_logged_ = true;
        log_.line("learning: more than " + std::to_string(limits_.max_commands) +
                  " commands; the first " + std::to_string(limits_.max_commands) +
                  " of the list are watched");
      }
      next_command_ = commands.size();
      break;
    }
    if (next_command_ < commands_taken_.size() && commands_taken_[next_command_] != 0) {
      ++next_command_;  // watched since before the move
      continue;
    }
    const std::string& name = commands[next_command_].name;
    --budget;
    Sim::Ref ref = sim_.find_command(name.c_str());
    if (ref == nullptr) {
      ++not_found_;
    } else {
      watches_.push_back({this, watches_.size()});
      refs_.push_back(ref);
      watched_items_.push_back({next_command_, {}, 0, false});
      sim_.watch_command(ref, &watches_.back());
      ++watched_;
    }
    ++next_command_;
  }
  if (next_command_ < commands.size()) return;
  commands_done_ = true;
  std::string line = "learning: " + std::to_string(watched_) + " commands watched";
  if (not_found_ > 0)
    line += " (" + std::to_string(not_found_) + " of the list not found)";
  say(line);
}

void Learner::unregister(std::size_t count) {
  // From the last registered, so that the watches left are a prefix.
  for (; count > 0 && watched_ > 0; --count) {
    --watched_;
    sim_.unwatch_command(refs_[watched_], &watches_[watched_]);
  }
  if (watched_ == 0) {
    watches_.clear();
    refs_.clear();
    watched_items_.clear();
  }
}

void Learner::command_began(std::size_t tag) {
  // The peer's own runs, and the handlers still registered after a stop.
  if (!on_ || view_ == nullptr || sim_.running_own_command()) return;
  if (tag >= watched_ || tag >= watched_items_.size()) return;
  Watched& w = watched_items_[tag];
  if (w.noise || w.item >= view_->commands.size()) return;
  if (too_often(w, static_cast<float>(sim_.now() - begun_))) {
    w.noise = true;  // run by a plugin, not flipped by the pilot
    return;
  }
  const CatalogueCommand& c = view_->commands[w.item];
  out_.xp_learned_command(c.name, view_->words_of(c.words));
}

void Learner::build(int& budget) {
  const auto& datarefs = view_->datarefs;
  std::size_t examined = 0;
  while (next_dataref_ < datarefs.size() && examined < MAX_EXAMINED_PER_FRAME) {
    const CatalogueDataref& d = datarefs[next_dataref_];
    ++examined;
    if (!d.writable ||
        (next_dataref_ < datarefs_taken_.size() && datarefs_taken_[next_dataref_] != 0)) {
      ++next_dataref_;
      continue;
    }
    const std::string_view path = d.path();
    if (path != last_path_) {
      // A look-up and a read, or stop for this frame.
      if (budget < 2) return;
      char name[protocol::MAX_XP_PATH_BYTES + 1];
      const std::size_t n = std::min(path.size(), protocol::MAX_XP_PATH_BYTES);
      std::memcpy(name, path.data(), n);
      name[n] = '\0';
      --budget;
      last_path_ = path;
      last_ref_ = sim_.find_dataref(name);
      last_types_ = last_ref_ == nullptr ? 0 : sim_.dataref_types(last_ref_);
      last_size_ = 0;
      if (d.index >= 0 && shape_fits(last_types_, d.index)) {
        // An element past the array's end is never read (a plugin's own
        // array may not check).
        --budget;
        last_size_ = sim_.array_size(last_ref_, last_types_);
      }
    }
    if (last_ref_ != nullptr && shape_fits(last_types_, d.index) &&
        (d.index < 0 || d.index < last_size_)) {
      if (budget < 1) return;
      --budget;
      const auto value = sim_.read(last_ref_, d.index, last_types_);
      if (value) {
        Entry e;
        e.ref = last_ref_;
        e.baseline = *value;
        e.item = static_cast<std::uint32_t>(next_dataref_);
        e.index = d.index;
        e.types = last_types_;
        e.noise = !std::isfinite(*value);
        e.since = static_cast<float>(sim_.now() - begun_);
        entries_.push_back(e);
      }
    }
    ++next_dataref_;
  }
  if (next_dataref_ < datarefs.size()) return;
  taking_ = false;
  if (phase_ != Phase::kBuilding) return;  // what a move brought
  phase_ = Phase::kBaseline;
  passes_ = 1;
  say("learning: " + std::to_string(entries_.size()) + " datarefs read in turn");
}

void Learner::watching() {
  phase_ = Phase::kWatching;
  out_.xp_learning(true, true);
}

void Learner::scan(int& budget) {
  if (entries_.empty()) {
    // No dataref to take a baseline of: commands are learned already.
    if (phase_ == Phase::kBaseline) watching();
    return;
  }
  const double now = sim_.now();
  // Each entry at most once a frame, noise included (not read).
  for (std::size_t looked = 0; looked < entries_.size() && budget > 0; ++looked) {
    Entry& e = entries_[cursor_];
    if (!e.noise) {
      --budget;
      const auto value = sim_.read(e.ref, e.index, e.types);
      if (value && *value != e.baseline) {
        if (phase_ == Phase::kBaseline || !std::isfinite(*value) ||
            now - begun_ - e.since < limits_.baseline_seconds) {
          e.noise = true;
        } else {
          changed(e, *value);
        }
      }
    }
    if (++cursor_ == entries_.size()) {
      cursor_ = 0;
      ++passes_;
      if (phase_ == Phase::kBaseline && passes_ >= 2 &&
          now - begun_ >= limits_.baseline_seconds)
        watching();
    }
  }
}

template <typename Reported>
bool Learner::too_often(Reported& r, float at) const {
  if (r.reports == MAX_REPORTS_IN_WINDOW) {
    if (at - r.reported[0] < limits_.noise_window_seconds) return true;
    std::copy(r.reported.begin() + 1, r.reported.end(), r.reported.begin());
    --r.reports;
  }
  r.reported[r.reports++] = at;
  return false;
}

void Learner::changed(Entry& e, double value) {
  if (too_often(e, static_cast<float>(sim_.now() - begun_))) {
    e.noise = true;
    return;
  }
  e.baseline = value;
  const CatalogueDataref& d = view_->datarefs[e.item];
  out_.xp_learned_dataref(d.name, value, view_->words_of(d.words));
}

}  // namespace brenlow::xplane::detail
