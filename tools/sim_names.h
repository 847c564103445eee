// The simulated aircraft's names on request and learning: a small catalogue
// of X-Plane command and dataref names in groups, each with its words (a
// description, as X-Plane's own files give them, or none), its answers to
// {"xp_find": ...} in xp_found parts of at most 1,024 bytes, what a pilot
// "flips" while learning is on, and its cockpit read on request.
//
// Catalogue: commands in sim/lights (beacon, landing, nav and taxi lights'
// toggles) and sim/fuel (the first fuel pump on and off); datarefs in
// sim/cockpit2/electrical (battery_on[0], battery_on[1]) and
// sim/cockpit2/switches (avionics_power_on and 40 more without words,
// enough for several parts). An unknown group is one part with no names.
//
// The cockpit: the X-Plane command READ_COCKPIT ({"xp_command":
// "brenlow_sim/cockpit/read"}) reads the simulated cockpit's objects: from
// then on both kinds list the group (this cockpit), last (brenlow shows it
// right after its learned names), whose entries are a switch's tooltip and
// its name, by tooltip (commands: "Beacon light switch" and "Fuel pump -
// left", then the pump's off command without one; datarefs: "Avionics
// master", "Battery 2"), and {"type": "xp_catalogue", "generation": n} says
// the names changed, n counting the reads from 1.
//
// Learning: {"xp_learn": true} is answered with xp_learning on, then the
// pilot flips two switches: xp_learned of the command
// sim/lights/beacon_lights_toggle, and of the dataref
// sim/cockpit2/switches/avionics_power_on with value 1, each with its words;
// {"xp_learn": false} with xp_learning off.
//
// Threads: SimNames one at a time; the free functions are pure.

#ifndef BRENLOW_TOOLS_SIM_NAMES_H_
#define BRENLOW_TOOLS_SIM_NAMES_H_

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brenlow::tools {

/// The answer to an xp_find of `kind` ("commands" or "datarefs"; anything
/// else: nothing), for the groups or, given `group`, its names and their
/// words, the cockpit's group among them once `cockpit_read`: the xp_found
/// datagrams in order of their parts.
std::vector<std::string> answer_xp_find(std::string_view kind,
                                        const std::optional<std::string>& group,
                                        bool cockpit_read = false);

/// The datagrams that answer {"xp_learn": on}.
std::vector<std::string> answer_xp_learn(bool on);

/// The xp_found parts of `entries` (the groups when `group` is empty, else
/// that group's names, with `words` beside them when there are any), as many
/// whole entries per part as fit in `max_bytes`.
std::vector<std::string> found_parts(std::string_view kind, std::string_view group,
                                     const std::vector<std::string>& entries,
                                     const std::vector<std::string>& words = {},
                                     std::size_t max_bytes = 1024);

/// The names and learning of one simulated aircraft, with its cockpit read
/// or not.
class SimNames {
 public:
  /// The X-Plane command that reads the cockpit.
  static constexpr std::string_view READ_COCKPIT = "brenlow_sim/cockpit/read";

  /// The datagrams that answer `message` (a JSON object) when it asks for
  /// names (xp_find), learning (xp_learn) or is READ_COCKPIT; nothing for
  /// any other.
  std::optional<std::vector<std::string>> answer(const nlohmann::json& message);

 private:
  std::uint64_t reads_ = 0;  // the cockpit's reads, the catalogue's generation
};

}  // namespace brenlow::tools

#endif  // BRENLOW_TOOLS_SIM_NAMES_H_
