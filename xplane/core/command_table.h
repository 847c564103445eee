// brenlow's 56 commands as this X-Plane carries them out: for each, the first
// alternative that exists of its rows, the aircraft profile's, the mapping
// file's top level's and the built-in one, in that order, and the peer's own
// record of the last on/off of cmd_sim_map/atc/autostop. The START hold is
// not carried out here: carry_out() hands its action back for the StartHold.
//
// Owns the resolved actions and the records, in fixed arrays; its rows point
// into the Mapping given to resolve(), which must stay unchanged until the
// next resolve(). resolve() and look_up_missing() allocate for their look-ups
// and log lines; carry_out() allocates only for a line it logs. X-Plane's
// main thread only.

#ifndef BRENLOW_XPLANE_CORE_COMMAND_TABLE_H_
#define BRENLOW_XPLANE_CORE_COMMAND_TABLE_H_

#include <array>
#include <cstddef>
#include <vector>

#include "xplane/core/bounded_log.h"
#include "xplane/core/command_holders.h"
#include "xplane/core/lookup.h"
#include "xplane/core/mapping_types.h"
#include "xplane/core/sim.h"

namespace brenlow::xplane::detail {

class CommandTable {
 public:
  /// By component: the record's last on/off (1 or 0); 0 for components
  /// without a record.
  using Records = std::array<double, COMPONENT_NAMES.size()>;

  /// `sim`, `holders` and `log` must outlive the table. A command held
  /// through `holders` is not run once as well.
  CommandTable(Sim& sim, CommandHolders& holders, BoundedLog& log);
  CommandTable(const CommandTable&) = delete;
  CommandTable& operator=(const CommandTable&) = delete;

  /// Resolves every command of `mapping`, logging once what this X-Plane
  /// lacks. Returns how many of the file's rows (the profile's and the top
  /// level's) have no alternative that exists (a row beneath is used).
  int resolve(const Mapping& mapping);
  /// Looks again for the rows that resolve() did not find in their first
  /// layer (an aircraft's plugin may make its commands and datarefs late);
  /// a row found keeps what it found. Logs each row now found; returns the
  /// count resolve() would give now.
  int look_up_missing();
  /// Carries out command `command` (an index into COMMAND_NAMES) and sets its
  /// record. Returns the action when it is a START hold (kHold, kHoldWrite),
  /// which the caller presses; otherwise nullptr. A toggle whose "unless"
  /// dataref is orphaned counts it as absent: the first alternative that
  /// exists now takes over, or nothing is done (logged once).
  const ResolvedAction* carry_out(std::size_t command);
  const Records& records() const { return records_; }

 private:
  /// The rows of `command` in the order they are tried: the profile's, the
  /// top level's, the built-in one (empty when not given).
  std::array<const std::vector<Action>*, 3> layers(std::size_t command) const;
  /// The first layer of `command` before `before` whose row has an
  /// alternative that exists: its index, its action put in actions_; 3 when
  /// none has. Logs each layer tried in vain when `log_missing`.
  int first_layer(std::size_t command, int before, bool log_missing);
  int problems() const;

  Sim& sim_;
  CommandHolders& holders_;
  BoundedLog& log_;
  const Mapping* mapping_ = nullptr;  // the one last resolved
  std::array<ResolvedAction, COMMAND_NAMES.size()> actions_{};
  std::array<int, COMMAND_NAMES.size()> layer_{};  // of actions_; 3: none
  std::array<bool, COMMAND_NAMES.size()> no_effect_logged_{};
  std::array<bool, COMMAND_NAMES.size()> orphan_logged_{};
  Records records_{};
};

}  // namespace brenlow::xplane::detail

#endif  // BRENLOW_XPLANE_CORE_COMMAND_TABLE_H_
