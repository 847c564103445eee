// The START hold: while brenlow repeats magnetos_start, the starter command
// is held (kHold) or the key dataref is written in every frame (kHoldWrite).
// It ends at the first other key position, with no repeat for the hold
// time-out, at resolve and at release; a kHoldWrite hold then writes its
// release value once. Owns the action it began, so that exactly that is
// ended even when a later resolve has picked another.
//
// X-Plane's main thread only. Allocates nothing: tick() runs in every frame.

#ifndef BRENLOW_XPLANE_CORE_START_HOLD_H_
#define BRENLOW_XPLANE_CORE_START_HOLD_H_

#include "xplane/core/command_holders.h"
#include "xplane/core/lookup.h"
#include "xplane/core/sim.h"

namespace brenlow::xplane::detail {

class StartHold {
 public:
  /// `sim` and `holders` must outlive the hold; a kHold holds its command
  /// through `holders`.
  StartHold(Sim& sim, CommandHolders& holders);
  StartHold(const StartHold&) = delete;
  StartHold& operator=(const StartHold&) = delete;

  /// START pressed or repeated: begins the hold with `action` (kHold or
  /// kHoldWrite, resolved), or notes the repeat when it is on.
  void press(const ResolvedAction& action);
  /// Once per frame: ends the hold when it had no repeat for `timeout`
  /// seconds at `now`, else writes the key again (kHoldWrite).
  void tick(double now, double timeout);
  /// Ends the hold when it is on.
  void end();
  bool on() const { return holding_; }

 private:
  Sim& sim_;
  CommandHolders& holders_;
  bool holding_ = false;
  ResolvedAction held_;  // what was begun, while holding_
  double last_repeat_ = 0;
};

}  // namespace brenlow::xplane::detail

#endif  // BRENLOW_XPLANE_CORE_START_HOLD_H_
