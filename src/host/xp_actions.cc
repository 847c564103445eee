// The X-Plane actions: their fields checked, their datagrams sent.

#include "host/xp_actions.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "host/pick_actions.h"
#include "host/refusal.h"
#include "logging.h"
#include "simlink/brenlow_plugin.h"
#include "simlink/datagram.h"
#include "simlink/found_datagram.h"
#include "xp_name.h"

namespace brenlow::host {
namespace {

/// The most bytes of a rejected text a warning shows.
constexpr std::size_t kMaxLoggedBytes = 100;

/// A rejected field's value as a warning shows it: quoted text, cut after
/// kMaxLoggedBytes (at a character's start) with "...", or other JSON as is.
std::string quoted_for_log(const nlohmann::json& value) {
  if (!value.is_string()) return to_log_text(value);
  std::string_view text = value.get_ref<const std::string&>();
  const bool cut = text.size() > kMaxLoggedBytes;
  if (cut) {
    std::size_t end = kMaxLoggedBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text = text.substr(0, end);
  }
  return "\"" + to_log_text(std::string(text)) + (cut ? "...\"" : "\"");
}

/// The name in field `field` of `action`: the text typed, or the name in
/// the entry picked beside the group field `group` (a pick action's); not
/// yet trimmed nor checked. Nothing when it is no text.
std::optional<std::string_view> name_text(const nlohmann::json& value,
                                          const nlohmann::json& payload,
                                          std::string_view group) {
  if (!value.is_string()) return std::nullopt;
  const std::string& text = value.get_ref<const std::string&>();
  if (group.empty()) return text;
  return picked_name(text, payload, group);
}

/// The trimmed name in field `field` of `action` (beside the group field
/// `group` of a pick action), when it is valid; else a warning and nothing.
std::optional<std::string> name_field(const nlohmann::json& payload,
                                      std::string_view action, std::string_view field,
                                      std::string_view group, bool command) {
  const auto* value = data_field(payload, field);
  if (value == nullptr) {
    refuse("Ignoring {}: {} is missing", action, field);
    return std::nullopt;
  }
  if (auto text = name_text(*value, payload, group)) {
    const std::string_view name = trim_xp_text(*text);
    if (command ? valid_xp_command_name(name) : valid_xp_name(name))
      return std::string(name);
  }
  refuse("Ignoring {}: {} is not a valid X-Plane {} name: {}", action, field,
         command ? "command" : "dataref", quoted_for_log(*value));
  return std::nullopt;
}

/// The finite number in field `field` of `action`; else a warning and nothing.
std::optional<double> value_field(const nlohmann::json& payload, std::string_view action,
                                  std::string_view field) {
  const auto* value = data_field(payload, field);
  if (value == nullptr) {
    refuse("Ignoring {}: {} is missing", action, field);
    return std::nullopt;
  }
  if (value->is_string()) {
    if (auto number = parse_xp_value(value->get_ref<const std::string&>())) return number;
  }
  refuse("Ignoring {}: {} is not a finite number: {}", action, field,
         quoted_for_log(*value));
  return std::nullopt;
}

/// The step's ends: true for "wrap", false for "stop"; else a warning and
/// nothing.
std::optional<bool> ends_field(const nlohmann::json& payload, std::string_view action) {
  const auto* value = data_field(payload, XP_DATAREF_STEP_ENDS);
  if (value == nullptr) {
    refuse("Ignoring {}: {} is missing", action, XP_DATAREF_STEP_ENDS);
    return std::nullopt;
  }
  if (value->is_string()) {
    const std::string_view ends = trim_xp_text(value->get_ref<const std::string&>());
    if (ends == "wrap") return true;
    if (ends == "stop") return false;
  }
  refuse("Ignoring {}: {} is not wrap or stop: {}", action, XP_DATAREF_STEP_ENDS,
         quoted_for_log(*value));
  return std::nullopt;
}

/// Learning's choice: true for "Start", false for "Stop"; else a warning and
/// nothing.
std::optional<bool> learn_field(const nlohmann::json& payload) {
  const auto* value = data_field(payload, XP_LEARN_DO);
  if (value == nullptr) {
    refuse("Ignoring {}: {} is missing", XP_LEARN, XP_LEARN_DO);
    return std::nullopt;
  }
  if (value->is_string()) {
    const std::string_view choice = trim_xp_text(value->get_ref<const std::string&>());
    if (choice == "Start") return true;
    if (choice == "Stop") return false;
  }
  refuse("Ignoring {}: {} is not Start or Stop: {}", XP_LEARN, XP_LEARN_DO,
         quoted_for_log(*value));
  return std::nullopt;
}

/// The actions that carry out one name (and a value): the text actions and
/// their pick twins, which differ only in their fields' ids and in the pick
/// twins' group field, by which the name is taken out of the entry picked.
enum class Verb { kCommand, kSet, kToggle };
struct NamedAction {
  std::string_view action_id;
  Verb verb;
  std::string_view name;   // the name's field
  std::string_view value;  // kSet: the value's field
  std::string_view group;  // a pick action's group field
};
constexpr NamedAction NAMED_ACTIONS[] = {
    {XP_COMMAND, Verb::kCommand, XP_COMMAND_NAME, {}, {}},
    {XP_PICK_COMMAND, Verb::kCommand, XP_PICK_COMMAND_NAME, {}, XP_PICK_COMMAND_GROUP},
    {XP_DATAREF_SET, Verb::kSet, XP_DATAREF_SET_NAME, XP_DATAREF_SET_VALUE, {}},
    {XP_PICK_SET, Verb::kSet, XP_PICK_SET_NAME, XP_PICK_SET_VALUE, XP_PICK_SET_GROUP},
    {XP_DATAREF_TOGGLE, Verb::kToggle, XP_DATAREF_TOGGLE_NAME, {}, {}},
    {XP_PICK_TOGGLE, Verb::kToggle, XP_PICK_TOGGLE_NAME, {}, XP_PICK_TOGGLE_GROUP},
};

const NamedAction* named_action(std::string_view action_id) {
  for (const NamedAction& named : NAMED_ACTIONS) {
    if (named.action_id == action_id) return &named;
  }
  return nullptr;
}

void send_logged(simlink::BrenlowPlugin& plugin, const std::string& datagram) {
  // The datagram goes out before its line is formatted.
  if (plugin.send_xp_datagram(datagram)) {
    plugin_log().info("Debug Plugin: Success: the message has been sent to Xplane:{}",
                      datagram);
  } else {
    plugin_log().info("Debug Plugin: Error: the message has not been sent to Xplane:{}",
                      datagram);
  }
}

}  // namespace

const nlohmann::json* data_field(const nlohmann::json& payload, std::string_view id) {
  auto data = payload.find("data");
  if (data == payload.end() || !data->is_array()) return nullptr;
  for (const auto& field : *data) {
    if (!field.is_object()) continue;
    auto field_id = field.find("id");
    if (field_id == field.end() || !field_id->is_string() ||
        field_id->get_ref<const std::string&>() != id) {
      continue;
    }
    auto value = field.find("value");
    return value == field.end() ? nullptr : &*value;
  }
  return nullptr;
}

bool handle_xp_action(simlink::BrenlowPlugin& plugin, std::string_view action_id,
                      const nlohmann::json& payload) {
  if (const NamedAction* named = named_action(action_id)) {
    switch (named->verb) {
      case Verb::kCommand:
        if (auto name = name_field(payload, action_id, named->name, named->group,
                                   /*command=*/true)) {
          send_logged(plugin, simlink::encode_xp_command(*name));
        }
        return true;
      case Verb::kSet: {
        // Both fields are checked, so that one action shows every fault.
        auto name =
            name_field(payload, action_id, named->name, named->group, /*command=*/false);
        auto value = value_field(payload, action_id, named->value);
        if (!name || !value) return true;
        // value_field takes finite numbers only, and they always encode.
        if (auto datagram = simlink::encode_xp_set(*name, *value)) {
          send_logged(plugin, *datagram);
        }
        return true;
      }
      case Verb::kToggle:
        if (auto name = name_field(payload, action_id, named->name, named->group,
                                   /*command=*/false)) {
          send_logged(plugin, simlink::encode_xp_toggle(*name));
        }
        return true;
    }
  }
  if (action_id == XP_DATAREF_STEP) {
    auto name =
        name_field(payload, action_id, XP_DATAREF_STEP_NAME, {}, /*command=*/false);
    auto step = value_field(payload, action_id, XP_DATAREF_STEP_STEP);
    auto min = value_field(payload, action_id, XP_DATAREF_STEP_MIN);
    auto max = value_field(payload, action_id, XP_DATAREF_STEP_MAX);
    auto wrap = ends_field(payload, action_id);
    if (min && max && *min >= *max) {
      refuse("Ignoring {}: {} must be below {}: {} is not below {}", action_id,
             XP_DATAREF_STEP_MIN, XP_DATAREF_STEP_MAX, *min, *max);
      return true;
    }
    if (name && step && min && max && wrap)
      send_logged(plugin, simlink::encode_xp_step(*name, *step, *min, *max, *wrap));
    return true;
  }
  if (action_id == XP_LEARN) {
    if (auto on = learn_field(payload))
      send_logged(plugin, simlink::encode_xp_learn(*on));
    return true;
  }
  return false;
}

bool holds_xp_command(std::string_view action_id) {
  const NamedAction* named = named_action(action_id);
  return named != nullptr && named->verb == Verb::kCommand;
}

void onHold(simlink::BrenlowPlugin& plugin, const nlohmann::json& payload) {
  std::string_view action_id, type;
  if (auto it = payload.find("actionId"); it != payload.end() && it->is_string()) {
    action_id = it->get_ref<const std::string&>();
  }
  if (auto it = payload.find("type"); it != payload.end() && it->is_string()) {
    type = it->get_ref<const std::string&>();
  }
  plugin_log().info("Debug Plugin: the action ID sent by the user to Touch Portal:{}",
                    escape_for_log(action_id));
  const NamedAction* named = named_action(action_id);
  if (named == nullptr || named->verb != Verb::kCommand) return;
  if (type == "down") {
    const std::string action = std::string(action_id) + " " + std::string(type);
    if (auto name =
            name_field(payload, action, named->name, named->group, /*command=*/true)) {
      plugin.hold_xp_command(*name);
    }
  } else if (type == "up") {
    // A bad name was told at this press's down; its up holds nothing to let go.
    const auto* value = data_field(payload, named->name);
    if (value == nullptr) return;
    const auto text = name_text(*value, payload, named->group);
    if (!text) return;
    const std::string_view name = trim_xp_text(*text);
    if (valid_xp_command_name(name)) plugin.release_xp_command(name);
  }
}

}  // namespace brenlow::host
