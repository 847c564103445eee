// The X-Plane actions: their fields checked, their datagrams sent.

#include "host/xp_actions.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "logging.h"
#include "simlink/brenlow_plugin.h"
#include "simlink/datagram.h"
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

/// The trimmed name in field `field` of `action`, when it is valid; else a
/// warning and nothing.
std::optional<std::string> name_field(const nlohmann::json& payload,
                                      std::string_view action, std::string_view field,
                                      bool command) {
  const auto* value = data_field(payload, field);
  if (value == nullptr) {
    plugin_log().warn("Ignoring {}: {} is missing", action, field);
    return std::nullopt;
  }
  if (value->is_string()) {
    const std::string_view name = trim_xp_text(value->get_ref<const std::string&>());
    if (command ? valid_xp_command_name(name) : valid_xp_name(name))
      return std::string(name);
  }
  plugin_log().warn("Ignoring {}: {} is not a valid X-Plane {} name: {}", action, field,
                    command ? "command" : "dataref", quoted_for_log(*value));
  return std::nullopt;
}

/// The finite number in field `field` of `action`; else a warning and nothing.
std::optional<double> value_field(const nlohmann::json& payload, std::string_view action,
                                  std::string_view field) {
  const auto* value = data_field(payload, field);
  if (value == nullptr) {
    plugin_log().warn("Ignoring {}: {} is missing", action, field);
    return std::nullopt;
  }
  if (value->is_string()) {
    if (auto number = parse_xp_value(value->get_ref<const std::string&>())) return number;
  }
  plugin_log().warn("Ignoring {}: {} is not a finite number: {}", action, field,
                    quoted_for_log(*value));
  return std::nullopt;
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
  if (action_id == XP_COMMAND) {
    if (auto name = name_field(payload, action_id, XP_COMMAND_NAME, /*command=*/true)) {
      send_logged(plugin, simlink::encode_xp_command(*name));
    }
    return true;
  }
  if (action_id == XP_DATAREF_SET) {
    // Both fields are checked, so that one action shows every fault.
    auto name = name_field(payload, action_id, XP_DATAREF_SET_NAME, /*command=*/false);
    auto value = value_field(payload, action_id, XP_DATAREF_SET_VALUE);
    if (!name || !value) return true;
    // value_field takes finite numbers only, and they always encode.
    if (auto datagram = simlink::encode_xp_set(*name, *value)) {
      send_logged(plugin, *datagram);
    }
    return true;
  }
  if (action_id == XP_DATAREF_TOGGLE) {
    if (auto name =
            name_field(payload, action_id, XP_DATAREF_TOGGLE_NAME, /*command=*/false)) {
      send_logged(plugin, simlink::encode_xp_toggle(*name));
    }
    return true;
  }
  return false;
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
  if (action_id != XP_COMMAND) return;
  if (type == "down") {
    const std::string action = std::string(action_id) + " " + std::string(type);
    if (auto name = name_field(payload, action, XP_COMMAND_NAME, /*command=*/true)) {
      plugin.hold_xp_command(*name);
    }
  } else if (type == "up") {
    // A bad name was told at this press's down; its up holds nothing to let go.
    const auto* value = data_field(payload, XP_COMMAND_NAME);
    if (value == nullptr || !value->is_string()) return;
    const std::string_view name = trim_xp_text(value->get_ref<const std::string&>());
    if (valid_xp_command_name(name)) plugin.release_xp_command(name);
  }
}

}  // namespace brenlow::host
