// X-Plane names looked up at first use, kept, and logged once when they
// cannot be used.

#include "xplane/core/name_cache.h"

namespace brenlow::xplane::detail {

NameCache::NameCache(Sim& sim, BoundedLog& log) : sim_(sim), log_(log) {}

// Commands and datarefs share one limit: 500 commands and 12 datarefs fill it. Nothing is evicted
// to make room, so a full cache keeps its earliest names until clear() or until dataref() drops an
// orphan.
bool NameCache::has_room() {
  if (commands_.size() + datarefs_.size() < MAX_CACHED_NAMES) return true;
  log_.once(LogCause::kCacheFull,
            "more than 512 X-Plane names in use: further ones are looked up at each use");
  return false;
}

Sim::Ref NameCache::command(const std::string& name) {
  if (auto it = commands_.find(name); it != commands_.end()) return it->second;
  Sim::Ref ref = sim_.find_command(name.c_str());
  // A miss is not stored, so a command registered later is found at its next use without clear().
  if (ref == nullptr) {
    log_.xp_name("command", name, "no command ", " in this X-Plane (ignored)");
  } else if (has_room()) {
    commands_.emplace(name, ref);
  }
  return ref;
}

FoundDataref NameCache::dataref(const std::string& name, std::string_view text) {
  auto it = datarefs_.find(name);
  FoundDataref found;
  if (it != datarefs_.end()) {
    found = it->second;
  } else {
    found.ref = sim_.find_dataref(name.c_str());
  }
  // An orphaned dataref is as good as absent, and may come back: not kept.
  if (found.ref != nullptr && !sim_.is_good(found.ref)) {
    // `it` is invalid after this erase; the null ref set next forces the return below before `it`
    // is used again.
    if (it != datarefs_.end()) datarefs_.erase(it);
    found.ref = nullptr;
  }
  if (found.ref == nullptr) {
    log_.xp_name("dataref", text, "no dataref ", " in this X-Plane (ignored)");
    return {};
  }
  // Types are asked for once and then served from the kept entry. With no room the result is still
  // complete, just not stored.
  if (it == datarefs_.end()) {
    found.types = sim_.dataref_types(found.ref);
    if (has_room()) datarefs_.emplace(name, found);
  }
  return found;
}

std::optional<int> NameCache::usable_index(const FoundDataref& d, int index,
                                           std::string_view text) {
  const int types = d.types;
  auto usable = index_for(types, index);
  if (!usable) {
    // An index was given, as in "name[3]", but the dataref has a scalar type; other failures fall
    // to the "no number" line.
    if (index >= 0 && (types & SCALAR_TYPES)) {
      log_.xp_name("scalar", text, "dataref ", " is not an array (ignored)");
    } else {
      log_.xp_name("bytes", text, "dataref ", " holds no number (ignored)");
    }
  } else if (!holds_index(sim_, d.ref, types, *usable)) {
    log_.xp_name("beyond", text, "dataref ", " is beyond the array's end (ignored)");
    return std::nullopt;
  }
  return usable;
}

void NameCache::clear() {
  commands_.clear();
  datarefs_.clear();
}

}  // namespace brenlow::xplane::detail
