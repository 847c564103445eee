// Finding the mapping's names in the running simulator.

#include "xplane/core/lookup.h"

#include <cmath>
#include <limits>

namespace brenlow::xplane::detail {

// A dataref can carry scalar and array bits at once. Without an index the scalar wins, so
// kTypeFloat | kTypeFloatArray with -1 gives -1, and kTypeFloatArray alone gives 0. With an index
// only the array bits count.
std::optional<int> index_for(int types, int index) {
  if (index < 0) {
    if (types & SCALAR_TYPES) return -1;
    if (types & ARRAY_TYPES) return 0;
    return std::nullopt;
  }
  if (types & ARRAY_TYPES) return index;
  return std::nullopt;
}

// An array named without an index matches none of the scalar tests and falls through to the array
// ones. So kTypeInt | kTypeFloat gives kFloat at -1 but kNone at index 2.
WriteType written_as(int types, int index) {
  if (index < 0) {
    if (types & Sim::kTypeDouble) return WriteType::kDouble;
    if (types & Sim::kTypeFloat) return WriteType::kFloat;
    if (types & Sim::kTypeInt) return WriteType::kInt;
  }
  if (types & Sim::kTypeFloatArray) return WriteType::kFloatArray;
  if (types & Sim::kTypeIntArray) return WriteType::kIntArray;
  return WriteType::kNone;
}

bool fits(WriteType type, double value) {
  if (!std::isfinite(value)) return false;
  if (type == WriteType::kFloat || type == WriteType::kFloatArray)
    return std::fabs(value) <= std::numeric_limits<float>::max();
  return type != WriteType::kNone;
}

bool holds_index(Sim& sim, Sim::Ref ref, int types, int index) {
  if (index < 0) return true;
  // Strictly below the size: an array of 8 holds 0 to 7.
  return index < sim.array_size(ref, types);
}

FoundDataref find_readable(Sim& sim, const DatarefName& d) {
  Sim::Ref ref = sim.find_dataref(d.name.c_str());
  if (ref == nullptr || !sim.is_good(ref)) return {};
  const int types = sim.dataref_types(ref);
  // The size test comes first and short-circuits, so an element past the end is never read. The
  // index goes in as named here, whereas find_number turns -1 on an array into 0.
  if (!holds_index(sim, ref, types, d.index) || !sim.read(ref, d.index, types)) return {};
  return {ref, types};
}

std::optional<FoundNumber> find_number(Sim& sim, const DatarefName& d) {
  Sim::Ref ref = sim.find_dataref(d.name.c_str());
  if (ref == nullptr || !sim.is_good(ref)) return std::nullopt;
  const int types = sim.dataref_types(ref);
  const auto index = index_for(types, d.index);
  if (!index || !holds_index(sim, ref, types, *index) || !sim.read(ref, *index, types))
    return std::nullopt;
  return FoundNumber{FoundDataref{ref, types}, *index};
}

// The command and the dataref are looked up independently, so an action lacking both has both
// named in `missing`. An action that names neither resolves as ok.
ResolvedAction resolve_action(Sim& sim, const Action& a, std::string* missing) {
  ResolvedAction r;
  r.kind = a.kind;
  r.index = a.dataref.index;
  r.value = a.value;
  r.release_value = a.release_value;
  bool ok = true;
  if (!a.command.empty()) {
    r.command = sim.find_command(a.command.c_str());
    if (r.command == nullptr) {
      ok = false;
      if (missing != nullptr) add_missing(*missing, "command", a.command);
    }
  }
  if (!a.dataref.name.empty()) {
    const FoundDataref found = find_readable(sim, a.dataref);
    r.dataref = found.ref;
    r.types = found.types;
    if (r.dataref == nullptr) {
      ok = false;
      if (missing != nullptr) add_missing(*missing, "dataref", dataref_text(a.dataref));
    }
  }
  r.ok = ok;
  return r;
}

// `missing` collects the names of each alternative tried and rejected, so it can be non-empty even
// when a later one is found: go by `ok`, not by the text. An empty list gives a result that is not
// ok and names nothing.
ResolvedAction first_that_exists(Sim& sim, const std::vector<Action>& alternatives,
                                 std::string* missing) {
  for (const Action& a : alternatives) {
    ResolvedAction r = resolve_action(sim, a, missing);
    if (r.ok) return r;
  }
  return {};
}

std::string dataref_text(const DatarefName& d) {
  return d.index < 0 ? d.name : d.name + "[" + std::to_string(d.index) + "]";
}

void add_missing(std::string& missing, std::string_view what, std::string_view name) {
  if (!missing.empty()) missing += ", ";
  missing += what;
  missing += ' ';
  missing += log_quoted(name);
}

}  // namespace brenlow::xplane::detail
