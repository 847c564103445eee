// ValueStates: the value states defined from Touch Portal (value_def.h),
// kept in values.json (values_file.h), each a Touch Portal state that shows
// its dataref's raw xp_dataref reports formatted by brenlow.
//
// - Start: values.json is read from `folder` at construction (none when no
//   folder is given: tests that do not ask for one never touch a user's
//   settings). What brenlow says of it waits for show_all(), so that the
//   host's answer to Touch Portal's info comes first.
// - show_all(), after each answer to info: every state is declared on the
//   host with "" (StateSink::declare_xp_value, as mapping.json's states are),
//   then shows its text when a value of its dataref is known, and the remove
//   action's list is filled with the states' names (show_value_names).
// - take(): a watched dataref's value is formatted for each state of that
//   dataref; a state is updated when its text changes.
// - define() and remove(): a state defined (or replaced: shown as the new
//   definition shows the latest value of its dataref, "" while none is
//   known) or removed (StateSink::remove_xp_value), values.json
//   written at once, the remove list filled again. At most protocol::MAX_VALUES
//   states.
// - peer_silent(): while X-Plane is silent every state shows "" until its
//   dataref is reported again.
//
// Threads: define(), remove() and the lookups from the Touch Portal event
// thread; take(), peer_silent() on the worker; show_all() from any. mutex_
// covers everything and each call to the StateSink and the file under it; it
// comes after XplaneStatus's and the watch list's and before anything the
// sink takes.

#ifndef BRENLOW_SIMLINK_VALUE_STATES_H_
#define BRENLOW_SIMLINK_VALUE_STATES_H_

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "simlink/value_def.h"
#include "simlink/values_file.h"

namespace brenlow {
class StateSink;
}  // namespace brenlow

namespace brenlow::simlink {

class ValueStates {
 public:
  /// `states` must outlive this. `folder`: the settings folder, or nothing.
  ValueStates(StateSink& states, std::optional<std::filesystem::path> folder,
              WriteBytes write = {});
  ValueStates(const ValueStates&) = delete;
  ValueStates& operator=(const ValueStates&) = delete;

  enum class Defined { kNew, kReplaced, kFull };
  /// Defines `def` (checked by check_value_def), or replaces the state of its
  /// name; kFull, and nothing changed, for a new one beyond MAX_VALUES.
  Defined define(const ValueDef& def);
  /// Removes the state `state`; false when none is defined of that name.
  bool remove(std::string_view state);
  /// The name an empty state field gets for `dataref` (state_name_for): its
  /// own when a state reads it already under the made name.
  std::string name_for(std::string_view dataref) const;

  /// True when `state` is defined here.
  bool defines(std::string_view state) const;
  /// The datarefs of the states, distinct, in the order defined.
  std::vector<std::string> datarefs() const;
  /// The definitions, in order.
  std::vector<ValueDef> values() const;

  /// See above. Any thread.
  void show_all();
  /// The watched dataref `dataref` has the raw value `value`. Worker.
  void take(std::string_view dataref, double value);
  /// X-Plane fell silent: every state shows "". Worker.
  void peer_silent();

 private:
  struct State {
    ValueDef def;
    std::optional<double> raw;  // the latest value reported, while heard
    std::string shown;          // what the host shows
    bool declared = false;      // the host has it
  };

  // REQUIRES: mutex_ held.
  void show_locked(State& state);
  void show_text_locked(State& state, std::string_view text);
  void declare_locked(State& state);
  void show_names_locked();
  void write_locked();
  State* find_locked(std::string_view state);

  StateSink& states_;
  const std::optional<std::filesystem::path> folder_;
  const WriteBytes write_;

  mutable std::mutex mutex_;
  std::vector<State> values_;       // Guarded by mutex_.
  std::vector<std::string> notes_;  // Guarded by mutex_: said at the first show_all()
  bool notes_warn_ = false;         // Guarded by mutex_: notes_ are a warning
  bool shown_ = false;              // Guarded by mutex_: show_all() has run
};

}  // namespace brenlow::simlink

#endif  // BRENLOW_SIMLINK_VALUE_STATES_H_
