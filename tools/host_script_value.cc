// Host scripts: the steps that define and remove value states, and the
// restart of the plugin.

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "host/pick_actions.h"
#include "host/xp_actions.h"
#include "protocol/protocol.h"
#include "tools/host_script.h"
#include "tools/terminal.h"

namespace brenlow::tools {
namespace {

/// A field's text as written in a step: "-" for an empty one.
std::string field_text(std::string_view word) {
  return word == "-" ? std::string() : std::string(word);
}

}  // namespace

// Fills `step` from one split script line; `words` must hold at least the verb. False means only
// that the verb is none of the three handled here; a malformed step still returns true, with
// `error` set to the usage text.
bool parse_value_step(const std::vector<std::string_view>& words, ScriptStep& step,
                      std::string& error) {
  const std::string_view verb = words[0];
  using Kind = ScriptStep::Kind;
  if (verb == "restart") {
    if (words.size() != 1) error = "usage: restart";
    step.kind = Kind::kRestart;
    return true;
  }
  if (verb == "remove") {
    if (words.size() != 3 || words[1] != "value") {
      error = "usage: remove value STATE";
      return true;
    }
    step.kind = Kind::kPress;
    step.action_id = std::string(host::XP_VALUE_REMOVE);
    // The explicit array keeps this a list with one field object in it, the same shape the value
    // step builds below.
    step.data = nlohmann::json::array(
        {{{"id", host::XP_VALUE_REMOVE_STATE}, {"value", std::string(words[2])}}});
    return true;
  }
  if (verb != "value") return false;
  const bool picked = words.size() > 1 && words[1] == "pick";
  // The optional word shifts the seven fields by one: a plain step has 8 words, one with "pick"
  // has 9.
  const std::size_t first = picked ? 2 : 1;
  if (words.size() != first + 7) {
    error = "usage: value [pick] NAME STATE FORMAT DECIMALS SCALE ON_AT TEXTS";
    return true;
  }
  const std::string_view id = picked ? host::XP_PICK_VALUE : host::XP_VALUE;
  step.kind = Kind::kPress;
  step.action_id = std::string(id);
  step.data = nlohmann::json::array();
  const std::string name = field_text(words[first]);
  // The picked form carries one more field, a group cut from the name, and it goes before the name
  // itself.
  if (picked) {
    step.data.push_back(
        {{"id", std::string(id) + ".group"},
         {"value", protocol::group_of(name, protocol::DATAREF_GROUP_DEPTH)}});
  }
  static constexpr const char* FIELDS[] = {"name",  "state", "format", "decimals",
                                           "scale", "on_at", "texts"};
  // FIELDS must stay in the order of the usage text, since the position alone ties a word to its
  // id. With "pick", i = 2 reads words[4] as the format. Values stay text; no number is parsed
  // here.
  for (std::size_t i = 0; i < 7; ++i) {
    step.data.push_back({{"id", std::string(id) + "." + FIELDS[i]},
                         {"value", field_text(words[first + i])}});
  }
  return true;
}

}  // namespace brenlow::tools
