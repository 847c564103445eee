// brenlow's 56 commands as this X-Plane carries them out: for each, the first
// alternative of its row that exists (the mapping file's row, else the
// built-in one), and the peer's own record of the last on/off of
// cmd_sim_map/atc/autostop. The START hold is not carried out here:
// carry_out() hands its action back for the StartHold.
//
// Owns the resolved actions and the records, in fixed arrays. resolve()
// allocates for its look-ups and log lines; carry_out() allocates only for a
// line it logs once. X-Plane's main thread only.

#ifndef BRENLOW_XPLANE_CORE_COMMAND_TABLE_H_
#define BRENLOW_XPLANE_CORE_COMMAND_TABLE_H_

#include <array>
#include <cstddef>

#include "xplane/core/bounded_log.h"
#include "xplane/core/lookup.h"
#include "xplane/core/mapping_types.h"
#include "xplane/core/sim.h"

namespace brenlow::xplane::detail {

class CommandTable {
 public:
  /// By component: the record's last on/off (1 or 0); 0 for components
  /// without a record.
  using Records = std::array<double, COMPONENT_NAMES.size()>;

  /// `sim` and `log` must outlive the table.
  CommandTable(Sim& sim, BoundedLog& log);
  CommandTable(const CommandTable&) = delete;
  CommandTable& operator=(const CommandTable&) = delete;

  /// Resolves every command of `mapping`, logging once what this X-Plane
  /// lacks. Returns how many of the file's rows have no alternative that
  /// exists (the built-in row is used for them).
  int resolve(const Mapping& mapping);
  /// Carries out command `command` (an index into COMMAND_NAMES) and sets its
  /// record. Returns the action when it is a START hold (kHold, kHoldWrite),
  /// which the caller presses; otherwise nullptr.
  const ResolvedAction* carry_out(std::size_t command);
  const Records& records() const { return records_; }

 private:
  Sim& sim_;
  BoundedLog& log_;
  std::array<ResolvedAction, COMMAND_NAMES.size()> actions_{};
  std::array<bool, COMMAND_NAMES.size()> no_effect_logged_{};
  Records records_{};
};

}  // namespace brenlow::xplane::detail

#endif  // BRENLOW_XPLANE_CORE_COMMAND_TABLE_H_
