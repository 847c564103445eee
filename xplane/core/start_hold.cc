// The START hold: begun, repeated, written in every frame, ended.

#include "xplane/core/start_hold.h"

namespace brenlow::xplane::detail {

// Runs one hold at a time: press() copies the action and starts it, further presses only move
// last_repeat_ on, and tick() or end() finishes it from the stored copy.
StartHold::StartHold(Sim& sim, CommandHolders& holders) : sim_(sim), holders_(holders) {}

void StartHold::press(const ResolvedAction& action) {
  if (holding_) {
    last_repeat_ = sim_.now();
    return;
  }
  held_ = action;
  holding_ = true;
  last_repeat_ = sim_.now();
  if (held_.kind == ActionKind::kHold) {
    holders_.take(held_.command);
  } else {
    sim_.write(held_.dataref, held_.index, held_.value);
  }
}

void StartHold::tick(double now, double timeout) {
  if (!holding_) return;
  // `now` must come from the same clock as sim_.now(). With a timeout of 0.5 and the last repeat
  // at 10.0, a tick at 10.25 continues the hold and one at 10.5 ends it.
  if (now - last_repeat_ >= timeout) {
    end();  // brenlow gone, or its repeats lost
  } else if (held_.kind == ActionKind::kHoldWrite) {
    sim_.write(held_.dataref, held_.index, held_.value);
  }
}

void StartHold::end() {
  if (!holding_) return;
  holding_ = false;
  if (held_.kind == ActionKind::kHold) {
    holders_.let_go(held_.command);
  } else if (held_.release_value) {
    sim_.write(held_.dataref, held_.index, *held_.release_value);
  }
}

}  // namespace brenlow::xplane::detail
