// The simulated aircraft's names on request and learning: a small catalogue
// of X-Plane command and dataref names in groups, its answers to
// {"xp_find": ...} in xp_found parts of at most 1,024 bytes, and what a pilot
// "flips" while learning is on.
//
// Catalogue: commands in sim/lights (beacon, landing, nav and taxi lights'
// toggles) and sim/fuel (the first fuel pump on and off); datarefs in
// sim/cockpit2/electrical (battery_on[0], battery_on[1]) and
// sim/cockpit2/switches (avionics_power_on and 40 more, enough for several
// parts). An unknown group is one part with no names.
//
// Learning: {"xp_learn": true} is answered with xp_learning on, then the
// pilot flips two switches: xp_learned of the command
// sim/lights/beacon_lights_toggle, and of the dataref
// sim/cockpit2/switches/avionics_power_on with value 1; {"xp_learn": false}
// with xp_learning off.
//
// Pure functions; any thread.

#ifndef BRENLOW_TOOLS_SIM_NAMES_H_
#define BRENLOW_TOOLS_SIM_NAMES_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brenlow::tools {

/// The answer to an xp_find of `kind` ("commands" or "datarefs"; anything
/// else: nothing), for the groups or, given `group`, its names: the xp_found
/// datagrams in order of their parts.
std::vector<std::string> answer_xp_find(std::string_view kind,
                                        const std::optional<std::string>& group);

/// The datagrams that answer {"xp_learn": on}.
std::vector<std::string> answer_xp_learn(bool on);

/// The xp_found parts of `entries` (the groups when `group` is empty, else
/// that group's names), as many whole entries per part as fit in `max_bytes`.
std::vector<std::string> found_parts(std::string_view kind, std::string_view group,
                                     const std::vector<std::string>& entries,
                                     std::size_t max_bytes = 1024);

}  // namespace brenlow::tools

#endif  // BRENLOW_TOOLS_SIM_NAMES_H_
