// The mapping's commands and datarefs found in the running simulator: the
// plain look-ups that resolving the table and the reporters' fall-backs are
// made of, and an alternative as found. Nothing is kept between calls and
// nothing is logged: the callers decide what to say about a missing name,
// from the list these build. X-Plane's main thread only (they call Sim). A
// look-up allocates nothing; naming what is missing does.

#ifndef BRENLOW_XPLANE_CORE_LOOKUP_H_
#define BRENLOW_XPLANE_CORE_LOOKUP_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xplane/core/mapping_types.h"
#include "xplane/core/sim.h"

namespace brenlow::xplane::detail {

/// A row whose dataref is orphaned, with no good alternative, looks for one
/// again this often.
inline constexpr double ORPHAN_RETRY_SECONDS = 1.0;

/// The type bits of a dataref that holds one number, and of one that holds
/// numbers at an index.
inline constexpr int SCALAR_TYPES = Sim::kTypeInt | Sim::kTypeFloat | Sim::kTypeDouble;
inline constexpr int ARRAY_TYPES = Sim::kTypeIntArray | Sim::kTypeFloatArray;

/// A dataref as found, with its type bits: looked up once, then every read
/// goes by them.
struct FoundDataref {
  Sim::Ref ref = nullptr;  // nullptr: absent
  int types = 0;
};

/// A dataref that can be read as a number, and the index to read it at.
struct FoundNumber {
  FoundDataref dataref;
  int index = -1;
};

/// One alternative of a command's row as found in the running simulator.
struct ResolvedAction {
  bool ok = false;  // false: something it needs is absent, it does nothing
  ActionKind kind = ActionKind::kNothing;
  Sim::Ref command = nullptr;
  Sim::Ref dataref = nullptr;
  int types = 0;  // the dataref's
  int index = -1;
  double value = 0;
  std::optional<double> release_value;
};

/// The index to read or write a dataref of `types` named with `index` (-1:
/// none) at: element 0 of an array named without one. Nothing when the name
/// does not fit (an index on a scalar, no number at all).
std::optional<int> index_for(int types, int index);

/// The type a write to a dataref of `types` at `index` (-1: none) goes in:
/// double before float before int for a scalar, float before int for an
/// element (element 0 of an array named without an index). kNone: none it
/// can take (bytes, or an index on a scalar).
enum class WriteType { kNone, kInt, kFloat, kDouble, kIntArray, kFloatArray };
WriteType written_as(int types, int index);

/// Whether `value` fits the type a write goes in: finite, and within float's
/// range for a float or a float array's element (converting one beyond it is
/// undefined). Ints are clamped, so every finite value fits them.
bool fits(WriteType type, double value);

/// Whether the dataref holds element `index` (-1: a scalar, always). Asks an
/// array its size (one XPLM call) before any element is handed to the
/// dataref's owner, which may not check the index itself.
bool holds_index(Sim& sim, Sim::Ref ref, int types, int index);

/// `d` when it exists, is good and can be read where named (ref and types),
/// else absent. An orphaned dataref reads 0: as good as absent.
FoundDataref find_readable(Sim& sim, const DatarefName& d);

/// The dataref named `d` when it exists, is good and can be read as a number
/// where named: its ref and types, and the index to read it at.
std::optional<FoundNumber> find_number(Sim& sim, const DatarefName& d);

/// `a` in the simulator; ok is false (and `missing`, when not nullptr,
/// names what is absent) when a command or dataref it needs does not exist.
/// Allocates only to name what is missing.
ResolvedAction resolve_action(Sim& sim, const Action& a, std::string* missing);

/// The first of `alternatives` that exists; not ok (and `missing`, when not
/// nullptr, names what is absent) when none does.
ResolvedAction first_that_exists(Sim& sim, const std::vector<Action>& alternatives,
                                 std::string* missing);

/// `d` as the table writes it: "name" or "name[i]".
std::string dataref_text(const DatarefName& d);

/// Adds `what` ("command", "dataref") and `name`, quoted, to the list
/// `missing` ("command \"a\", dataref \"b\"").
void add_missing(std::string& missing, std::string_view what, std::string_view name);

}  // namespace brenlow::xplane::detail

#endif  // BRENLOW_XPLANE_CORE_LOOKUP_H_
