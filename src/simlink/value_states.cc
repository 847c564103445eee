// ValueStates: the definitions, their states on the host and values.json.

#include "simlink/value_states.h"

#include <fmt/format.h>

#include <algorithm>

#include "logging.h"
#include "protocol/protocol.h"
#include "state_sink.h"

namespace brenlow::simlink {

// Keeps the list of value states in step with values.json and with the host. Construction loads
// the file but sends nothing: until the first show_all() sets shown_, define() and remove() change
// only the list and the file. Reported values come in through take(), are stored as `raw`,
// formatted by show_locked() and sent by show_text_locked() when the text differs from the last
// one the host took. The public methods lock mutex_, which is not recursive, so they share work
// only through the _locked helpers.
ValueStates::ValueStates(StateSink& states, std::optional<std::filesystem::path> folder,
                         WriteBytes write)
    : states_(states), folder_(std::move(folder)), write_(std::move(write)) {
  if (!folder_) return;
  // A refused file has been renamed aside by this call, unless kept_as is empty, so that a later
  // write of values.json does not replace it.
  ValuesRead read = read_values_file(*folder_);
  const std::string path = (*folder_ / VALUES_FILE_NAME).string();
  if (!read.refused.empty()) {
    notes_warn_ = true;
    notes_.push_back(
        read.kept_as.empty()
            ? fmt::format("Could not read {}: {}; it could not be renamed either, and "
                          "brenlow starts with no value states",
                          path, read.refused)
            : fmt::format("Could not read {}: {}; it is kept as {} and brenlow starts "
                          "with no value states",
                          path, read.refused, read.kept_as.string()));
    return;
  }
  for (ValueDef& def : read.values)
    values_.push_back(State{std::move(def), {}, {}, false});
  if (!values_.empty())
    notes_.push_back(
        fmt::format("X-Plane value states read from {}: {}", path, values_.size()));
}

// The pointer is good only until values_ grows or loses an element.
ValueStates::State* ValueStates::find_locked(std::string_view state) {
  for (State& s : values_) {
    if (s.def.state == state) return &s;
  }
  return nullptr;
}

ValueStates::Defined ValueStates::define(const ValueDef& def) {
  std::scoped_lock lock(mutex_);
  Defined defined = Defined::kReplaced;
  State* state = find_locked(def.state);
  if (state == nullptr) {
    // Only a new name can meet the limit; replacing a state still works when the list is full.
    if (values_.size() >= protocol::MAX_VALUES) return Defined::kFull;
    values_.push_back(State{def, {}, {}, false});
    // Taken after push_back, which may move the elements.
    state = &values_.back();
    defined = Defined::kNew;
  } else {
    // With the same dataref the known value stays, so the new format can show it at once; a value
    // of another dataref would be wrong here.
    if (state->def.dataref != def.dataref) state->raw.reset();
    state->def = def;
  }
  // A dataref watched already is reported again only when it changes: its
  // latest value, when another state has it, shows at once.
  for (const State& other : values_) {
    if (!state->raw && other.raw && other.def.dataref == def.dataref)
      state->raw = other.raw;
  }
  plugin_log().info("X-Plane value state {}: {} reads {} as {}",
                    defined == Defined::kNew ? "defined" : "replaced", def.state,
                    def.dataref, format_name(def.format));
  write_locked();
  // Before the first show_all() the state is only stored; show_all() declares it later.
  if (shown_) {
    // show_locked() would do nothing without a raw value and leave the old definition's text on
    // the host, so "" is sent explicitly here.
    if (state->declared) {
      // Its text as the new definition shows it, "" until a value is known.
      const auto text = state->raw ? format_value_text(state->def, *state->raw)
                                   : std::optional<std::string>();
      show_text_locked(*state, text ? *text : "");
    } else {
      declare_locked(*state);
    }
    show_names_locked();
  }
  return defined;
}

bool ValueStates::remove(std::string_view name) {
  std::scoped_lock lock(mutex_);
  const auto it = std::find_if(values_.begin(), values_.end(),
                               [&](const State& s) { return s.def.state == name; });
  if (it == values_.end()) return false;
  const bool declared = it->declared;
  // Copied because erase() destroys the element, while the log and the host still need its name.
  const std::string state = it->def.state;
  values_.erase(it);
  plugin_log().info("X-Plane value state removed: {}", state);
  write_locked();
  if (shown_) {
    // A state the host did not accept has nothing to remove there.
    if (declared) states_.remove_xp_value(state);
    show_names_locked();
  }
  return true;
}

std::string ValueStates::name_for(std::string_view dataref) const {
  std::scoped_lock lock(mutex_);
  // A name counts as taken only when another dataref has it. If "rpm_1" already reads this
  // dataref, "rpm_1" is returned again and defining it replaces that state instead of adding
  // "rpm_1_2".
  return state_name_for(dataref, [&](std::string_view name) {
    for (const State& s : values_) {
      if (s.def.state == name) return s.def.dataref != dataref;
    }
    return false;
  });
}

bool ValueStates::defines(std::string_view state) const {
  std::scoped_lock lock(mutex_);
  return std::any_of(values_.begin(), values_.end(),
                     [&](const State& s) { return s.def.state == state; });
}

std::vector<std::string> ValueStates::datarefs() const {
  std::scoped_lock lock(mutex_);
  std::vector<std::string> names;
  for (const State& s : values_) {
    if (std::find(names.begin(), names.end(), s.def.dataref) == names.end())
      names.push_back(s.def.dataref);
  }
  return names;
}

std::vector<ValueDef> ValueStates::values() const {
  std::scoped_lock lock(mutex_);
  std::vector<ValueDef> defs;
  for (const State& s : values_) defs.push_back(s.def);
  return defs;
}

void ValueStates::show_all() {
  std::scoped_lock lock(mutex_);
  // The notes from construction are logged on the first call only.
  if (!shown_) {
    for (const std::string& note : notes_) {
      if (notes_warn_) {
        plugin_log().warn("{}", note);
      } else {
        plugin_log().info("{}", note);
      }
    }
    notes_.clear();
  }
  shown_ = true;
  // Declared after the lock, so the batch ends before mutex_ is released, and it spans the names
  // list too.
  StateSink::Batch batch(states_);
  for (State& state : values_) {
    // Touch Portal keeps no state a plugin created across its own restart:
    // each info declares them all again.
    state.declared = false;
    declare_locked(state);
  }
  show_names_locked();
}

// Clearing `shown` matches the "" just declared. When the host refuses, `declared` stays as the
// caller left it, false, and no text is sent until a later define() or show_all() declares the
// state.
void ValueStates::declare_locked(State& state) {
  state.shown.clear();
  if (states_.declare_xp_value(state.def.state, "")) return;
  state.declared = true;
  show_locked(state);
}

// A raw value that yields no text leaves the host's text as it was.
void ValueStates::show_locked(State& state) {
  if (!state.raw) return;
  if (auto text = format_value_text(state.def, *state.raw))
    show_text_locked(state, *text);
}

// Equal texts are not sent again: at scale 0.001 and one decimal, 2412 and 2413 both give "2.4",
// so the second report causes no call.
void ValueStates::show_text_locked(State& state, std::string_view text) {
  if (!state.declared || state.shown == text) return;
  // Not remembered when the host did not take it: the next value tries again.
  if (states_.show_xp_value(state.def.state, text)) return;
  state.shown.assign(text);
}

// Lists undeclared states as well, so they can still be picked for removal.
void ValueStates::show_names_locked() {
  std::vector<std::string> names;
  names.reserve(values_.size());
  for (const State& s : values_) names.push_back(s.def.state);
  states_.show_value_names(names);
}

// Rewrites the whole list each time. A failure is only logged; the change in memory stands.
void ValueStates::write_locked() {
  if (!folder_) return;
  std::vector<ValueDef> defs;
  defs.reserve(values_.size());
  for (const State& s : values_) defs.push_back(s.def);
  if (auto ec = write_values_file(*folder_, defs, write_)) {
    plugin_log().warn(
        "Could not write {}: {}; the value states hold until brenlow ends, the file "
        "keeps what it had",
        (*folder_ / VALUES_FILE_NAME).string(), ec.message());
  }
}

void ValueStates::take(std::string_view dataref, double value) {
  std::scoped_lock lock(mutex_);
  for (State& state : values_) {
    // No early exit: several states may show one dataref in different formats.
    if (state.def.dataref != dataref) continue;
    // Stored even while the state is undeclared, so that a later declaration can show it.
    state.raw = value;
    show_locked(state);
  }
}

void ValueStates::peer_silent() {
  std::scoped_lock lock(mutex_);
  for (State& state : values_) {
    // Forgetting the value keeps a define() made during the silence from showing an outdated one.
    state.raw.reset();
    show_text_locked(state, "");
  }
}

}  // namespace brenlow::simlink
