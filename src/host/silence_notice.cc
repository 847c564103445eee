// SilenceNotice.

#include "host/silence_notice.h"

#include "host/action_dispatch.h"
#include "host/pick_actions.h"
#include "host/xp_actions.h"
#include "logging.h"

namespace brenlow::host {

bool sends_to_xplane(std::string_view action_id) {
  return command_for_action(action_id) || action_id == MAGNETOS_START_PRESS ||
         action_id == MAGNETOS_START_RELEASE || action_id == XP_COMMAND ||
         action_id == XP_DATAREF_SET || action_id == XP_DATAREF_TOGGLE ||
         action_id == XP_DATAREF_STEP || action_id == XP_PICK_COMMAND ||
         action_id == XP_PICK_TOGGLE || action_id == XP_PICK_SET || action_id == XP_LEARN;
}

bool SilenceNotice::pressed(Clock::time_point now,
                            std::optional<Clock::time_point> last_heard) {
  if (!due(now, last_heard)) return false;
  // Once, whether or not Touch Portal took it: a notification that cannot be
  // shown now is not worth a second try, the log has it.
  shown_ = true;
  plugin_log().warn("{}: {}", SILENCE_TITLE, SILENCE_MESSAGE);
  if (auto ec = show_()) {
    plugin_log().error("Error showing a Touch Portal notification: {}", ec.message());
  }
  return true;
}

}  // namespace brenlow::host
