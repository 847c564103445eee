// The actions that pick X-Plane's names from lists instead of typing them,
// and the learning action, as entry.tp declares them (category "X-Plane: any
// aircraft"), with the lists' events.
//
// Each pick action has a group list and a name list. The group lists are
// filled for every instance (TouchPortalStates::show_groups); when the user
// chooses a group while editing an action, Touch Portal sends listChange
// with the instance's id, and onListChange asks the bridge for that group's
// names, which fill that instance's name list (show_names). An entry of a
// name list is a name, or a name beside its words ("name — words"; in the
// cockpit's groups "words — name"). Pressed, a pick action is its text twin
// with the name of the entry picked (picked_name; xp_actions.h).
// Runs on the Touch Portal event thread.

#ifndef BRENLOW_HOST_PICK_ACTIONS_H_
#define BRENLOW_HOST_PICK_ACTIONS_H_

#include <nlohmann/json_fwd.hpp>

#include <span>
#include <string_view>

#include "state_sink.h"

namespace brenlow::simlink {
class BrenlowPlugin;
}  // namespace brenlow::simlink

namespace brenlow::host {

inline constexpr std::string_view XP_PICK_COMMAND = "brenlow.xp.pick.command";
inline constexpr std::string_view XP_PICK_COMMAND_GROUP = "brenlow.xp.pick.command.group";
inline constexpr std::string_view XP_PICK_COMMAND_NAME = "brenlow.xp.pick.command.name";
inline constexpr std::string_view XP_PICK_TOGGLE = "brenlow.xp.pick.toggle";
inline constexpr std::string_view XP_PICK_TOGGLE_GROUP = "brenlow.xp.pick.toggle.group";
inline constexpr std::string_view XP_PICK_TOGGLE_NAME = "brenlow.xp.pick.toggle.name";
inline constexpr std::string_view XP_PICK_SET = "brenlow.xp.pick.set";
inline constexpr std::string_view XP_PICK_SET_GROUP = "brenlow.xp.pick.set.group";
inline constexpr std::string_view XP_PICK_SET_NAME = "brenlow.xp.pick.set.name";
inline constexpr std::string_view XP_PICK_SET_VALUE = "brenlow.xp.pick.set.value";
/// Learning on or off: its choice field is "Start" or "Stop".
inline constexpr std::string_view XP_LEARN = "brenlow.xp.learn";
inline constexpr std::string_view XP_LEARN_DO = "brenlow.xp.learn.do";

/// A pick action: its id, its lists and the kind of names it picks.
struct PickAction {
  std::string_view action_id;
  std::string_view group_list;
  std::string_view name_list;
  NameKind kind;
};

/// The three pick actions, in entry.tp's order.
std::span<const PickAction, 3> pick_actions();

/// The name `entry` (the value of a pick action's name field) stands for,
/// taken out of it by the group picked beside it: the text of the data field
/// `group_field` of the action's message `payload` (simlink::name_in_entry;
/// no such field, or no text: as any group but the cockpit's). A view into
/// `entry`, not yet trimmed nor checked as a name.
std::string_view picked_name(std::string_view entry, const nlohmann::json& payload,
                             std::string_view group_field);

/// The state, declared in entry.tp, that shows `fact`: brenlow.state.learn,
/// brenlow.state.learned.command, .dataref, .value.
std::string_view learn_state_id(LearnFact fact);

/// The handler of listChange: when it is a pick action's group list, with a
/// non-empty instanceId (of at most 256 bytes) and a group name as its value, asks the
/// bridge for that group's names for the instance's name list. Anything else (another
/// action or list, no instance, a value that is no group) is ignored.
void onListChange(simlink::BrenlowPlugin& plugin, const nlohmann::json& payload);

}  // namespace brenlow::host

#endif  // BRENLOW_HOST_PICK_ACTIONS_H_
