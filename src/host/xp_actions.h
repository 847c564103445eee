// The actions that carry out any X-Plane command or dataref by the name the
// user typed in the button: run a command, hold it, set a dataref, toggle
// one, step one (a knob).
// Names and values come from the action's data fields, found by id; a missing
// field, a name that is not valid or a value that is no finite number gets one
// warning naming the action and the field, and nothing is sent.
// Runs on the Touch Portal event thread.

#ifndef BRENLOW_HOST_XP_ACTIONS_H_
#define BRENLOW_HOST_XP_ACTIONS_H_

#include <nlohmann/json_fwd.hpp>

#include <string_view>

namespace brenlow::simlink {
class BrenlowPlugin;
}  // namespace brenlow::simlink

namespace brenlow::host {

inline constexpr std::string_view XP_COMMAND = "brenlow.xp.command";
inline constexpr std::string_view XP_COMMAND_NAME = "brenlow.xp.command.name";
inline constexpr std::string_view XP_DATAREF_SET = "brenlow.xp.dataref.set";
inline constexpr std::string_view XP_DATAREF_SET_NAME = "brenlow.xp.dataref.set.name";
inline constexpr std::string_view XP_DATAREF_SET_VALUE = "brenlow.xp.dataref.set.value";
inline constexpr std::string_view XP_DATAREF_TOGGLE = "brenlow.xp.dataref.toggle";
inline constexpr std::string_view XP_DATAREF_TOGGLE_NAME =
    "brenlow.xp.dataref.toggle.name";
inline constexpr std::string_view XP_DATAREF_STEP = "brenlow.xp.dataref.step";
inline constexpr std::string_view XP_DATAREF_STEP_NAME = "brenlow.xp.dataref.step.name";
inline constexpr std::string_view XP_DATAREF_STEP_STEP = "brenlow.xp.dataref.step.step";
inline constexpr std::string_view XP_DATAREF_STEP_MIN = "brenlow.xp.dataref.step.min";
inline constexpr std::string_view XP_DATAREF_STEP_MAX = "brenlow.xp.dataref.step.max";
/// "wrap" or "stop".
inline constexpr std::string_view XP_DATAREF_STEP_ENDS = "brenlow.xp.dataref.step.ends";

/// The value of the data field `id` in the message's "data" array, or null
/// when there is none.
const nlohmann::json* data_field(const nlohmann::json& payload, std::string_view id);

/// Carries out `action_id` when it is one of the X-Plane actions:
/// brenlow.xp.command sends {"xp_command": NAME}, brenlow.xp.dataref.set
/// {"xp_dataref": NAME, "set": VALUE} and brenlow.xp.dataref.toggle
/// {"xp_dataref": NAME, "toggle": true} and brenlow.xp.dataref.step
/// {"xp_dataref": NAME, "step": STEP, "min": MIN, "max": MAX, "wrap": ENDS is
/// "wrap"} (MIN below MAX, else a warning). The pick actions
/// (pick_actions.h) do as their text twins, with the name of the entry
/// picked, taken out of it by the group field beside it (picked_name): a
/// name that is empty or a list's placeholder ("(learned)") is not valid and
/// gets the warning. brenlow.xp.learn sends {"xp_learn": true} for Start and
/// {"xp_learn": false} for Stop. False for any other action.
bool handle_xp_action(simlink::BrenlowPlugin& plugin, std::string_view action_id,
                      const nlohmann::json& payload);

/// True for the actions that hold a command in On Hold: brenlow.xp.command
/// and brenlow.xp.pick.command.
bool holds_xp_command(std::string_view action_id);

/// The handler of a held action's down or up (TPClient's kHold): logs the
/// action, and for brenlow.xp.command and brenlow.xp.pick.command holds the
/// command from down to up. A
/// name that is not valid gets its one warning at down; its up does nothing.
/// Other actions' holds are logged and ignored.
void onHold(simlink::BrenlowPlugin& plugin, const nlohmann::json& payload);

}  // namespace brenlow::host

#endif  // BRENLOW_HOST_XP_ACTIONS_H_
