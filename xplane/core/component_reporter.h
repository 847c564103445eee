// The 22 components reported to brenlow as state_update datagrams. Each is
// resolved to the first dataref that exists of its rows: the aircraft
// profile's, the mapping file's top level's, the built-in one (records need
// none). It is read at each report, converted, and sent when its reported
// value changed, or always after resolve() and report_all(). An orphaned
// dataref hands over to the first good alternative of those rows; with none,
// the component is not reported until its dataref is good again or an
// alternative is (tried at most once every ORPHAN_RETRY_SECONDS), logged
// once each time.
//
// Owns the resolved components in a fixed array; their rows point into the
// Mapping given to resolve(), which must stay unchanged until the next
// resolve(). X-Plane's main thread only. report() runs in the frames that
// read: it allocates nothing but the line it logs when a dataref is found
// orphaned or an alternative takes over.

#ifndef BRENLOW_XPLANE_CORE_COMPONENT_REPORTER_H_
#define BRENLOW_XPLANE_CORE_COMPONENT_REPORTER_H_

#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "xplane/core/bounded_log.h"
#include "xplane/core/datagram_writer.h"
#include "xplane/core/mapping_types.h"
#include "xplane/core/sim.h"

namespace brenlow::xplane::detail {

class ComponentReporter {
 public:
  /// By component: the peer's own record of its last on/off.
  using Records = std::array<double, COMPONENT_NAMES.size()>;

  /// `sim` and `log` must outlive the reporter.
  ComponentReporter(Sim& sim, BoundedLog& log);
  ComponentReporter(const ComponentReporter&) = delete;
  ComponentReporter& operator=(const ComponentReporter&) = delete;

  /// Resolves every component of `mapping`, logging once what this X-Plane
  /// lacks, and reports all at the next report(). Returns how many of the
  /// file's rows (the profile's and the top level's) have no dataref that
  /// exists (a row beneath is used).
  int resolve(const Mapping& mapping);
  /// Looks again for the components that resolve() did not find in their
  /// first row (an aircraft's plugin may make its datarefs late); one found
  /// keeps its dataref. Logs each one now found, which is reported at the
  /// next report(). Returns the count resolve() would give now.
  int look_up_missing();
  /// Reports every component at the next report(), changed or not.
  void report_all() { all_ = true; }
  bool all_pending() const { return all_; }
  /// Reads every component and sends those whose value changed (all when
  /// pending). `records` are the records' values; `holding_start` shows the
  /// magnetos at START.
  void report(const Records& records, bool holding_start, DatagramWriter& out);

 private:
  struct Reported {
    const ComponentRow* row = nullptr;  // into the Mapping; nullptr: not reported
    const DatarefName* name = nullptr;  // the alternative read, in row
    int layer = 3;                      // row's: 0 profile, 1 top level, 2 built-in
    Sim::Ref dataref = nullptr;
    int types = 0;  // the dataref's
    int index = -1;
    bool reported = false;
    double last = 0;
    // The raw value last read from a good dataref: a read giving it again is
    // not asked whether its dataref is still good.
    bool has_raw = false;
    double last_raw = 0;
    // The dataref is orphaned and no alternative was good: when to look for
    // one again.
    bool orphaned = false;
    double retry_at = 0;
  };

  /// Component `i`'s rows, in the order they are tried; nullptr where the
  /// mapping gives none, or the same datarefs as a row before it.
  std::array<const ComponentRow*, 3> layers(std::size_t i) const;
  /// The row's first dataref that exists, or nothing (`missing`, when not
  /// nullptr, names those absent); records need none.
  std::optional<Reported> resolve_row(const ComponentRow& row, int layer,
                                      std::string* missing);
  /// The first row of component `i` before `before` with a dataref that
  /// exists, resolved; nothing when none has (logged per row when `log`).
  std::optional<Reported> first_found(std::size_t i, int before, bool log);
  /// Component `i`'s dataref was found orphaned: the first good alternative
  /// takes over (true), or none is (false: orphaned, logged).
  bool fall_back(std::size_t i, double now);
  /// Component `i` is orphaned: whether its dataref is good again or an
  /// alternative takes over (looked for at most once every
  /// ORPHAN_RETRY_SECONDS).
  bool recover(std::size_t i, double now);
  /// Logs that component `i`'s dataref is orphaned and what follows.
  void log_orphaned(std::size_t i, const std::string& what_follows);
  int problems() const;

  Sim& sim_;
  BoundedLog& log_;
  const Mapping* mapping_ = nullptr;  // the one last resolved
  std::array<Reported, COMPONENT_NAMES.size()> components_{};
  bool all_ = false;
};

}  // namespace brenlow::xplane::detail

#endif  // BRENLOW_XPLANE_CORE_COMPONENT_REPORTER_H_
