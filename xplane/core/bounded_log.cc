// The peer's bounded log: the memory of what was said, and the lines that say
// further ones are not.

#include "xplane/core/bounded_log.h"

#include <algorithm>
#include <utility>

#include "xplane/core/mapping_types.h"

namespace brenlow::xplane::detail {

// Keeps repeated lines from reaching Sim::log, with a flag for each cause and a searched list for
// each kind of name. A name that comes after its list is full is not stored; a separate flag lets
// the closing notice out once. The constructor reserves the unknown-name list in full, so that its
// storage need not grow later.
BoundedLog::BoundedLog(Sim& sim) : sim_(sim) {
  unknown_names_.reserve(MAX_UNKNOWN_NAMES);
}

void BoundedLog::line(std::string_view line) { sim_.log(line); }

void BoundedLog::once(LogCause cause, std::string_view line) {
  bool& logged = logged_[static_cast<std::size_t>(cause)];
  if (logged) return;
  logged = true;
  sim_.log(line);
}

void BoundedLog::xp_name(std::string_view what, std::string_view name,
                         std::string_view head, std::string_view tail) {
  // The cause is part of the key, so one name under "dataref" and under "read-only" is logged
  // twice and takes two of the 64 places.
  std::string key(what);
  key += ' ';
  key += name;
  // Searching before the limit check keeps a remembered name silent even when the list is full.
  if (std::find(xp_names_.begin(), xp_names_.end(), key) != xp_names_.end()) return;
  if (xp_names_.size() < MAX_LOGGED_XP_NAMES) {
    xp_names_.push_back(std::move(key));
    sim_.log(std::string(head) + log_quoted(name) + std::string(tail));
  } else if (!further_xp_names_logged_) {
    further_xp_names_logged_ = true;
    sim_.log("further X-Plane names that cannot be used are not logged");
  }
}

void BoundedLog::unknown_command(std::string_view name) {
  for (const auto& known : unknown_names_) {
    if (known == name) return;
  }
  if (unknown_names_.size() < MAX_UNKNOWN_NAMES) {
    unknown_names_.emplace_back(name);
    sim_.log("unknown command " + log_quoted(name) + " (ignored)");
  } else if (!further_unknown_logged_) {
    further_unknown_logged_ = true;
    sim_.log("further unknown names are not logged");
  }
}

}  // namespace brenlow::xplane::detail
