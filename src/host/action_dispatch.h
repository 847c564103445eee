// Action dispatch: a Touch Portal action event becomes one cockpit command.
// Runs on the Touch Portal event thread.

#ifndef BRENLOW_HOST_ACTION_DISPATCH_H_
#define BRENLOW_HOST_ACTION_DISPATCH_H_

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <span>
#include <string_view>

namespace brenlow::simlink {
class BrenlowPlugin;
}  // namespace brenlow::simlink

namespace brenlow::host {

/// The held START button: down starts the sequence, up stops it. Not in the
/// action map.
inline constexpr std::string_view MAGNETOS_START_PRESS = "brenlow.magnetos_start_press";
inline constexpr std::string_view MAGNETOS_START_RELEASE =
    "brenlow.magnetos_start_release";

struct ActionCommand {
  std::string_view action_id;  // "brenlow.<name>"
  std::string_view command;
};

/// The 56 actions of the action map, in their order.
std::span<const ActionCommand> action_map();

/// The command of `action_id`, or nothing when the map does not have it.
std::optional<std::string_view> command_for_action(std::string_view action_id);

/// Sends `command` and logs whether it went, with the lines every action's
/// command gets. Event thread.
void send_command_logged(simlink::BrenlowPlugin& plugin, std::string_view command);

/// The handler of the action event: logs the action, runs the START sequence
/// for the held START pair, carries out the X-Plane actions (xp_actions.h),
/// and sends the mapped command for the rest.
void onAction(simlink::BrenlowPlugin& plugin, const nlohmann::json& payload);

}  // namespace brenlow::host

#endif  // BRENLOW_HOST_ACTION_DISPATCH_H_
