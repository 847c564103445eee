// The names a pilot may write in mapping.json for brenlow's commands and
// components: brenlow's own names (protocol::COMMAND_NAMES, COMPONENT_NAMES)
// and the ids Touch Portal shows for them, an action's id with or without
// "brenlow." ("propeller_high", "brenlow.propeller_high") and a state's id
// with or without "brenlow.state." ("sim_map", "brenlow.state.sim_map"). The
// held START's action, "magnetos_start_press", names magnetos_start. Pure;
// allocates nothing, throws nothing, any thread.

#ifndef BRENLOW_XPLANE_CORE_PILOT_NAMES_H_
#define BRENLOW_XPLANE_CORE_PILOT_NAMES_H_

#include <cstddef>
#include <optional>
#include <string_view>

namespace brenlow::xplane {

/// The index in COMMAND_NAMES of the command `name` stands for, or nothing.
std::optional<std::size_t> command_by_pilot_name(std::string_view name);
/// The index in COMPONENT_NAMES of the component `name` stands for, or nothing.
std::optional<std::size_t> component_by_pilot_name(std::string_view name);

/// Of the command (component) names above, the one nearest `name` by edit
/// distance, letter case ignored; empty when none is within a third of the
/// name's length (at least 2 edits), so that a name of another kind gets no
/// guess.
std::string_view nearest_command_name(std::string_view name);
std::string_view nearest_component_name(std::string_view name);

}  // namespace brenlow::xplane

#endif  // BRENLOW_XPLANE_CORE_PILOT_NAMES_H_
