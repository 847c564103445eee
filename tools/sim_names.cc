// The simulated aircraft's names on request and learning.

#include "tools/sim_names.h"

#include <fmt/format.h>

#include <map>
#include <nlohmann/json.hpp>
#include <utility>

namespace brenlow::tools {
namespace {

/// A name and its words ("" for none).
using Named = std::pair<std::string, std::string>;
using Catalogue = std::map<std::string, std::vector<Named>>;

constexpr const char* COCKPIT = "(this cockpit)";

// The map sorts the groups by name, while the vector keeps a group's names in the order written
// here, which is the order they are answered in.
const Catalogue& commands() {
  static const Catalogue catalogue = {
      {"sim/fuel",
       {{"sim/fuel/fuel_pump_1_off", "Fuel pump 1 off"},
        {"sim/fuel/fuel_pump_1_on", "Fuel pump 1 on"}}},
      {"sim/lights",
       {{"sim/lights/beacon_lights_toggle", "Beacon lights toggle"},
        {"sim/lights/landing_lights_toggle", "Landing lights toggle"},
        {"sim/lights/nav_lights_toggle", "Nav lights toggle"},
        {"sim/lights/taxi_lights_toggle", "Taxi lights toggle"}}},
      // Read from the cockpit's objects: by tooltip, those without last.
      {COCKPIT,
       {{"sim/lights/beacon_lights_toggle", "Beacon light switch"},
        {"sim/fuel/fuel_pump_1_on", "Fuel pump - left"},
        {"sim/fuel/fuel_pump_1_off", ""}}},
  };
  return catalogue;
}

const Catalogue& datarefs() {
  static const Catalogue catalogue = [] {
    Catalogue c = {
        {"sim/cockpit2/electrical",
         {{"sim/cockpit2/electrical/battery_on[0]",
           "Is the battery selected on - boolean"},
          {"sim/cockpit2/electrical/battery_on[1]",
           "Is the battery selected on - boolean"}}},
        {COCKPIT,
         {{"sim/cockpit2/switches/avionics_power_on", "Avionics master"},
          {"sim/cockpit2/electrical/battery_on[1]", "Battery 2"}}},
    };
    // Creates the group. The reference stays good because map elements do not move.
    auto& switches = c["sim/cockpit2/switches"];
    switches.emplace_back("sim/cockpit2/switches/avionics_power_on",
                          "Avionics power switch - boolean");
    // Adds custom_switch_00 to custom_switch_39, which makes 41 names in the group.
    for (int i = 0; i < 40; ++i)
      switches.emplace_back(fmt::format("sim/cockpit2/switches/custom_switch_{:02}", i),
                            "");
    return c;
  }();
  return catalogue;
}

// Quotes and escapes the text, so lengths measured on the result are the bytes really sent.
std::string json_text_of(const std::string& text) { return nlohmann::json(text).dump(); }

}  // namespace

// Works in two passes: it first spreads the entries over lists by size, then writes each list out,
// since every part states the total. `words` is either empty or as long as `entries`, as both are
// read by the same index.
std::vector<std::string> found_parts(std::string_view kind, std::string_view group,
                                     const std::vector<std::string>& entries,
                                     const std::vector<std::string>& words,
                                     std::size_t max_bytes) {
  const std::string head =
      group.empty()
          ? fmt::format(R"({{"type": "xp_found", "kind": "{}", "groups": [)", kind)
          : fmt::format(R"({{"type": "xp_found", "kind": "{}", "group": {}, "names": [)",
                        kind, json_text_of(std::string(group)));
  const bool with_words = !words.empty();
  const std::string between = R"(], "words": [)";
  // Room for `], "part": 1000, "parts": 1000}`.
  const std::size_t tail = 32 + (with_words ? between.size() : 0);
  // Starts with one list, so no entries still give one part with an empty array.
  std::vector<std::pair<std::string, std::string>> lists(1);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string name = json_text_of(entries[i]);
    const std::string said = with_words ? json_text_of(words[i]) : "";
    auto* list = &lists.back();
    // The 2 stands for a comma in each list. The first entry of a part is taken without this test,
    // so an entry too long for `max_bytes` gets a part of its own, which then exceeds the limit.
    if (!list->first.empty() && head.size() + list->first.size() + list->second.size() +
                                        2 + name.size() + said.size() + tail >
                                    max_bytes) {
      // Adding a list may move the others, so the pointer is taken anew.
      list = &lists.emplace_back();
    }
    list->first += (list->first.empty() ? "" : ",") + name;
    if (with_words) list->second += (list->second.empty() ? "" : ",") + said;
  }
  std::vector<std::string> parts;
  for (std::size_t i = 0; i < lists.size(); ++i) {
    std::string part = head + lists[i].first;
    if (with_words) part += between + lists[i].second;
    // `part` goes in as an argument, not as format text, so its braces are left as they are.
    parts.push_back(
        fmt::format(R"({}], "part": {}, "parts": {}}})", part, i + 1, lists.size()));
  }
  return parts;
}

std::vector<std::string> answer_xp_find(std::string_view kind,
                                        const std::optional<std::string>& group,
                                        bool cockpit_read) {
  const Catalogue* catalogue = kind == "commands"   ? &commands()
                               : kind == "datarefs" ? &datarefs()
                                                    : nullptr;
  // An unknown kind gets no datagram at all, unlike an unknown group, which gets one empty part.
  if (catalogue == nullptr) return {};
  const auto listed = [&](const std::string& name) {
    return cockpit_read || name != COCKPIT;
  };
  if (!group) {
    std::vector<std::string> groups;
    for (const auto& [name, names] : *catalogue) {
      // "(" sorts before letters, so the map would put the cockpit first. It is skipped here and
      // appended after the loop.
      if (name != COCKPIT) groups.push_back(name);
    }
    if (listed(COCKPIT)) groups.emplace_back(COCKPIT);
    return found_parts(kind, "", groups);
  }
  const auto it = catalogue->find(*group);
  std::vector<std::string> names, words;
  // Until the cockpit is read, asking for its group by name is answered like an unknown group.
  if (it != catalogue->end() && listed(it->first)) {
    for (const auto& [name, said] : it->second) {
      names.push_back(name);
      // Names without words add "" too, which keeps both lists the same length.
      words.push_back(said);
    }
  }
  return found_parts(kind, *group, names, words);
}

// Keeps no state: each request to turn learning on gets the same three datagrams again.
std::vector<std::string> answer_xp_learn(bool on) {
  if (!on) return {R"({"type": "xp_learning", "on": false})"};
  return {
      R"({"type": "xp_learning", "on": true})",
      R"({"type": "xp_learned", "kind": "command", "name": "sim/lights/beacon_lights_toggle", "words": "Beacon lights toggle"})",
      R"({"type": "xp_learned", "kind": "dataref", "name": "sim/cockpit2/switches/avionics_power_on", "value": 1, "words": "Avionics power switch - boolean"})"};
}

// A key whose value has the wrong type counts as absent, and the next one is tried. An engaged but
// empty result, as for an unknown kind, still means that the message was taken.
std::optional<std::vector<std::string>> SimNames::answer(const nlohmann::json& message) {
  if (auto it = message.find("xp_find"); it != message.end() && it->is_string()) {
    std::optional<std::string> group;
    // A group that is no string is dropped, and the answer lists the groups.
    if (auto g = message.find("group"); g != message.end() && g->is_string())
      group = g->get<std::string>();
    return answer_xp_find(it->get<std::string>(), group, reads_ > 0);
  }
  if (auto it = message.find("xp_learn"); it != message.end() && it->is_boolean())
    return answer_xp_learn(it->get<bool>());
  // The mere presence of "hold", whatever its value, keeps the command from counting as a read.
  if (auto it = message.find("xp_command");
      it != message.end() && it->is_string() &&
      it->get_ref<const std::string&>() == READ_COCKPIT && !message.contains("hold")) {
    // Counted before the answer is written, so the first read says generation 1. From then on
    // `reads_ > 0` opens the cockpit's group to xp_find.
    ++reads_;
    return std::vector<std::string>{
        fmt::format(R"({{"type": "xp_catalogue", "generation": {}}})", reads_)};
  }
  return std::nullopt;
}

}  // namespace brenlow::tools
