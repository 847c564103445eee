// XpSliders: the X-Plane dataref sliders that the host has placed on its
// pages, and how they follow the aircraft.
//
// Each slider names a dataref and the values at its two ends, min (at 0) and
// max (at 100), and has the id its host gave it. The host tells of each placed
// instance with these texts (learn), and the registry keeps its checked
// fields. The distinct names, in order of first sight, are the datarefs
// brenlow asks brenlow.xpl to report (xp_watch). A reported value moves every
// instance of its name to
// round(100 (v - min) / (max - min)), clamped to 0..100, when that differs
// from where the instance is, unless the user moved that instance within the
// quiet time (they are sliding it) or its min equals its max (a slider that
// only ever writes min). A min above max is a slider whose 0 end writes the
// larger value: both directions use the same formulas.
//
// The latest value reported of each name is kept. When an instance's quiet
// time ends, it catches up: it shows that value, so a value the simulator
// kept other than the one the user wrote (an int given 3.3 keeps 3, a value
// clamped) is shown although the peer, which reports only changes, may never
// report it again. The owner runs catch_up() at next_catch_up().
//
// Instances are never forgotten in a run (the host does not say when a slider
// leaves a page); at most MAX_SLIDERS are kept, and the first MAX_WATCHED
// names are watched.
//
// Threads: none of its own; Sliders guards it with its sliders_mutex_.

#ifndef BRENLOW_SIMLINK_XP_SLIDERS_H_
#define BRENLOW_SIMLINK_XP_SLIDERS_H_

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/protocol.h"

namespace brenlow {
class StateSink;
}  // namespace brenlow

namespace brenlow::simlink {

/// A slider's checked fields.
struct XpSliderFields {
  std::string name;  // a valid dataref name, trimmed
  double min = 0;
  double max = 0;
  bool operator==(const XpSliderFields&) const = default;
};

/// Checks a slider's field texts as the host delivers them: the name is
/// trimmed and must be a valid dataref name, min and max finite numbers.
/// Returns the name of the first invalid field ("name", "min" or "max"), or
/// an empty view when all are valid and `*fields` holds them.
std::string_view check_xp_slider(std::string_view name, std::string_view min,
                                 std::string_view max, XpSliderFields* fields);

/// The value a slider of `fields` (finite min and max) writes at `position`
/// (0 to 100): finite, from min to max, whatever their span.
double xp_slider_value(const XpSliderFields& fields, double position);

/// Where a slider of `fields` shows the dataref value `value`: 0 to 100;
/// -1 when it is not moved (min equals max, or no position results).
int xp_slider_position(const XpSliderFields& fields, double value);

class XpSliders {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t MAX_SLIDERS = 64;
  /// The longest instance id kept: a valid slider's fields make a few hundred
  /// bytes, and longer ids, which the host may send, are not stored.
  static constexpr std::size_t MAX_SLIDER_ID_BYTES = 4096;
  /// The names of one whole xp_watch datagram (sent without parts, it must
  /// stay within protocol::MAX_DATAGRAM_BYTES).
  static constexpr std::size_t MAX_WATCHED = 32;

  /// Learns the instance `slider` with the field texts `name`, `min` and
  /// `max` as the host delivers them (see check_xp_slider). An id known
  /// already is ignored silently; an invalid instance or one beyond
  /// MAX_SLIDERS is logged (once per id) and ignored, one whose id is longer
  /// than MAX_SLIDER_ID_BYTES each time it comes. True when the watch list
  /// changed.
  bool learn(std::string_view slider, std::string_view name, std::string_view min,
             std::string_view max);

  /// The datarefs to watch: the first MAX_WATCHED distinct names.
  const std::vector<std::string>& watch_list() const { return watched_; }

  /// The user moved the instances of `fields` to `position` at `now`: they are
  /// not moved by reported values within the quiet time, and are at
  /// `position`; when a value of their dataref is known, they catch up at the
  /// quiet time's end.
  void moved_by_user(const XpSliderFields& fields, double position,
                     Clock::time_point now);

  /// The dataref `name` has `value`: moves each instance of it that should
  /// move (StateSink::move_xp_slider). Instances that the user moved less than
  /// `quiet` before `now` stay, and catch up at the quiet time's end.
  void follow(std::string_view name, double value, Clock::time_point now,
              Clock::duration quiet, StateSink& sink);

  /// When the next instance is due to catch up: the end of the earliest quiet
  /// time among those waiting (it may have passed); nothing when none waits.
  std::optional<Clock::time_point> next_catch_up(Clock::duration quiet) const;
  /// Each waiting instance whose quiet time has ended by `now` shows the
  /// latest value of its dataref (moved as follow() moves it) and waits no
  /// more.
  void catch_up(Clock::time_point now, Clock::duration quiet, StateSink& sink);

 private:
  struct Slider {
    std::string id;  // the id its host gave it
    XpSliderFields fields;
    int position = -1;  // where it was last put, by us or the user; -1: unknown
    bool user_moved = false;
    Clock::time_point user_moved_at;
    bool waiting = false;  // catches up when its quiet time ends
  };

  /// Moves `slider` to where `value` shows, when that is another position.
  static void show(Slider& slider, double value, StateSink& sink);

  std::vector<Slider> sliders_;
  // The latest value of each name that has an instance.
  std::map<std::string, double, std::less<>> latest_;
  std::vector<std::string> names_;    // every distinct name, in order of first sight
  std::vector<std::string> watched_;  // the first MAX_WATCHED of names_
  std::set<std::string, std::less<>> rejected_;  // ids logged as ignored
  bool warned_many_names_ = false;
};

}  // namespace brenlow::simlink

#endif  // BRENLOW_SIMLINK_XP_SLIDERS_H_
