// The states resolved, read, formatted and reported.

#include "xplane/core/state_reporter.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "xplane/core/lookup.h"
#include "xplane/core/value_format.h"

namespace brenlow::xplane::detail {

// Turns dataref reads into xp_value datagrams. resolve() ties each slot to the first usable
// dataref of its row and sets all_; the next report() uses up that flag, then compares each read
// with what the slot kept, first as raw bits and then as text. When a slot's dataref has gone bad,
// report() has fall_back() tie the slot to another name of the same row.
StateReporter::StateReporter(Sim& sim, BoundedLog& log) : sim_(sim), log_(log) {}

int StateReporter::resolve(const Mapping& mapping) {
  int problems = 0;
  for (std::size_t i = 0; i < states_.size(); ++i) {
    // Slots past the end of the mapping are cleared too, so a shorter mapping leaves no row
    // pointer into the previous one.
    states_[i] = Reported{};
    if (i >= mapping.states.size()) continue;
    const StateRow& row = mapping.states[i];
    std::string missing;
    for (const DatarefName& d : row.read) {
      if (auto found = find_number(sim_, d)) {
        states_[i].row = &row;
        states_[i].name = &d;
        states_[i].ref = found->dataref.ref;
        states_[i].types = found->dataref.types;
        states_[i].index = found->index;
        break;
      }
      add_missing(missing, "dataref", dataref_text(d));
    }
    if (states_[i].row == nullptr) {
      log_.line("mapping: state " + row.name + ": not in this X-Plane: " + missing +
                "; not reported");
      ++problems;
    }
  }
  all_ = true;
  return problems;
}

bool StateReporter::fall_back(Reported& st) {
  const std::string was = log_quoted(dataref_text(*st.name));
  // The search starts from the row's first name, not after the current one, so an earlier name
  // that has become usable wins.
  for (const DatarefName& d : st.row->read) {
    if (auto found = find_number(sim_, d)) {
      log_.line("state " + st.row->name + ": dataref " + was + " is orphaned; " +
                log_quoted(dataref_text(d)) + " is read instead");
      st.name = &d;
      st.ref = found->dataref.ref;
      st.types = found->dataref.types;
      st.index = found->index;
      // Makes the new dataref's first value go out even when its text equals the old one's.
      st.reported = false;
      st.orphan_logged = false;
      return true;
    }
  }
  if (!st.orphan_logged) {
    st.orphan_logged = true;
    log_.line("state " + st.row->name + ": dataref " + was +
              " is orphaned; not reported until it is good again");
  }
  return false;
}

void StateReporter::report(DatagramWriter& out) {
  const bool all = all_;
  all_ = false;
  std::array<char, MAX_STATE_TEXT> text;
  for (Reported& st : states_) {
    if (st.row == nullptr) continue;
    std::optional<double> raw = sim_.read(st.ref, st.index, st.types);
    if (!raw) continue;
    // The value shown already: nothing to format.
    if (!all && st.reported && same_bits(*raw, st.last_raw)) continue;
    // An orphaned dataref reads 0 and is never reported: the row's next
    // alternative takes over when one is good. Asked only here: a read
    // equal to the last one reports nothing anyway.
    if (!sim_.is_good(st.ref)) {
      if (!fall_back(st)) continue;
      raw = sim_.read(st.ref, st.index, st.types);
      if (!raw) continue;
    }
    // A good dataref arms the log line again, so a later orphaning is logged too.
    st.orphan_logged = false;
    const auto size = format_state(*st.row, *raw, text.data());
    if (!size) continue;
    // Kept even when the text is unchanged: with one decimal, 2.01 and then 2.04 both give "2.0",
    // so nothing is sent, and another 2.04 is not formatted at all.
    st.last_raw = *raw;
    if (all || !st.reported || *size != st.last_size ||
        std::memcmp(text.data(), st.last.data(), *size) != 0) {
      st.reported = true;
      st.last_size = *size;
      std::memcpy(st.last.data(), text.data(), *size);
      out.xp_value(st.row->name, std::string_view(text.data(), *size));
    }
  }
}

}  // namespace brenlow::xplane::detail
