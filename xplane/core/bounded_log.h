// The peer's log, bounded. Every line the peer writes goes through it to
// Sim::log; what brenlow, an aircraft or a mapping file can make the peer say
// again and again is said once: once per cause for the run, once per X-Plane
// name (at most MAX_LOGGED_XP_NAMES names) and once per unknown command name
// (at most MAX_UNKNOWN_NAMES), then one line saying that further ones are
// not logged. What was said is never forgotten for the run.
//
// A line about something brenlow asked that could not be done (a bad
// datagram, a name this X-Plane lacks or cannot use as asked) also goes to
// brenlow as {"type": "xp_problem", "text": "<the line>"}, as often as the
// line, at most PROBLEMS_PER_SECOND a second (beyond that only Log.txt has
// it).
//
// Owns the names it remembers; remembering one allocates it, and the lines
// it builds allocate. X-Plane's main thread only.

#ifndef BRENLOW_XPLANE_CORE_BOUNDED_LOG_H_
#define BRENLOW_XPLANE_CORE_BOUNDED_LOG_H_

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/protocol.h"
#include "xplane/core/sim.h"

namespace brenlow::xplane::detail {

class DatagramWriter;

/// Unknown command names are logged once each, up to this many names.
inline constexpr std::size_t MAX_UNKNOWN_NAMES = 32;
/// X-Plane names that cannot be used (no such command or dataref, a dataref
/// that takes no write, ...) are logged once per name and cause, up to this
/// many.
inline constexpr std::size_t MAX_LOGGED_XP_NAMES = 64;

/// What is logged once for the run, whatever the line says.
enum class LogCause {
  kFirstDatagram,
  kNotBrenlows,  // a datagram that is not one of brenlow's
  kBadCommandName,
  kBadHold,
  kBadDatarefName,
  kBadSet,
  kBadStep,       // logged once per name (BoundedLog::xp_name)
  kBadStepRange,  // likewise
  kNoAction,
  kBadWatch,
  kBadWatchName,
  kTooManyWatched,
  kCacheFull,
  // Names on request.
  kBadFind,
  kBadFindGroup,
  kTooManyFinds,
  kManyCommandGroups,
  kManyDatarefGroups,
  kBadLearn,  // xp_learn neither true nor false
  // Watch lists in parts, and datagrams of a size brenlow never sends.
  kBadWatchPart,
  kWatchedTwice,
  kStaleWatchList,
  kWatchPartsDiffer,
  kDatagramTooLong,
  kDatagramCut,
  kCount
};

class BoundedLog {
 public:
  /// `sim` must outlive the log.
  explicit BoundedLog(Sim& sim);
  BoundedLog(const BoundedLog&) = delete;
  BoundedLog& operator=(const BoundedLog&) = delete;

  /// Where the lines about brenlow's requests go as xp_problem (nullptr:
  /// nowhere); must outlive the log.
  void send_problems(DatagramWriter* out) { problems_ = out; }

  /// Logs `line`, every time.
  void line(std::string_view line);
  /// Logs `line` the first time `cause` comes up.
  void once(LogCause cause, std::string_view line);
  /// Logs `head`, the X-Plane name `name` quoted, and `tail`, the first time
  /// `what` (a cause such as "dataref" or "read-only") comes up for `name`,
  /// while fewer than MAX_LOGGED_XP_NAMES are remembered. Always a line
  /// about one of brenlow's requests.
  void xp_name(std::string_view what, std::string_view name, std::string_view head,
               std::string_view tail);
  /// Logs that the command `name` is unknown, once per name, while fewer than
  /// MAX_UNKNOWN_NAMES are remembered.
  void unknown_command(std::string_view name);

 private:
  /// `line`, logged, also as an xp_problem when the second's share allows.
  void problem(std::string_view line);

  Sim& sim_;
  DatagramWriter* problems_ = nullptr;
  // When the last PROBLEMS_PER_SECOND xp_problem were sent, as a ring.
  std::array<double, protocol::PROBLEMS_PER_SECOND> sent_at_{};
  std::size_t sent_ = 0;  // how many were ever sent
  std::array<bool, static_cast<std::size_t>(LogCause::kCount)> logged_{};
  std::vector<std::string> xp_names_;  // "<what> <name>", bounded
  bool further_xp_names_logged_ = false;
  std::vector<std::string> unknown_names_;  // bounded
  bool further_unknown_logged_ = false;
};

}  // namespace brenlow::xplane::detail

#endif  // BRENLOW_XPLANE_CORE_BOUNDED_LOG_H_
