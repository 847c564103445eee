// The datarefs brenlow watches (xp_watch), reported as xp_dataref datagrams:
// each looked up by name (through the NameCache, which logs a name that
// cannot be used), read at each report, and sent when its value changed, or
// always after set(), look_up_again() and report_all(). An orphaned dataref
// or a value that is not finite is not reported.
//
// Owns at most MAX_WATCHED names in a fixed array, each with its last value.
// X-Plane's main thread only. report() runs in the frames that read and
// allocates nothing; set() takes its names over.

#ifndef BRENLOW_XPLANE_CORE_WATCH_REPORTER_H_
#define BRENLOW_XPLANE_CORE_WATCH_REPORTER_H_

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "protocol/protocol.h"
#include "xplane/core/datagram_writer.h"
#include "xplane/core/mapping_types.h"
#include "xplane/core/name_cache.h"
#include "xplane/core/sim.h"

namespace brenlow::xplane::detail {

class WatchReporter {
 public:
  /// `sim` and `names` must outlive the reporter.
  WatchReporter(Sim& sim, NameCache& names);
  WatchReporter(const WatchReporter&) = delete;
  WatchReporter& operator=(const WatchReporter&) = delete;

  /// Watches `names` (valid dataref names, distinct, at most MAX_WATCHED) in
  /// place of those watched, and reports all at the next report().
  void set(std::vector<std::string> names);
  /// Looks every name up again (after the names kept were forgotten) and
  /// reports all at the next report().
  void look_up_again();
  /// Looks again for the names not found (an aircraft's plugin may make its
  /// datarefs late); those now found are reported at the next report().
  void look_up_missing();
  /// Reports every watched dataref at the next report(), changed or not.
  void report_all() { all_ = true; }
  bool all_pending() const { return all_; }
  /// Reads every watched dataref and sends those whose value changed (all
  /// when pending).
  void report(DatagramWriter& out);

 private:
  struct Watched {
    std::string text;  // as brenlow gave it, "name" or "name[i]"
    DatarefName name;
    Sim::Ref ref = nullptr;  // nullptr: not in this X-Plane, not reported
    int types = 0;
    int index = -1;
    bool reported = false;
    double last = 0;  // the value last reported
  };

  void look_up(Watched& w);

  Sim& sim_;
  NameCache& names_;
  std::array<Watched, protocol::MAX_WATCHED> watched_;
  std::size_t count_ = 0;  // the first count_ of watched_ are watched
  bool all_ = false;
};

}  // namespace brenlow::xplane::detail

#endif  // BRENLOW_XPLANE_CORE_WATCH_REPORTER_H_
