// The peer's bounded log: the memory of what was said, and the lines that say
// further ones are not.

#include "xplane/core/bounded_log.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "xplane/core/datagram_writer.h"
#include "xplane/core/mapping_types.h"

namespace brenlow::xplane::detail {
namespace {

/// Whether a line of `cause` is about something brenlow asked for that could
/// not be done. Causes added later are not, until they are listed here.
bool of_a_request(LogCause cause) {
  constexpr LogCause REQUESTS[] = {
      LogCause::kNotBrenlows,
      LogCause::kBadCommandName,
      LogCause::kBadHold,
      LogCause::kBadDatarefName,
      LogCause::kBadSet,
      LogCause::kBadStep,
      LogCause::kBadStepRange,
      LogCause::kNoAction,
      LogCause::kBadWatch,
      LogCause::kBadWatchName,
      LogCause::kTooManyWatched,
      LogCause::kBadFind,
      LogCause::kBadFindGroup,
      LogCause::kTooManyFinds,
      LogCause::kManyCommandGroups,
      LogCause::kManyDatarefGroups,
      LogCause::kBadLearn,
      LogCause::kBadWatchPart,
      LogCause::kWatchedTwice,
      LogCause::kStaleWatchList,
      LogCause::kWatchPartsDiffer,
      LogCause::kDatagramTooLong,
      LogCause::kDatagramCut,
  };
  return std::find(std::begin(REQUESTS), std::end(REQUESTS), cause) != std::end(REQUESTS);
}

}  // namespace

// Keeps repeated lines from reaching Sim::log, with a flag for each cause and a searched list for
// each kind of name. A name that comes after its list is full is not stored; a separate flag lets
// the closing notice out once. The constructor reserves the unknown-name list in full, so that its
// storage need not grow later.
BoundedLog::BoundedLog(Sim& sim) : sim_(sim) {
  unknown_names_.reserve(MAX_UNKNOWN_NAMES);
}

void BoundedLog::line(std::string_view line) { sim_.log(line); }

void BoundedLog::problem(std::string_view line) {
  sim_.log(line);
  if (problems_ == nullptr) return;
  // The oldest of the last PROBLEMS_PER_SECOND sent: a second ago at least.
  const double now = sim_.now();
  double& oldest = sent_at_[sent_ % sent_at_.size()];
  if (sent_ >= sent_at_.size() && now - oldest < 1.0) return;
  oldest = now;
  ++sent_;
  problems_->xp_problem(line);
}

void BoundedLog::once(LogCause cause, std::string_view line) {
  bool& logged = logged_[static_cast<std::size_t>(cause)];
  if (logged) return;
  logged = true;
  if (of_a_request(cause)) {
    problem(line);
  } else {
    sim_.log(line);
  }
}

void BoundedLog::xp_name(std::string_view what, std::string_view name,
                         std::string_view head, std::string_view tail) {
  std::string key(what);
  key += ' ';
  key += name;
  if (std::find(xp_names_.begin(), xp_names_.end(), key) != xp_names_.end()) return;
  if (xp_names_.size() < MAX_LOGGED_XP_NAMES) {
    xp_names_.push_back(std::move(key));
    problem(std::string(head) + log_quoted(name) + std::string(tail));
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
    problem("unknown command " + log_quoted(name) + " (ignored)");
  } else if (!further_unknown_logged_) {
    further_unknown_logged_ = true;
    sim_.log("further unknown names are not logged");
  }
}

}  // namespace brenlow::xplane::detail
