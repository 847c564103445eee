// The datarefs brenlow watches (xp_watch), reported as xp_dataref datagrams:
// each looked up by name (through the NameCache, which logs a name that
// cannot be used), read at each report, and sent when its value changed, or
// always after set(), look_up_again() and report_all(). An orphaned dataref
// or a value that is not finite is not reported.
//
// Each read period's reads are spread over frames, at most
// WATCH_READS_PER_FRAME a frame (256 names: 4 frames), so that no frame
// carries them all; each name is still read once a period. At most
// WATCH_REPORTS_PER_FRAME datagrams a frame: a report of all (or many changes
// at once) goes on over the following frames, each value due sent once with
// its value then, none lost; each frame takes up where the last stopped, so
// no name waits behind others.
//
// Owns at most MAX_WATCHED names in a fixed array, each with its last value.
// X-Plane's main thread only. report() and send_due() run in the frames and
// allocate nothing; set() takes its names over.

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

/// Watched datarefs read a frame at most.
inline constexpr std::size_t WATCH_READS_PER_FRAME = 64;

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
  /// Reports every watched dataref from the next frame on, changed or not.
  void report_all();
  /// How many names are watched.
  std::size_t count() const { return count_; }
  /// A read of every watched dataref is due: it starts now (one still going
  /// goes on, and the next starts when it is done).
  void read_all();
  /// Reads or reports are left for the coming frames.
  bool busy() const { return reading_ || read_again_ || due_ > 0; }
  /// This frame's share: the next names of the read going on, sending those
  /// whose value changed, then what is due, at most the frame's share of
  /// datagrams; the rest stays due.
  void step(DatagramWriter& out);

 private:
  struct Watched {
    std::string text;  // as brenlow gave it, "name" or "name[i]"
    DatarefName name;
    Sim::Ref ref = nullptr;  // nullptr: not in this X-Plane, not reported
    int types = 0;
    int index = -1;
    bool reported = false;
    bool due = false;  // to be sent whatever its value
    double last = 0;   // the value last reported
  };

  void look_up(Watched& w);
  void mark_due(Watched& w);
  /// Sends `w`'s `value` when it may be sent now; else leaves it due.
  void send(Watched& w, double value, DatagramWriter& out, std::size_t& share);

  Sim& sim_;
  NameCache& names_;
  std::array<Watched, protocol::MAX_WATCHED> watched_;
  std::size_t count_ = 0;      // the first count_ of watched_ are watched
  std::size_t due_ = 0;        // how many are due
  std::size_t next_ = 0;       // where the next frame's reports start
  bool reading_ = false;       // a read of all is going on
  bool read_again_ = false;    // another is due once it is done
  std::size_t read_next_ = 0;  // the next name it reads
};

}  // namespace brenlow::xplane::detail

#endif  // BRENLOW_XPLANE_CORE_WATCH_REPORTER_H_
