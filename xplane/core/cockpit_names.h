// CockpitNames: the loaded aircraft's own switches, by what they say on the
// panel. At each user aircraft load the cockpit objects are read on a thread
// of their own (cockpit_reader.h); step(), once a frame on X-Plane's main
// thread, takes the reading when it is done, logs its lines, and looks up the
// commands and datarefs it names, at most CATALOGUE_NAMES_PER_FRAME a frame:
// when the reading arrives, and again COCKPIT_LOOK_UPS seconds after the load
// (an aircraft's plugin makes its names late). What X-Plane has of them is
// found(): the entries of the group protocol::COCKPIT_GROUP, and the names for
// the catalogue's ordinary groups and for learning.
//
// Entries: the tooltip, protocol::WORDS_SEPARATOR and the name ("Battery
// master — sim/cockpit2/electrical/battery_on[0]"), or the name alone for a
// manipulator without a tooltip; one per (tooltip, name), so a switch of two
// commands gives two; sorted by tooltip, then by name, those without one
// after. More than MAX_GROUP_ENTRIES of a kind are cut, in that order, into
// runs "(this cockpit) (1)", "(this cockpit) (2)", ...
//
// A dataref is found when X-Plane has it, it is numeric and, for an element,
// the array holds it; a dataref named without an index that is an array is
// listed as its element [0]. Orphaned datarefs are not listed.
//
// Throws nothing but std::bad_alloc; the reading's thread calls nothing of
// Sim's.

#ifndef BRENLOW_XPLANE_CORE_COCKPIT_NAMES_H_
#define BRENLOW_XPLANE_CORE_COCKPIT_NAMES_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "xplane/core/bounded_log.h"
#include "xplane/core/cockpit_reader.h"
#include "xplane/core/sim.h"

namespace brenlow::xplane {

/// Seconds after the load when the names are looked up again.
inline constexpr std::array<double, 2> COCKPIT_LOOK_UPS = {2.0, 10.0};
/// Names looked up per frame.
inline constexpr std::size_t COCKPIT_LOOK_UPS_PER_FRAME = 1000;
/// A list of the cockpit's group holds at most this many entries.
inline constexpr std::size_t MAX_GROUP_ENTRIES = 150;

/// One name of the cockpit that X-Plane has.
struct CockpitEntry {
  std::string name;
  /// Its manipulator's tooltip; empty when it has none.
  std::string tooltip;
  /// A dataref that takes writes (learning reads those).
  bool writable = false;
  /// As the pilot sees it in the list: tooltip, separator, name.
  std::string text() const;
};

/// What X-Plane has of the cockpit's names, each kind sorted as listed.
struct CockpitFound {
  std::vector<CockpitEntry> commands;
  std::vector<CockpitEntry> datarefs;
  /// The cockpit's group names of a kind: none when it has no entry, else
  /// protocol::COCKPIT_GROUP or its runs.
  std::vector<std::string> groups(bool commands_kind) const;
  /// The entries of `group` (one of groups()), in order; empty for another.
  std::vector<const CockpitEntry*> entries(bool commands_kind, std::string_view group) const;
};

class CockpitNames {
 public:
  /// `sim` and `log` must outlive it.
  CockpitNames(Sim& sim, detail::BoundedLog& log) : sim_(sim), log_(log) {}

  /// The user's aircraft loaded (its .acf, an absolute path): what was found
  /// is forgotten, and its cockpit read.
  void aircraft_loaded(std::filesystem::path acf);
  /// Ends the reading under way and forgets what was found (Disable, Stop).
  void stop();
  /// A frame's share: takes the reading, looks up names. True when found()
  /// changed since the last step() (another load forgets it all).
  bool step();

  const CockpitFound& found() const { return found_; }
  /// Changes whenever found() does.
  std::uint64_t generation() const { return generation_; }
  /// Whether a reading or a look-up is under way.
  bool busy() const { return reader_.reading() || next_name_ < names_.size(); }

  /// Limits of the reading (tests reach its bounds with smaller ones).
  cockpit::CockpitLimits limits;

 private:
  // A name of the cockpit with every tooltip it carries.
  struct Named {
    std::string name;
    bool command = false;
    std::vector<std::string> tooltips;
    // The last look-up: found, and as what (an array's element [0] for a
    // dataref named without one).
    bool found = false;
    std::string listed;
    bool writable = false;
  };
  void take(cockpit::CockpitRead read);
  void look_up(Named& named);
  void finish_pass();
  /// Whether generation() changed since the last call.
  bool told();

  Sim& sim_;
  detail::BoundedLog& log_;
  cockpit::CockpitReader reader_;
  double loaded_at_ = 0;
  std::size_t late_done_ = 0;
  bool read_ = false;  // the reading was taken
  std::vector<Named> names_;
  std::size_t next_name_ = 0;  // of the pass under way; names_.size() when none
  CockpitFound found_;
  std::uint64_t generation_ = 0;
  std::uint64_t told_generation_ = 0;
};

}  // namespace brenlow::xplane

#endif  // BRENLOW_XPLANE_CORE_COCKPIT_NAMES_H_
