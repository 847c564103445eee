// The simulated aircraft's names on request and learning.

#include "tools/sim_names.h"

#include <fmt/format.h>

#include <map>

namespace brenlow::tools {
namespace {

using Catalogue = std::map<std::string, std::vector<std::string>>;

// Answers name searches from two fixed catalogues, one of commands and one of datarefs, each
// mapping a group to its names. A search picks the catalogue by kind, takes its group names or one
// group's entries, and hands that list to found_parts, which cuts it into numbered datagrams.
// Learning uses no catalogue: its replies are fixed text.
const Catalogue& commands() {
  static const Catalogue catalogue = {
      {"sim/fuel", {"sim/fuel/fuel_pump_1_off", "sim/fuel/fuel_pump_1_on"}},
      {"sim/lights",
       {"sim/lights/beacon_lights_toggle", "sim/lights/landing_lights_toggle",
        "sim/lights/nav_lights_toggle", "sim/lights/taxi_lights_toggle"}},
  };
  return catalogue;
}

const Catalogue& datarefs() {
  // Built once, on the first call, which C++ guards against concurrent callers; const afterwards,
  // so threads can share it.
  static const Catalogue catalogue = [] {
    Catalogue c = {{"sim/cockpit2/electrical",
                    {"sim/cockpit2/electrical/battery_on[0]",
                     "sim/cockpit2/electrical/battery_on[1]"}}};
    auto& switches = c["sim/cockpit2/switches"];
    switches.push_back("sim/cockpit2/switches/avionics_power_on");
    for (int i = 0; i < 40; ++i)
      switches.push_back(fmt::format("sim/cockpit2/switches/custom_switch_{:02}", i));
    return c;
  }();
  return catalogue;
}

}  // namespace

// Works in two passes, because every part states the total: entries are joined into lists first,
// then each list is wrapped. For the 41 names of sim/cockpit2/switches, with a head of 85 bytes
// and the default limit, the first part takes 22 names and the second 19.
std::vector<std::string> found_parts(std::string_view kind, std::string_view group,
                                     const std::vector<std::string>& entries,
                                     std::size_t max_bytes) {
  const std::string head =
      group.empty()
          ? fmt::format(R"({{"type": "xp_found", "kind": "{}", "groups": [)", kind)
          : fmt::format(
                R"({{"type": "xp_found", "kind": "{}", "group": "{}", "names": [)", kind,
                group);
  // Room for `], "part": 1000, "parts": 1000}`.
  const std::size_t tail = 32;
  std::vector<std::string> lists;
  std::string list;
  for (const std::string& entry : entries) {
    const std::string quoted = "\"" + entry + "\"";
    // The 1 is the comma. An empty list takes its entry whatever the size, so an entry longer than
    // the limit goes out whole, alone in its part.
    if (!list.empty() &&
        head.size() + list.size() + 1 + quoted.size() + tail > max_bytes) {
      lists.push_back(std::move(list));
      list.clear();
    }
    list += (list.empty() ? "" : ",") + quoted;
  }
  // Also runs when there are no entries, which gives one part with an empty list, 1 of 1.
  lists.push_back(std::move(list));
  std::vector<std::string> parts;
  for (std::size_t i = 0; i < lists.size(); ++i) {
    parts.push_back(fmt::format(R"({}{}], "part": {}, "parts": {}}})", head, lists[i],
                                i + 1, lists.size()));
  }
  return parts;
}

std::vector<std::string> answer_xp_find(std::string_view kind,
                                        const std::optional<std::string>& group) {
  const Catalogue* catalogue = kind == "commands"   ? &commands()
                               : kind == "datarefs" ? &datarefs()
                                                    : nullptr;
  // An unknown kind gets no datagram at all, unlike an unknown group, which gets an empty part.
  if (catalogue == nullptr) return {};
  if (!group) {
    std::vector<std::string> groups;
    for (const auto& [name, names] : *catalogue) groups.push_back(name);
    return found_parts(kind, "", groups);
  }
  const auto it = catalogue->find(*group);
  return found_parts(kind, *group,
                     it == catalogue->end() ? std::vector<std::string>{} : it->second);
}

std::vector<std::string> answer_xp_learn(bool on) {
  if (!on) return {R"({"type": "xp_learning", "on": false})"};
  return {
      R"({"type": "xp_learning", "on": true})",
      R"({"type": "xp_learned", "kind": "command", "name": "sim/lights/beacon_lights_toggle"})",
      R"({"type": "xp_learned", "kind": "dataref", "name": "sim/cockpit2/switches/avionics_power_on", "value": 1})"};
}

}  // namespace brenlow::tools
