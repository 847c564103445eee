// The mapping file's states reported to brenlow as xp_value datagrams. Each
// is resolved to the first dataref of its row that exists and reads as a
// number, read at each report, formatted as text, and sent when its text
// changed, or always after resolve() and report_all(). An orphaned dataref
// hands over to the first good alternative of its row; with none, the state
// is not reported until its dataref is good again or an alternative is
// (tried at most once every ORPHAN_RETRY_SECONDS), logged once each time.
//
// Owns the resolved states in a fixed array of MAX_STATES, with each one's
// last text; their rows point into the Mapping given to resolve(), which must
// stay unchanged until the next resolve(). X-Plane's main thread only.
// report() runs in the frames that read: it allocates nothing but the line
// it logs when a dataref is found orphaned or an alternative takes over.

#ifndef BRENLOW_XPLANE_CORE_STATE_REPORTER_H_
#define BRENLOW_XPLANE_CORE_STATE_REPORTER_H_

#include <array>
#include <cstddef>
#include <string>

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
  /// Looks again for the states that resolve() did not find (an aircraft's
  /// plugin may make its datarefs late); one found keeps its dataref. Logs
  /// each one now found, which is reported at the next report(). Returns
  /// how many it lacks now.
  int look_up_missing();
  /// Reports every state at the next report(), changed or not.
  void report_all() { all_ = true; }
  bool all_pending() const { return all_; }
  /// Reads every state and sends those whose text changed (all when pending).
  void report(DatagramWriter& out);

 private:
  struct Reported {
    const StateRow* row = nullptr;      // into the Mapping; nullptr: not reported
    const DatarefName* name = nullptr;  // the alternative read, in row
    // The dataref is orphaned and no alternative was good: when to look for
    // one again.
    bool orphaned = false;
    double retry_at = 0;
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

  /// The first alternative of `row` that exists and reads as a number, put
  /// in `st`; false when none does (`missing`, when not nullptr, names them).
  bool find(const StateRow& row, Reported& st, std::string* missing);
  /// `st`'s dataref was found orphaned: the first good alternative of its row
  /// takes over (true), or none is (false: orphaned, logged).
  bool fall_back(Reported& st, double now);
  /// `st` is orphaned: whether its dataref is good again or an alternative
  /// takes over (looked for at most once every ORPHAN_RETRY_SECONDS).
  bool recover(Reported& st, double now);

  Sim& sim_;
  BoundedLog& log_;
  const Mapping* mapping_ = nullptr;  // the one last resolved
  std::array<Reported, MAX_STATES> states_{};
  bool all_ = false;
};

}  // namespace brenlow::xplane::detail

#endif  // BRENLOW_XPLANE_CORE_STATE_REPORTER_H_
