// XpSliders: checks, the two conversions and the registry.

#include "simlink/xp_sliders.h"

#include <algorithm>
#include <cmath>

#include "logging.h"
#include "state_sink.h"
#include "xp_name.h"

namespace brenlow::simlink {

// Turns a slider's text fields into checked numbers, converts between positions 0 to 100 and
// dataref values, and keeps placed sliders in step with the aircraft. learn() registers instances
// and derives the watched names from them. follow() shows an incoming value on the sliders of that
// name, but marks those the user moved within `quiet` as waiting; next_catch_up() tells when the
// first of them is due, and catch_up() then shows the latest value. check_xp_slider() returns the
// name of the first bad field, or an empty text, and fills *fields only when all three pass.
std::string_view check_xp_slider(std::string_view name, std::string_view min,
                                 std::string_view max, XpSliderFields* fields) {
  const std::string_view trimmed = trim_xp_text(name);
  if (!valid_xp_name(trimmed)) return "name";
  const auto low = parse_xp_value(min);
  if (!low) return "min";
  const auto high = parse_xp_value(max);
  if (!high) return "max";
  *fields = {std::string(trimmed), *low, *high};
  return {};
}

// min may be larger than max, for a slider that works in reverse: from 10 to 0, position 25 gives
// 10 + (-250 / 100) = 7.5.
double xp_slider_value(const XpSliderFields& fields, double position) {
  // Each end writes its own value exactly.
  if (fields.min == fields.max || position <= 0.0) return fields.min;
  if (position >= 100.0) return fields.max;
  // Two finite ends can still have an infinite difference: -1e308 and 1e308 are 2e308 apart, more
  // than a double holds.
  const double span = fields.max - fields.min;
  double value;
  if (std::isfinite(span)) {
    // Dividing last keeps decimal settings decimal: 33.5 of 0..3 is 1.005;
    // dividing first keeps a span near a double's largest from overflowing.
    const double scaled = position * span;
    value =
        fields.min + (std::isfinite(scaled) ? scaled / 100.0 : position / 100.0 * span);
  } else {
    // A span beyond a double's range: the weighted sum stays within min and max.
    const double t = position / 100.0;
    // For ends of -1e308 and 1e308, position 50 gives -5e307 + 5e307 = 0, with no step that
    // overflows.
    value = fields.min * (1.0 - t) + fields.max * t;
  }
  // Rounding never takes it past an end (nor to infinity).
  return std::clamp(value, std::min(fields.min, fields.max),
                    std::max(fields.min, fields.max));
}

// Returns -1 when there is no position to show: the ends are equal, or the value is not a number.
// Otherwise the result is 0 to 100, with values outside the ends held at the nearer one: on 0 to
// 10, 2.5 gives 25 and 12 gives 100. A reversed slider needs no special case, as offset and span
// change sign together.
int xp_slider_position(const XpSliderFields& fields, double value) {
  if (fields.min == fields.max) return -1;
  double offset = value - fields.min, span = fields.max - fields.min;
  if (!std::isfinite(offset) || !std::isfinite(span)) {
    // Beyond a double's range: halving numbers this large is exact, and the
    // halves' differences cannot overflow.
    offset = value / 2 - fields.min / 2;
    span = fields.max / 2 - fields.min / 2;
  }
  const double position = 100.0 * (offset / span);
  // Must come before the clamp and the rounding: std::clamp lets a NaN through, and std::lround
  // has no defined result for it.
  if (std::isnan(position)) return -1;
  return static_cast<int>(std::lround(std::clamp(position, 0.0, 100.0)));
}

// Returns true only when the watched names changed, the case in which the peer's list is out of
// date.
bool XpSliders::learn(std::string_view slider_id, std::string_view name,
                      std::string_view min, std::string_view max) {
  if (auto known = std::find_if(sliders_.begin(), sliders_.end(),
                                [&](const Slider& s) { return s.id == slider_id; });
      known != sliders_.end()) {
    // Moves the known slider to the back, so the front is the one learned longest ago, which
    // forget_oldest() drops: learning a in [a, b, c] gives [b, c, a]. Its stored fields stay as
    // they were.
    std::rotate(known, known + 1, sliders_.end());
    return false;
  }
  auto& log = plugin_log();
  if (slider_id.size() > MAX_SLIDER_ID_BYTES) {
    log.warn("Ignoring an X-Plane dataref slider whose id is longer than {} bytes",
             MAX_SLIDER_ID_BYTES);
    return false;
  }
  // Each ignored instance is logged once.
  const auto first_rejection = [&] {
    if (rejected_.contains(slider_id)) return false;
    // The set stops growing at MAX_SLIDERS ids; an id rejected after that is not remembered.
    if (rejected_.size() < MAX_SLIDERS) rejected_.emplace(slider_id);
    return true;
  };

  XpSliderFields fields;
  if (auto bad = check_xp_slider(name, min, max, &fields); !bad.empty()) {
    if (first_rejection()) {
      log.warn("Ignoring the X-Plane dataref slider {}: its {} is not valid",
               escape_for_log(slider_id), bad);
    }
    return false;
  }
  // Copied before forget_oldest(), which may change watched_ too; the comparison below then covers
  // both the removal and the addition.
  const std::vector<std::string> watched_before = watched_;
  if (sliders_.size() >= MAX_SLIDERS) forget_oldest();
  log.info("X-Plane dataref slider placed: {} from {} to {}", fields.name, fields.min,
           fields.max);
  // Looked up after forget_oldest(), because that may have just removed this very name.
  const bool new_name =
      std::find(names_.begin(), names_.end(), fields.name) == names_.end();
  if (new_name) names_.push_back(fields.name);
  Slider slider;
  slider.id = slider_id;
  slider.fields = std::move(fields);
  sliders_.push_back(std::move(slider));
  // The name is taken from names_, since fields was moved from above.
  if (new_name && watched_.size() < MAX_WATCHED) watched_.push_back(names_.back());
  if (watched_ != watched_before) return true;
  if (new_name && !warned_many_names_) {
    warned_many_names_ = true;
    log.warn(
        "The X-Plane dataref sliders name more than {} datarefs: only the first {} "
        "follow the aircraft",
        MAX_WATCHED, MAX_WATCHED);
  }
  return false;
}

void XpSliders::forget_oldest() {
  // A copy, because erasing the slider destroys the original. The list must not be empty here.
  const std::string name = sliders_.front().fields.name;
  sliders_.erase(sliders_.begin());
  // While another instance uses the name, both the name and its latest value must stay.
  if (std::any_of(sliders_.begin(), sliders_.end(),
                  [&](const Slider& s) { return s.fields.name == name; })) {
    return;
  }
  names_.erase(std::find(names_.begin(), names_.end(), name));
  if (auto it = latest_.find(name); it != latest_.end()) latest_.erase(it);
  // Built anew from names_, so that a name beyond the bound moves up into the place that came
  // free.
  watched_.assign(names_.begin(), names_.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                       names_.size(), MAX_WATCHED)));
}

void XpSliders::moved_by_user(const XpSliderFields& fields, double position,
                              Clock::time_point now) {
  const bool known = latest_.contains(fields.name);
  for (auto& slider : sliders_) {
    // Matched by name and ends, not by id, so every instance with the same fields counts as moved.
    if (slider.fields != fields) continue;
    slider.user_moved = true;
    slider.user_moved_at = now;
    slider.position = static_cast<int>(std::lround(position));
    // Without a stored value there is nothing to return to when the quiet time ends.
    slider.waiting = known;
  }
}

void XpSliders::show(Slider& slider, double value, StateSink& sink) {
  const int position = xp_slider_position(slider.fields, value);
  // An unchanged position is not sent to the host again.
  if (position < 0 || position == slider.position) return;
  // Not remembered when the host did not take it: the next value tries again.
  if (sink.move_xp_slider(slider.id, position)) return;
  slider.position = position;
}

void XpSliders::follow(std::string_view name, double value, Clock::time_point now,
                       Clock::duration quiet, StateSink& sink) {
  bool placed = false;
  for (auto& slider : sliders_) {
    if (slider.fields.name != name) continue;
    placed = true;
    if (slider.user_moved && now - slider.user_moved_at < quiet) {
      slider.waiting = true;
      continue;
    }
    show(slider, value, sink);
  }
  // Only names with an instance, so that the peer cannot grow the map.
  if (!placed) return;
  // Stored even when every slider of the name is waiting, since catch_up() takes the value from
  // here.
  if (auto it = latest_.find(name); it != latest_.end()) {
    it->second = value;
  } else {
    latest_.emplace(name, value);
  }
}

std::optional<XpSliders::Clock::time_point> XpSliders::next_catch_up(
    Clock::duration quiet) const {
  // The earliest end wins: sliders moved at 10 s and 12 s with a quiet time of 2 s give 12 s.
  // Nothing is returned when none waits.
  std::optional<Clock::time_point> next;
  for (const auto& slider : sliders_) {
    if (!slider.waiting) continue;
    const auto end = slider.user_moved_at + quiet;
    if (!next || end < *next) next = end;
  }
  return next;
}

void XpSliders::catch_up(Clock::time_point now, Clock::duration quiet, StateSink& sink) {
  for (auto& slider : sliders_) {
    // A slider is due exactly at the time next_catch_up() gave, because only a shorter wait is
    // skipped.
    if (!slider.waiting || now - slider.user_moved_at < quiet) continue;
    slider.waiting = false;
    if (auto it = latest_.find(slider.fields.name); it != latest_.end()) {
      show(slider, it->second, sink);
    }
  }
}

}  // namespace brenlow::simlink
