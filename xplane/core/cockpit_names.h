// CockpitNames: the loaded aircraft's own switches handed to the catalogue.
// At each user aircraft load the catalogue is handed no cockpit names and the
// cockpit objects are read on a thread of their own (cockpit_reader.h);
// step(), once a frame on X-Plane's main thread, takes the reading when it is
// done, logs its lines and hands the catalogue what it names: each command and
// each dataref with its manipulator's tooltip (Catalogue::set_cockpit), which
// the catalogue looks up, lists in their groups and in protocol::COCKPIT_GROUP,
// and looks up again with the late look-ups.
//
// One (name, tooltip) each: a name named by several manipulators stands once
// per tooltip, and not without one when it has one somewhere.
//
// Throws nothing but std::bad_alloc; the reading's thread calls nothing of
// Sim's.

#ifndef BRENLOW_XPLANE_CORE_COCKPIT_NAMES_H_
#define BRENLOW_XPLANE_CORE_COCKPIT_NAMES_H_

#include <filesystem>
#include <vector>

#include "xplane/core/bounded_log.h"
#include "xplane/core/catalogue.h"
#include "xplane/core/cockpit_objects.h"
#include "xplane/core/cockpit_reader.h"

namespace brenlow::xplane {

/// What one reading names, as the catalogue takes it: commands and datarefs,
/// each sorted by name then tooltip.
struct CockpitNameLists {
  std::vector<CockpitName> commands;
  std::vector<CockpitName> datarefs;
};
CockpitNameLists cockpit_names_of(const std::vector<cockpit::Manipulator>& manipulators);

class CockpitNames {
 public:
  /// `log` and `catalogue` must outlive it.
  CockpitNames(detail::BoundedLog& log, Catalogue& catalogue)
      : log_(log), catalogue_(catalogue) {}

  /// The user's aircraft loaded (its .acf, an absolute path): the catalogue
  /// is handed no cockpit names at the next step(), and the cockpit is read.
  void aircraft_loaded(std::filesystem::path acf);
  /// Ends the reading under way (Disable, Stop).
  void stop() { reader_.stop(); }
  /// A frame's share: hands the catalogue what is due.
  void step();
  /// Whether a reading is under way.
  bool reading() const { return reader_.reading(); }

  /// Limits of the reading (tests reach its bounds with smaller ones).
  cockpit::CockpitLimits limits;

 private:
  detail::BoundedLog& log_;
  Catalogue& catalogue_;
  cockpit::CockpitReader reader_;
  bool forget_ = false;  // the catalogue still holds the aircraft before's
};

}  // namespace brenlow::xplane

#endif  // BRENLOW_XPLANE_CORE_COCKPIT_NAMES_H_
