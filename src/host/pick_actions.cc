// The pick actions' lists and the learning states' ids.

#include "host/pick_actions.h"

#include <nlohmann/json.hpp>

#include <array>
#include <string>

#include "host/tp_client.h"
#include "host/xp_actions.h"
#include "protocol/protocol.h"
#include "simlink/brenlow_plugin.h"
#include "simlink/found_datagram.h"

namespace brenlow::host {
namespace {

/// Touch Portal's instance ids are short; a longer one is not its.
constexpr std::size_t MAX_INSTANCE_ID_BYTES = 256;

}  // namespace

// The span views a table of static storage, so it stays valid after the return; a local array
// would leave it dangling. Each row ties a group list to the name list it fills, which
// onListChange relies on.
std::span<const PickAction, 3> pick_actions() {
  static constexpr std::array<PickAction, 3> actions = {{
      {XP_PICK_COMMAND, XP_PICK_COMMAND_GROUP, XP_PICK_COMMAND_NAME, NameKind::kCommands},
      {XP_PICK_TOGGLE, XP_PICK_TOGGLE_GROUP, XP_PICK_TOGGLE_NAME, NameKind::kDatarefs},
      {XP_PICK_SET, XP_PICK_SET_GROUP, XP_PICK_SET_NAME, NameKind::kDatarefs},
  }};
  return actions;
}

std::string_view picked_name(std::string_view entry, const nlohmann::json& payload,
                             std::string_view group_field) {
  const nlohmann::json* group = data_field(payload, group_field);
  // The string is taken by reference because the view must point into `payload`; a copy would die
  // with this statement. A missing or non-text field gives an empty group.
  const std::string_view picked_group =
      group != nullptr && group->is_string()
          ? std::string_view(group->get_ref<const std::string&>())
          : std::string_view();
  return simlink::name_in_entry(entry, picked_group);
}

std::string_view learn_state_id(LearnFact fact) {
  switch (fact) {
    case LearnFact::kLearning: return "brenlow.state.learn";
    case LearnFact::kCommand: return "brenlow.state.learned.command";
    case LearnFact::kDataref: return "brenlow.state.learned.dataref";
    case LearnFact::kValue: return "brenlow.state.learned.value";
  }
  // Reached only when `fact` matches no case; the caller then gets an empty id.
  return {};
}

void onListChange(simlink::BrenlowPlugin& plugin, const nlohmann::json& payload) {
  const std::string* action_id = string_member(payload, "actionId");
  const std::string* list_id = string_member(payload, "listId");
  const std::string* instance = string_member(payload, "instanceId");
  const std::string* value = string_member(payload, "value");
  // The null tests come first, since the later ones dereference. An id of 256 bytes passes, one of
  // 257 is dropped.
  if (action_id == nullptr || list_id == nullptr || instance == nullptr ||
      instance->empty() || instance->size() > MAX_INSTANCE_ID_BYTES || value == nullptr) {
    return;
  }
  for (const PickAction& action : pick_actions()) {
    // Both ids must match in the same row: the toggle action with the set action's group list
    // matches none, so nothing is asked.
    if (*action_id != action.action_id || *list_id != action.group_list) continue;
    // The two special groups are compared first, so they pass whatever valid_group_name makes of
    // them.
    if (*value != protocol::LEARNED_GROUP && *value != protocol::NOT_ANSWERING &&
        !simlink::valid_group_name(*value)) {
      return;
    }
    // The matched row decides both the question and where the answer goes: a group picked in
    // brenlow.xp.pick.toggle.group for "i1" asks for datarefs, aimed at
    // brenlow.xp.pick.toggle.name of "i1".
    plugin.ask_names(action.kind, *value,
                     NameListTarget{std::string(action.name_list), *instance});
    return;
  }
}

}  // namespace brenlow::host
