// The commands and datarefs brenlow names in xp_command, xp_dataref and
// xp_watch: looked up at first use and kept until clear() (at each resolve:
// an aircraft's own come and go with it). Owns at most MAX_CACHED_NAMES
// names; past that a name is looked up at each use (logged once). An
// orphaned dataref is never kept, and is looked up again at its next use. A
// name that cannot be used is logged once per name through the BoundedLog.
//
// X-Plane's main thread only. Keeping a name allocates it; finding a kept
// one allocates nothing.

#ifndef BRENLOW_XPLANE_CORE_NAME_CACHE_H_
#define BRENLOW_XPLANE_CORE_NAME_CACHE_H_

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "xplane/core/bounded_log.h"
#include "xplane/core/lookup.h"
#include "xplane/core/sim.h"

namespace brenlow::xplane::detail {

/// Commands and datarefs looked up by name are kept, up to this many.
inline constexpr std::size_t MAX_CACHED_NAMES = 512;

class NameCache {
 public:
  /// `sim` and `log` must outlive the cache.
  NameCache(Sim& sim, BoundedLog& log);
  NameCache(const NameCache&) = delete;
  NameCache& operator=(const NameCache&) = delete;

  /// The command `name`; nullptr (logged) when this X-Plane has none.
  Sim::Ref command(const std::string& name);
  /// The good dataref `name` and its types; absent (logged) when this
  /// X-Plane has none or it is orphaned. `text` is the name as given, for
  /// the log.
  FoundDataref dataref(const std::string& name, std::string_view text);
  /// The index to use `d`, named with `index` (-1: none), at; nothing (logged)
  /// when it has none: an index on a scalar, no number at all, or an element
  /// beyond the array's end (its size is asked first).
  std::optional<int> usable_index(const FoundDataref& d, int index,
                                  std::string_view text);
  /// Forgets every name kept.
  void clear();

 private:
  /// Whether one more name may be kept (logs once when not).
  bool has_room();

  Sim& sim_;
  BoundedLog& log_;
  std::map<std::string, Sim::Ref, std::less<>> commands_;
  std::map<std::string, FoundDataref, std::less<>> datarefs_;
};

}  // namespace brenlow::xplane::detail

#endif  // BRENLOW_XPLANE_CORE_NAME_CACHE_H_
