// The states resolved, read, formatted and reported.

#include "xplane/core/state_reporter.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "xplane/core/lookup.h"
#include "xplane/core/value_format.h"

namespace brenlow::xplane::detail {

StateReporter::StateReporter(Sim& sim, BoundedLog& log) : sim_(sim), log_(log) {}

bool StateReporter::find(const StateRow& row, Reported& st, std::string* missing) {
  for (const DatarefName& d : row.read) {
    if (auto found = find_number(sim_, d)) {
      st.row = &row;
      st.name = &d;
      st.ref = found->dataref.ref;
      st.types = found->dataref.types;
      st.index = found->index;
      st.reported = false;
      st.orphaned = false;
      return true;
    }
    if (missing != nullptr) add_missing(*missing, "dataref", dataref_text(d));
  }
  return false;
}

int StateReporter::resolve(const Mapping& mapping) {
  mapping_ = &mapping;
  int problems = 0;
  for (std::size_t i = 0; i < states_.size(); ++i) {
    states_[i] = Reported{};
    if (i >= mapping.states.size()) continue;
    const StateRow& row = mapping.states[i];
    std::string missing;
    if (!find(row, states_[i], &missing)) {
      log_.line("mapping: state " + row.name + ": not in this X-Plane: " + missing +
                "; not reported");
      ++problems;
    }
  }
  all_ = true;
  return problems;
}

int StateReporter::look_up_missing() {
  if (mapping_ == nullptr) return 0;
  int problems = 0;
  for (std::size_t i = 0; i < states_.size() && i < mapping_->states.size(); ++i) {
    if (states_[i].row != nullptr) continue;
    const StateRow& row = mapping_->states[i];
    if (find(row, states_[i], nullptr)) {
      log_.line("mapping: state " + row.name + ": now in this X-Plane");
    } else {
      ++problems;
    }
  }
  return problems;
}

bool StateReporter::fall_back(Reported& st, double now) {
  const DatarefName& was = *st.name;
  if (find(*st.row, st, nullptr)) {
    log_.line("state " + st.row->name + ": dataref " + log_quoted(dataref_text(was)) +
              " is orphaned; " + log_quoted(dataref_text(*st.name)) + " is read instead");
    return true;
  }
  log_.line("state " + st.row->name + ": dataref " + log_quoted(dataref_text(was)) +
            " is orphaned; not reported until it is good again");
  st.orphaned = true;
  st.retry_at = now + ORPHAN_RETRY_SECONDS;
  return false;
}

bool StateReporter::recover(Reported& st, double now) {
  if (sim_.is_good(st.ref)) {
    st.orphaned = false;
    return true;
  }
  if (now < st.retry_at) return false;
  st.retry_at = now + ORPHAN_RETRY_SECONDS;
  const DatarefName& was = *st.name;
  if (!find(*st.row, st, nullptr)) return false;
  log_.line("state " + st.row->name + ": dataref " + log_quoted(dataref_text(was)) +
            " is orphaned; " + log_quoted(dataref_text(*st.name)) + " is read instead");
  return true;
}

void StateReporter::report(DatagramWriter& out) {
  const bool all = all_;
  all_ = false;
  std::array<char, MAX_STATE_TEXT> text;
  const double now = sim_.now();
  for (Reported& st : states_) {
    if (st.row == nullptr) continue;
    if (st.orphaned && !recover(st, now)) continue;
    std::optional<double> raw = sim_.read(st.ref, st.index, st.types);
    if (!raw) continue;
    // The value shown already: nothing to format.
    if (!all && st.reported && same_bits(*raw, st.last_raw)) continue;
    // An orphaned dataref reads 0 and is never reported: the row's next
    // alternative takes over when one is good. Asked only here: a read
    // equal to the last one reports nothing anyway.
    if (!sim_.is_good(st.ref)) {
      if (!fall_back(st, now)) continue;
      raw = sim_.read(st.ref, st.index, st.types);
      if (!raw) continue;
    }
    const auto size = format_state(*st.row, *raw, text.data());
    if (!size) continue;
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
