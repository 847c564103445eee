// The mapping file's states reported to brenlow as xp_value datagrams. Each
// is resolved to the first dataref of its row that exists and reads as a
// number, read at each report, formatted as text, and sent when its text
// changed, or always after resolve() and report_all(). An orphaned dataref
// hands over to the first good alternative of its row; with none, the state
// is not reported until it is good again (logged once).
//
// Owns the resolved states in a fixed array of MAX_STATES, with each one's
// last text; their rows point into the Mapping given to resolve(), which must
// stay unchanged until the next resolve(). X-Plane's main thread only.
// report() runs in the frames that read: it allocates nothing unless a
// dataref is orphaned.

#ifndef BRENLOW_XPLANE_CORE_STATE_REPORTER_H_
#define BRENLOW_XPLANE_CORE_STATE_REPORTER_H_

#include <array>
#include <cstddef>

#include "xplane/core/bounded_log.h"
#include "xplane/core/datagram_writer.h"
#include "xplane/core/mapping_types.h"
#include "xplane/core/sim.h"

namespace brenlow::xplane::detail {

class StateReporter {
 public:
  /// `sim` and `log` must outlive the reporter.
  StateReporter(Sim& sim, BoundedLog& log);
  StateReporter(const StateReporter&) = delete;
  StateReporter& operator=(const StateReporter&) = delete;

  /// Resolves every state of `mapping`, logging each one this X-Plane lacks,
  /// and reports all at the next report(). Returns how many it lacks.
  int resolve(const Mapping& mapping);
  /// Reports every state at the next report(), changed or not.
  void report_all() { all_ = true; }
  bool all_pending() const { return all_; }
  /// Reads every state and sends those whose text changed (all when pending).
  void report(DatagramWriter& out);

 private:
  struct Reported {
    const StateRow* row = nullptr;      // into the Mapping; nullptr: not reported
    const DatarefName* name = nullptr;  // the alternative read, in row
    bool orphan_logged = false;
    Sim::Ref ref = nullptr;
    int types = 0;
    int index = -1;
    bool reported = false;
    // The raw value whose text is `last`: a read giving it again is not
    // formatted.
    double last_raw = 0;
    std::size_t last_size = 0;
    std::array<char, MAX_STATE_TEXT> last{};
  };

  /// `st`'s dataref is orphaned: the first alternative of its row that is
  /// good takes over (true), or none is (false, logged once until it is good
  /// again).
  bool fall_back(Reported& st);

  Sim& sim_;
  BoundedLog& log_;
  std::array<Reported, MAX_STATES> states_{};
  bool all_ = false;
};

}  // namespace brenlow::xplane::detail

#endif  // BRENLOW_XPLANE_CORE_STATE_REPORTER_H_
