// The 22 components reported to brenlow as state_update datagrams. Each is
// resolved to the first dataref of its row that exists (the mapping file's
// row, else the built-in one; records need none), read at each report,
// converted, and sent when its reported value changed, or always after
// resolve() and report_all(). An orphaned dataref hands over to the first
// good alternative of the file's row, else of the built-in row; with none,
// the component is not reported until it is good again (logged once).
//
// Owns the resolved components in a fixed array; their rows point into the
// Mapping given to resolve(), which must stay unchanged until the next
// resolve(). X-Plane's main thread only. report() runs in the frames that
// read: it allocates nothing unless a dataref is orphaned.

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
  /// file's rows have no dataref that exists (the built-in row is used).
  int resolve(const Mapping& mapping);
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
    Sim::Ref dataref = nullptr;
    int types = 0;  // the dataref's
    int index = -1;
    bool reported = false;
    double last = 0;
    // The raw value last read from a good dataref: a read giving it again is
    // not asked whether its dataref is still good.
    bool has_raw = false;
    double last_raw = 0;
    bool orphan_logged = false;
  };

  /// The row's first dataref that exists, or nothing (`missing` names those
  /// absent); records need none.
  std::optional<Reported> resolve_row(const ComponentRow& row, std::string& missing);
  /// Component `i`'s dataref is orphaned: the first good alternative of its
  /// file row, else of its built-in row, takes over (true), or none is
  /// (false, logged once until it is good again).
  bool fall_back(std::size_t i);

  Sim& sim_;
  BoundedLog& log_;
  const Mapping* mapping_ = nullptr;  // the one last resolved
  std::array<Reported, COMPONENT_NAMES.size()> components_{};
  bool all_ = false;
};

}  // namespace brenlow::xplane::detail

#endif  // BRENLOW_XPLANE_CORE_COMPONENT_REPORTER_H_
