// Names on request and learning: the requests written, the answers checked.

#include "simlink/found_datagram.h"

#include <nlohmann/json.hpp>

#include <cmath>

#include "json_scan.h"
#include "protocol/protocol.h"
#include "simlink/datagram.h"
#include "utf8.h"

namespace brenlow::simlink {
namespace {

// Writes the xp_find and xp_learn requests as JSON text and turns the peer's answers into checked
// values. Each decoder reads members from a datagram already scanned and returns at its first
// failed check, so a caller gets either a complete value or the reason, never a half-filled part.
// The checks build on each other: the kind picks the name rule and the group depth, and the group
// is checked before names are compared with it. The byte overload of decode_xp_found adds the
// UTF-8, object and type checks in front. No state is kept between calls.
std::optional<NameKind> plural_kind(std::string_view text) {
  if (text == protocol::KIND_COMMANDS) return NameKind::kCommands;
  if (text == protocol::KIND_DATAREFS) return NameKind::kDatarefs;
  return std::nullopt;
}

/// A whole number from 1 to MAX_FOUND_PARTS.
std::optional<int> part_number(const nlohmann::json& value) {
  if (!value.is_number()) return std::nullopt;
  // Read as a double so that 1000.0 counts as 1000, while 1.5 is caught below because trunc gives
  // 1.
  const double number = value.get<double>();
  // The range is tested before the cast to int, which is undefined for a double that int cannot
  // hold.
  if (number < 1 || number > protocol::MAX_FOUND_PARTS || number != std::trunc(number))
    return std::nullopt;
  return static_cast<int>(number);
}

bool valid_name_of(NameKind kind, std::string_view name) {
  return kind == NameKind::kCommands ? protocol::valid_xp_path(name)
                                     : protocol::valid_xp_dataref_name(name);
}

std::size_t depth_of(NameKind kind) {
  return kind == NameKind::kCommands ? protocol::COMMAND_GROUP_DEPTH
                                     : protocol::DATAREF_GROUP_DEPTH;
}

/// The array `value` of at most `limit` strings, each passing `valid`; else
/// why not.
template <typename Valid>
Decoded<std::vector<std::string>> string_list(const nlohmann::json& value,
                                              std::size_t limit, std::string_view what,
                                              Valid valid) {
  if (!value.is_array()) return "its " + std::string(what) + " are not a list";
  // Tested before the reserve and the loop, so an oversized list is refused without copying an
  // entry.
  if (value.size() > limit) return "it has too many " + std::string(what);
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const auto& entry : value) {
    // Must come before get_ref, which throws when the entry is not a string.
    if (!entry.is_string()) return "one of its " + std::string(what) + " is not a text";
    const std::string& text = entry.get_ref<const std::string&>();
    if (!valid(text)) return "one of its " + std::string(what) + " is not valid";
    out.push_back(text);
  }
  return out;
}

}  // namespace

std::string_view kind_text(NameKind kind) {
  return kind == NameKind::kCommands ? protocol::KIND_COMMANDS : protocol::KIND_DATAREFS;
}

bool valid_group_name(std::string_view group) {
  // "(top level)" is let in by exact comparison, not by the path rule; other texts in parentheses,
  // such as "(learned)", are refused.
  return group == protocol::TOP_LEVEL_GROUP || protocol::valid_xp_path(group);
}

std::string encode_xp_find(NameKind kind, std::optional<std::string_view> group) {
  std::string out = encode_datagram(protocol::XP_FIND, kind_text(kind));
  if (!group) return out;
  // Valid group names are ASCII without quotes or backslashes.
  out.pop_back();
  // The closing brace is gone, so {"xp_find": "commands"} goes on as {"xp_find": "commands",
  // "group": "sim/lights"}. The group is not escaped, which is why the caller must pass a valid
  // one.
  out += R"(, "group": ")";
  out += *group;
  out += "\"}";
  return out;
}

std::string encode_xp_learn(bool on) {
  return on ? R"({"xp_learn": true})" : R"({"xp_learn": false})";
}

Decoded<FoundPart> decode_xp_found(const JsonScan& datagram) {
  FoundPart found;
  const std::optional<std::string> kind_member = datagram.string_member(protocol::KIND);
  const std::optional<NameKind> kind =
      kind_member ? plural_kind(*kind_member) : std::nullopt;
  if (!kind) return "its kind is not commands or datarefs";
  found.kind = *kind;
  const std::optional<int> part = part_number(datagram.json_member(protocol::PART));
  const std::optional<int> parts = part_number(datagram.json_member(protocol::PARTS));
  if (!part || !parts) return "its part or parts is not a whole number from 1 to 1000";
  if (*part > *parts) return "its part is above its parts";
  found.part = *part;
  found.parts = *parts;
  const nlohmann::json group = datagram.json_member(protocol::GROUP);
  const nlohmann::json names = datagram.json_member(protocol::NAMES);
  const nlohmann::json groups = datagram.json_member(protocol::GROUPS);
  // A member that is absent reads as null, and a null group marks a part of the list of groups.
  if (group.is_null()) {
    if (!names.is_null()) return "it has names without a group";
    auto list = string_list(groups, protocol::MAX_GROUPS, "groups", valid_group_name);
    if (auto* why = std::get_if<std::string>(&list)) return std::move(*why);
    found.entries = std::move(std::get<std::vector<std::string>>(list));
    return found;
  }
  // Even an empty groups list beside a group is refused, so a part has one meaning.
  if (!groups.is_null()) return "it has both a group and groups";
  if (!group.is_string() || !valid_group_name(group.get_ref<const std::string&>()))
    return "its group is not a valid group name";
  const std::string& group_name = group.get_ref<const std::string&>();
  const std::size_t depth = depth_of(found.kind);
  auto list =
      string_list(names, protocol::MAX_GROUP_NAMES, "names", [&](std::string_view name) {
        // The name's form is checked before its group is worked out. In group "sim/lights",
        // "sim/fuel/pump_on" is a valid command but belongs elsewhere, so the whole part is
        // refused.
        return valid_name_of(found.kind, name) &&
               protocol::group_of(name, depth) == group_name;
      });
  if (auto* why = std::get_if<std::string>(&list)) return std::move(*why);
  found.group = group_name;
  found.entries = std::move(std::get<std::vector<std::string>>(list));
  return found;
}

Decoded<FoundPart> decode_xp_found(std::string_view bytes) {
  if (!is_valid_utf8(bytes)) return "it is not valid UTF-8";
  JsonScan scan;
  // The scan has to run before string_member and the decoder below, which read from it.
  if (scan.scan(bytes) != JsonScan::Kind::kObject) return "it is not a JSON object";
  if (scan.string_member(protocol::TYPE) != protocol::XP_FOUND)
    return "it is not an xp_found";
  return decode_xp_found(scan);
}

Decoded<bool> decode_xp_learning(const JsonScan& datagram) {
  const nlohmann::json on = datagram.json_member(protocol::ON);
  // The number 1 is refused too. The text becomes the string alternative, not true, because
  // C++20's std::variant does not convert a pointer to bool.
  if (!on.is_boolean()) return "its on is not true or false";
  return on.get<bool>();
}

Decoded<Learned> decode_xp_learned(const JsonScan& datagram) {
  Learned learned;
  const std::optional<std::string> kind = datagram.string_member(protocol::KIND);
  // The kinds are singular here, unlike xp_found's, so "commands" is refused; an absent kind
  // equals neither and is refused as well.
  if (kind == protocol::KIND_COMMAND) {
    learned.kind = NameKind::kCommands;
  } else if (kind == protocol::KIND_DATAREF) {
    learned.kind = NameKind::kDatarefs;
  } else {
    return "its kind is not command or dataref";
  }
  std::optional<std::string> name = datagram.string_member(protocol::NAME);
  if (!name || !valid_name_of(learned.kind, *name)) return "its name is not valid";
  learned.name = std::move(*name);
  // Only a dataref needs a value; for a command the member is not read and value stays 0.
  if (learned.kind == NameKind::kDatarefs) {
    const nlohmann::json value = datagram.json_member(protocol::VALUE);
    if (!value.is_number() || !std::isfinite(value.get<double>()))
      return "its value is not a number";
    learned.value = value.get<double>();
  }
  return learned;
}

}  // namespace brenlow::simlink
