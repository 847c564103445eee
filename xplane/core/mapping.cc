// The built-in table, the mapping file's reader and the component conversions.

#include "xplane/core/mapping.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

#include <nlohmann/json.hpp>

namespace brenlow::xplane {
namespace {

using nlohmann::json;

template <std::size_t N>
std::optional<std::size_t> index_in(const std::array<std::string_view, N>& names,
                                    std::string_view name) {
  auto it = std::find(names.begin(), names.end(), name);
  if (it == names.end()) return std::nullopt;
  return static_cast<std::size_t>(it - names.begin());
}

std::size_t command_at(std::string_view name) { return *command_index(name); }
std::size_t component_at(std::string_view name) { return *component_index(name); }

DatarefName dataref(std::string_view text) { return *parse_dataref_name(text); }

Action once(std::string_view command) {
  return {ActionKind::kOnce, std::string(command), {}, 0, std::nullopt};
}
Action write(std::string_view name, double value) {
  return {ActionKind::kWrite, {}, dataref(name), value, std::nullopt};
}
Action toggle_unless(std::string_view command, std::string_view name, double value) {
  return {ActionKind::kToggle, std::string(command), dataref(name), value, std::nullopt};
}
Action toggle_unless_record(std::string_view command, double value) {
  return {ActionKind::kToggle, std::string(command), {}, value, std::nullopt};
}
Action record_only() { return {ActionKind::kRecord, {}, {}, 0, std::nullopt}; }
Action nothing() { return {ActionKind::kNothing, {}, {}, 0, std::nullopt}; }
Action hold(std::string_view command) {
  return {ActionKind::kHold, std::string(command), {}, 0, std::nullopt};
}
Action hold_write(std::string_view name, double value, double release_value) {
  return {ActionKind::kHoldWrite, {}, dataref(name), value, release_value};
}

ComponentRow reads(std::initializer_list<std::string_view> names,
                   Conversion conversion = Conversion::kSwitch) {
  ComponentRow row;
  for (auto name : names) row.read.push_back(dataref(name));
  row.conversion = conversion;
  return row;
}

bool is_comment(const std::string& key) { return !key.empty() && key[0] == '_'; }

/// Why `value` is not an alternative for `command`, or nothing when it is one
/// (then written into `out`).
std::optional<std::string> read_action(std::size_t command, const json& value,
                                       Action& out) {
  if (!value.is_object()) return "an alternative must be an object";
  static constexpr std::array<std::string_view, 7> KINDS = {
      "once", "write", "toggle", "record", "nothing", "hold", "hold_write"};
  std::optional<ActionKind> kind;
  for (const auto& [key, member] : value.items()) {
    if (is_comment(key)) continue;
    auto k = index_in(KINDS, key);
    if (k) {
      if (kind) return "an alternative has more than one action";
      kind = static_cast<ActionKind>(*k);
    } else if (key != "value" && key != "unless" && key != "release_value") {
      return "unknown key " + log_quoted(key);
    }
  }
  if (!kind) {
    return std::string(
        "an alternative needs one of once, write, toggle, record, nothing, hold, "
        "hold_write");
  }
  const bool is_start = COMMAND_NAMES[command] == "magnetos_start";
  const bool has_record = record_component_of(command).has_value();
  auto text_of = [&](const char* key) -> std::optional<std::string> {
    auto it = value.find(key);
    if (it == value.end() || !it->is_string() ||
        it->get_ref<const std::string&>().empty()) {
      return std::nullopt;
    }
    return it->get<std::string>();
  };
  auto number_of = [&](const char* key) -> std::optional<double> {
    auto it = value.find(key);
    if (it == value.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
  };
  auto needs_value = *kind == ActionKind::kWrite || *kind == ActionKind::kToggle ||
                     *kind == ActionKind::kHoldWrite;
  if (!needs_value && value.contains("value"))
    return "\"value\" belongs to write, toggle or hold_write";
  if (*kind != ActionKind::kToggle && value.contains("unless"))
    return "\"unless\" belongs to toggle";
  if (*kind != ActionKind::kHoldWrite && value.contains("release_value")) {
    return "\"release_value\" belongs to hold_write";
  }

  out = Action{};
  out.kind = *kind;
  if (needs_value) {
    auto v = number_of("value");
    if (!v) return "\"value\" must be a number";
    out.value = *v;
  }
  switch (*kind) {
    case ActionKind::kOnce:
    case ActionKind::kHold:
    case ActionKind::kToggle: {
      const char* key = *kind == ActionKind::kOnce   ? "once"
                        : *kind == ActionKind::kHold ? "hold"
                                                     : "toggle";
      auto name = text_of(key);
      if (!name) return "\"" + std::string(key) + "\" must name a command";
      out.command = *name;
      if (*kind == ActionKind::kHold && !is_start)
        return "hold is for magnetos_start only";
      if (*kind == ActionKind::kToggle) {
        auto unless = text_of("unless");
        if (!unless) return "toggle needs \"unless\": a dataref or \"record\"";
        if (*unless == "record") {
          if (!has_record) return "this command has no record of its own";
        } else {
          auto d = parse_dataref_name(*unless);
          if (!d) return "not a dataref name: " + log_quoted(*unless);
          out.dataref = std::move(*d);
        }
      }
      break;
    }
    case ActionKind::kWrite:
    case ActionKind::kHoldWrite: {
      const char* key = *kind == ActionKind::kWrite ? "write" : "hold_write";
      auto name = text_of(key);
      if (!name) return "\"" + std::string(key) + "\" must name a dataref";
      auto d = parse_dataref_name(*name);
      if (!d) return "not a dataref name: " + log_quoted(*name);
      out.dataref = std::move(*d);
      if (*kind == ActionKind::kHoldWrite) {
        if (!is_start) return "hold_write is for magnetos_start only";
        if (value.contains("release_value")) {
          out.release_value = number_of("release_value");
          if (!out.release_value) return "\"release_value\" must be a number";
        }
      }
      break;
    }
    case ActionKind::kRecord:
      if (*value.find("record") != true) return "\"record\" must be true";
      if (!has_record) return "this command has no record of its own";
      break;
    case ActionKind::kNothing:
      if (*value.find("nothing") != true) return "\"nothing\" must be true";
      break;
  }
  return std::nullopt;
}

std::optional<std::string> read_command_row(std::size_t command, const json& value,
                                            std::vector<Action>& out) {
  std::vector<Action> row;
  if (value.is_object()) {
    row.emplace_back();
    if (auto error = read_action(command, value, row.back())) return error;
  } else if (value.is_array()) {
    if (value.empty()) return std::string("the list of alternatives is empty");
    for (std::size_t i = 0; i < value.size(); ++i) {
      row.emplace_back();
      if (auto error = read_action(command, value[i], row.back())) {
        return "alternative " + std::to_string(i + 1) + ": " + *error;
      }
    }
  } else {
    return std::string("must be a list of alternatives");
  }
  out = std::move(row);
  return std::nullopt;
}

std::optional<std::string> read_component_row(std::size_t component, const json& value,
                                              ComponentRow& row) {
  if (!value.is_object()) return std::string("must be an object");
  const std::string_view name = COMPONENT_NAMES[component];
  const Conversion conversion = row.conversion;
  for (const auto& [key, member] : value.items()) {
    if (is_comment(key)) continue;
    if (key == "read") {
      std::vector<DatarefName> read;
      if (member.is_string()) {
        auto d = parse_dataref_name(member.get_ref<const std::string&>());
        if (!d)
          return "not a dataref name: " +
                 log_quoted(member.get_ref<const std::string&>());
        read.push_back(std::move(*d));
      } else if (member.is_array() && !member.empty()) {
        for (const auto& element : member) {
          if (!element.is_string())
            return std::string("\"read\" must list dataref names");
          auto d = parse_dataref_name(element.get_ref<const std::string&>());
          if (!d)
            return "not a dataref name: " +
                   log_quoted(element.get_ref<const std::string&>());
          read.push_back(std::move(*d));
        }
      } else {
        return std::string("\"read\" must be a dataref name or a list of them");
      }
      row.read = std::move(read);
      // A record read from a dataref is a switch like any other.
      if (row.conversion == Conversion::kRecord) row.conversion = Conversion::kSwitch;
    } else if (key == "on_at") {
      if (conversion != Conversion::kSwitch && conversion != Conversion::kRecord) {
        return std::string("\"on_at\" is for switches");
      }
      if (!member.is_number()) return std::string("\"on_at\" must be a number");
      row.on_at = member.get<double>();
    } else if (key == "swap_left_right") {
      if (conversion != Conversion::kMagnetos)
        return std::string("\"swap_left_right\" is for magnetos");
      if (!member.is_boolean())
        return std::string("\"swap_left_right\" must be true or false");
      row.swap_left_right = member.get<bool>();
    } else if (key == "external" || key == "internal") {
      if (conversion != Conversion::kView) return "\"" + key + "\" is for sim_views";
      if (!member.is_number()) return "\"" + key + "\" must be a number";
      (key == "external" ? row.external : row.internal) = member.get<double>();
    } else if (key == "external_values") {
      if (conversion != Conversion::kView)
        return std::string("\"external_values\" is for sim_views");
      if (!member.is_array())
        return std::string("\"external_values\" must be a list of numbers");
      row.external_values.clear();
      for (const auto& element : member) {
        if (!element.is_number())
          return std::string("\"external_values\" must be a list of numbers");
        row.external_values.push_back(element.get<double>());
      }
    } else {
      return "unknown key " + log_quoted(key) + " for " + std::string(name);
    }
  }
  return std::nullopt;
}

bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t more = 0;
    unsigned min = 0;
    unsigned code = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xe0) == 0xc0) {
      more = 1, min = 0x80, code = c & 0x1fu;
    } else if ((c & 0xf0) == 0xe0) {
      more = 2, min = 0x800, code = c & 0x0fu;
    } else if ((c & 0xf8) == 0xf0) {
      more = 3, min = 0x10000, code = c & 0x07u;
    } else {
      return false;
    }
    if (text.size() - i <= more) return false;
    for (std::size_t k = 1; k <= more; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xc0) != 0x80) return false;
      code = (code << 6) | (b & 0x3fu);
    }
    if (code < min || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return false;
    i += more + 1;
  }
  return true;
}

/// Why `value` is not a state row, or nothing when it is one (then written
/// into `row`, whose name is set).
std::optional<std::string> read_state_row(const json& value, StateRow& row) {
  if (!value.is_object()) return std::string("must be an object");
  int formats = 0;
  bool has_read = false;
  for (const auto& [key, member] : value.items()) {
    if (is_comment(key)) continue;
    if (key == "read") {
      has_read = true;
      std::vector<const json*> names;
      if (member.is_string()) {
        names.push_back(&member);
      } else if (member.is_array() && !member.empty()) {
        for (const auto& element : member) names.push_back(&element);
      } else {
        return std::string("\"read\" must be a dataref name or a list of them");
      }
      for (const json* name : names) {
        if (!name->is_string()) return std::string("\"read\" must list dataref names");
        const auto& text = name->get_ref<const std::string&>();
        auto d = parse_xp_dataref(text);
        if (!d) return "not a dataref name: " + log_quoted(text);
        row.read.push_back(std::move(*d));
      }
    } else if (key == "decimals") {
      ++formats;
      row.format = StateFormat::kDecimals;
      if (!member.is_number_integer() || member.get<long long>() < 0 ||
          member.get<long long>() > 6) {
        return std::string("\"decimals\" must be a whole number from 0 to 6");
      }
      row.decimals = member.get<int>();
    } else if (key == "on_at") {
      ++formats;
      row.format = StateFormat::kOnAt;
      if (!member.is_number()) return std::string("\"on_at\" must be a number");
      row.on_at = member.get<double>();
    } else if (key == "text") {
      ++formats;
      row.format = StateFormat::kText;
      if (!member.is_object() || member.empty())
        return std::string("\"text\" must map whole numbers to texts");
      for (const auto& [number, text] : member.items()) {
        if (is_comment(number)) continue;
        long long n = 0;
        auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
        if (number.empty() || ec != std::errc() || end != number.data() + number.size())
          return "\"text\": " + log_quoted(number) + " is not a whole number";
        if (!text.is_string() ||
            text.get_ref<const std::string&>().size() > MAX_STATE_TEXT ||
            !valid_utf8(text.get_ref<const std::string&>())) {
          return "\"text\": the text of " + number + " must be text of at most 128 bytes";
        }
        row.texts.emplace_back(n, text.get<std::string>());
      }
    } else {
      return "unknown key " + log_quoted(key);
    }
  }
  if (!has_read) return std::string("needs \"read\"");
  if (formats > 1) return std::string("give one of \"decimals\", \"on_at\" and \"text\"");
  return std::nullopt;
}

/// A log line's head: "mapping: " and, for a profile, its name.
using Where = std::string;

void apply_states(std::vector<StateRow>& states, const json& section, const Where& where,
                  const std::function<void(std::string_view)>& log) {
  bool over_logged = false;
  for (const auto& item : section.items()) {
    // Named, not bound: clang 14 cannot capture a structured binding.
    const std::string& name = item.key();
    const json& value = item.value();
    if (is_comment(name)) continue;
    if (!protocol::valid_state_name(name)) {
      log(where + "state name " + log_quoted(name) +
          " must be 1 to 40 bytes of a-z 0-9 _; ignored");
      continue;
    }
    StateRow row;
    row.name = name;
    if (auto error = read_state_row(value, row)) {
      log(where + "state " + name + ": " + *error + "; ignored");
      continue;
    }
    auto same = std::find_if(states.begin(), states.end(),
                             [&name](const StateRow& r) { return r.name == name; });
    if (same != states.end()) {
      *same = std::move(row);
    } else if (states.size() < MAX_STATES) {
      states.push_back(std::move(row));
    } else if (!over_logged) {
      over_logged = true;
      log(where + "more than 64 states; " + log_quoted(name) +
          " and the ones after it are ignored");
    }
  }
}

/// Where the rows of one part of the file go: the top level's, or a profile's.
struct Rows {
  std::array<std::vector<Action>, COMMAND_NAMES.size()>& commands;
  std::array<std::optional<ComponentRow>, COMPONENT_NAMES.size()>& components;
  std::vector<StateRow>& states;
};

/// Applies the "commands", "components" and "states" sections of `object`
/// (the file, or one profile) to `rows`; a component row is read over
/// `base`'s row of that component (its file row, else the built-in one).
/// `aircraft` is the file's "aircraft" section, left to the caller (the top
/// level only).
void apply_sections(const json& object, const Mapping& base, Rows rows,
                    const Where& where, bool top_level,
                    const std::function<void(std::string_view)>& log,
                    const json** aircraft) {
  const std::string row_stays =
      top_level ? "; the built-in row stays" : "; ignored (the row beneath it stays)";
  for (const auto& [key, section] : object.items()) {
    if (is_comment(key)) continue;
    const bool commands = key == "commands";
    if (top_level && key == "aircraft") {
      if (!section.is_object()) {
        log(where + "\"aircraft\" must be an object; ignored");
      } else {
        *aircraft = &section;
      }
      continue;
    }
    if (!commands && key != "components" && key != "states") {
      log(where + "unknown key " + log_quoted(key) +
          (top_level ? " (expected \"commands\", \"components\", \"states\" and "
                       "\"aircraft\"); ignored"
                     : " (expected \"commands\", \"components\" and \"states\"); "
                       "ignored"));
      continue;
    }
    if (!section.is_object()) {
      log(where + "\"" + key + "\" must be an object; ignored");
      continue;
    }
    if (key == "states") {
      apply_states(rows.states, section, where, log);
      continue;
    }
    for (const auto& [name, value] : section.items()) {
      if (is_comment(name)) continue;
      if (commands) {
        auto index = command_index(name);
        if (!index) {
          log(where + "unknown command name " + log_quoted(name) + "; ignored");
          continue;
        }
        if (auto error = read_command_row(*index, value, rows.commands[*index])) {
          log(where + name + ": " + *error + row_stays);
        }
      } else {
        auto index = component_index(name);
        if (!index) {
          log(where + "unknown component " + log_quoted(name) + "; ignored");
          continue;
        }
        ComponentRow row = base.file_components[*index].value_or(base.components[*index]);
        if (auto error = read_component_row(*index, value, row)) {
          log(where + name + ": " + *error + row_stays);
        } else {
          rows.components[*index] = std::move(row);
        }
      }
    }
  }
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool same_without_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

bool starts_without_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         same_without_case(text.substr(0, prefix.size()), prefix);
}

bool ends_without_case(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         same_without_case(text.substr(text.size() - suffix.size()), suffix);
}

/// Whether `name` can name a profile: "<file>.acf", or "icao:" and a code of
/// 1 to 40 printable ASCII bytes (X-Plane keeps the code in 40 bytes).
bool valid_profile_name(std::string_view name) {
  if (!starts_without_case(name, "icao:"))
    return name.size() > 4 && ends_without_case(name, ".acf");
  const std::string_view code = name.substr(5);
  return !code.empty() && code.size() <= 40 &&
         std::all_of(code.begin(), code.end(),
                     [](char c) { return c > 0x20 && c < 0x7f; });
}

void apply_profiles(Mapping& mapping, const json& section,
                    const std::function<void(std::string_view)>& log) {
  bool over_logged = false;
  for (const auto& item : section.items()) {
    const std::string& name = item.key();
    const json& value = item.value();
    if (is_comment(name)) continue;
    const Where where = "mapping: aircraft " + log_quoted(name) + ": ";
    if (!valid_profile_name(name)) {
      log(where +
          "a profile is named after an .acf file (\"Baron_58.acf\") or \"icao:\" and a "
          "code (\"icao:BE58\"); ignored");
      continue;
    }
    auto same = std::find_if(
        mapping.profiles.begin(), mapping.profiles.end(),
        [&name](const Profile& p) { return same_without_case(p.name, name); });
    if (same != mapping.profiles.end()) {
      log(where + "the same name as " + log_quoted(same->name) +
          " (names compare without case); ignored");
      continue;
    }
    if (mapping.profiles.size() == MAX_PROFILES) {
      if (!over_logged) {
        over_logged = true;
        log("mapping: more than 256 aircraft profiles; " + log_quoted(name) +
            " and the ones after it are ignored");
      }
      continue;
    }
    if (!value.is_object()) {
      log(where + "must be an object; ignored");
      continue;
    }
    Profile profile;
    profile.name = name;
    profile.states = mapping.states;
    apply_sections(value, mapping,
                   Rows{profile.commands, profile.components, profile.states}, where,
                   false, log, nullptr);
    mapping.profiles.push_back(std::move(profile));
  }
}

}  // namespace

bool valid_xp_name(std::string_view text, bool with_index) {
  return with_index ? protocol::valid_xp_dataref_name(text)
                    : protocol::valid_xp_path(text);
}

std::optional<DatarefName> parse_xp_dataref(std::string_view text) {
  if (!protocol::valid_xp_dataref_name(text)) return std::nullopt;
  const std::size_t open = text.find('[');
  DatarefName out;
  out.name = std::string(text.substr(0, open));
  if (open != std::string_view::npos) {
    out.index = static_cast<int>(*protocol::parse_xp_index(text.substr(open)));
  }
  return out;
}

std::optional<std::size_t> format_state(const StateRow& row, double raw, char* out) {
  if (!std::isfinite(raw)) return std::nullopt;
  auto put = [out](std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return text.size();
  };
  switch (row.format) {
    case StateFormat::kDecimals: {
      // The largest double has 309 digits before the point.
      std::array<char, 330> text{};
      auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), raw,
                                     std::chars_format::fixed, row.decimals);
      if (ec != std::errc()) return std::nullopt;
      std::string_view shown(text.data(), static_cast<std::size_t>(end - text.data()));
      // A value that rounds to zero shows no sign.
      if (shown.starts_with('-') &&
          shown.find_first_not_of("-0.") == std::string_view::npos)
        shown.remove_prefix(1);
      if (shown.size() > MAX_STATE_TEXT) return std::nullopt;
      return put(shown);
    }
    case StateFormat::kOnAt: return put(raw >= row.on_at ? "ON" : "OFF");
    case StateFormat::kText: {
      const double whole = std::round(raw);
      // Beyond long long's range no key can match.
      if (std::fabs(whole) < 9e18) {
        const auto key = static_cast<long long>(whole);
        for (const auto& [number, text] : row.texts) {
          if (number == key) return put(text);
        }
      }
      return put("UNKNOWN");
    }
  }
  return std::nullopt;
}

std::optional<std::size_t> command_index(std::string_view name) {
  return index_in(COMMAND_NAMES, name);
}

std::optional<std::size_t> component_index(std::string_view name) {
  return index_in(COMPONENT_NAMES, name);
}

std::optional<std::size_t> record_component_of(std::size_t command) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> RECORDS =
      {{
          {"cmd_sim_map_", "sim_map_visible"},
          {"cmd_sim_atc_", "sim_atc_visible"},
          {"cmd_sim_autostop_", "sim_autostop_visible"},
      }};
  if (command >= COMMAND_NAMES.size()) return std::nullopt;
  for (const auto& [prefix, component] : RECORDS) {
    if (COMMAND_NAMES[command].starts_with(prefix)) return component_index(component);
  }
  return std::nullopt;
}

std::optional<DatarefName> parse_dataref_name(std::string_view text) {
  DatarefName out;
  auto open = text.find('[');
  if (open == std::string_view::npos) {
    if (text.empty() || text.find(']') != std::string_view::npos) return std::nullopt;
    out.name = std::string(text);
    return out;
  }
  if (open == 0 || text.back() != ']') return std::nullopt;
  std::string_view digits = text.substr(open + 1, text.size() - open - 2);
  int index = -1;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  if (digits.empty() || digits.size() > 4 || ec != std::errc() ||
      end != digits.data() + digits.size() || index < 0) {
    return std::nullopt;
  }
  if (text.substr(0, open).find(']') != std::string_view::npos) return std::nullopt;
  out.name = std::string(text.substr(0, open));
  out.index = index;
  return out;
}

Mapping builtin_mapping() {
  Mapping m;
  auto set = [&m](std::string_view name, std::vector<Action> alternatives) {
    m.commands[command_at(name)] = std::move(alternatives);
  };
  for (std::string_view light : {"beacon", "landing", "taxi", "nav", "strobe"}) {
    for (std::string_view what : {"_on", "_off", "_toggle"}) {
      const std::string name = std::string(light) + "_lights" + std::string(what);
      set(name, {once("sim/lights/" + name)});
    }
  }
  set("pitot_heat_on", {once("sim/ice/pitot_heat0_on")});
  set("pitot_heat_off", {once("sim/ice/pitot_heat0_off")});
  set("pitot_heat_toggle", {once("sim/ice/pitot_heat0_tog")});
  set("fuel_pump_on", {once("sim/fuel/fuel_pump_1_on")});
  set("fuel_pump_off", {once("sim/fuel/fuel_pump_1_off")});
  set("fuel_pump_toggle", {once("sim/fuel/fuel_pump_1_tog")});
  set("battery_master_on", {once("sim/electrical/battery_1_on")});
  set("battery_master_off", {once("sim/electrical/battery_1_off")});
  set("battery_master_standby_on", {once("sim/electrical/battery_2_on")});
  set("battery_master_standby_off", {once("sim/electrical/battery_2_off")});
  set("alternator_on", {once("sim/electrical/generator_1_on")});
  set("alternator_off", {once("sim/electrical/generator_1_off")});
  set("avionics_on", {once("sim/systems/avionics_on")});
  set("avionics_off", {once("sim/systems/avionics_off")});
  set("magnetos_off", {once("sim/magnetos/magnetos_off_1")});
  set("magnetos_left", {once("sim/magnetos/magnetos_left_1")});
  set("magnetos_right", {once("sim/magnetos/magnetos_right_1")});
  set("magnetos_both", {once("sim/magnetos/magnetos_both_1")});
  // The starter turns only while its command is held. Without the command the
  // key is held at START by writing it every frame, and turned back to BOTH
  // when the hold ends.
  set("magnetos_start",
      {hold("sim/starters/engage_starter_1"),
       hold_write("sim/cockpit2/engine/actuators/ignition_key[0]", 4, 3)});
  set("mixture_rich", {once("sim/engines/mixture_max")});
  // No "propeller to high RPM" command exists: the lever goes fully forward.
  set("propeller_high_rpm", {write("sim/cockpit2/engine/actuators/prop_ratio_all", 1.0)});
  set("parking_brake_on", {once("sim/flight_controls/park_brake_set"),
                           write("sim/cockpit2/controls/parking_brake_ratio", 1.0)});
  set("parking_brake_off", {once("sim/flight_controls/park_brake_release"),
                            write("sim/cockpit2/controls/parking_brake_ratio", 0.0)});
  set("landing_gear_on", {once("sim/flight_controls/landing_gear_down")});
  set("landing_gear_off", {once("sim/flight_controls/landing_gear_up")});
  const std::array<std::pair<std::string_view, double>, 4> flaps = {
      {{"flap__0_00", 0.0},
       {"flap__0_33", 0.333},
       {"flap__0_66", 0.667},
       {"flap__1_00", 1.0}}};
  for (const auto& [name, ratio] : flaps) {
    set(name, {write("sim/cockpit2/controls/flap_handle_request_ratio", ratio),
               write("sim/cockpit2/controls/flap_ratio", ratio)});
  }
  // X-Plane 11 has only the toggle.
  set("cmd_sim_pause_on",
      {once("sim/operation/pause_on"),
       toggle_unless("sim/operation/pause_toggle", "sim/time/paused", 1)});
  set("cmd_sim_pause_off",
      {once("sim/operation/pause_off"),
       toggle_unless("sim/operation/pause_toggle", "sim/time/paused", 0)});
  set("cmd_sim_views_on", {once("sim/view/chase")});
  set("cmd_sim_views_off", {once("sim/view/3d_cockpit_cmnd_look")});
  // No dataref tells whether the map is open: the peer's record judges.
  set("cmd_sim_map_on", {toggle_unless_record("sim/map/show_current", 1)});
  set("cmd_sim_map_off", {toggle_unless_record("sim/map/show_current", 0)});
  set("cmd_sim_atc_on", {once("sim/operation/contact_atc")});
  set("cmd_sim_atc_off", {once("sim/operation/close_windows")});
  set("cmd_sim_autostart_on", {once("sim/operation/auto_start")});
  set("cmd_sim_autostart_off", {nothing()});  // no command stops an auto-start
  set("cmd_sim_autostop_on", {once("sim/starters/shut_down")});
  set("cmd_sim_autostop_off", {record_only()});

  auto component = [&m](std::string_view name, ComponentRow row) {
    m.components[component_at(name)] = std::move(row);
  };
  component("beacon_lights", reads({"sim/cockpit2/switches/beacon_on"}));
  component("landing_lights", reads({"sim/cockpit2/switches/landing_lights_on"}));
  component("taxi_lights", reads({"sim/cockpit2/switches/taxi_light_on"}));
  component("nav_lights", reads({"sim/cockpit2/switches/navigation_lights_on"}));
  component("strobe_lights", reads({"sim/cockpit2/switches/strobe_lights_on"}));
  // X-Plane 12: 0 off, 1 on, 2 auto; auto shows as on.
  component("fuel_pump", reads({"sim/cockpit2/engine/actuators/fuel_pump_on[0]"}));
  component("pitot_heat", reads({"sim/cockpit2/ice/ice_pitot_heat_on_pilot"}));
  component("magnetos", reads({"sim/cockpit2/engine/actuators/ignition_key[0]"},
                              Conversion::kMagnetos));
  component("battery_master", reads({"sim/cockpit2/electrical/battery_on[0]"}));
  component("battery_master_standby", reads({"sim/cockpit2/electrical/battery_on[1]"}));
  component("alternator", reads({"sim/cockpit2/electrical/generator_on[0]"}));
  component("avionics", reads({"sim/cockpit2/switches/avionics_power_on"}));
  ComponentRow brake = reads({"sim/cockpit2/controls/parking_brake_ratio"});
  brake.on_at = 0.5;
  component("parking_brake", std::move(brake));
  component("landing_gear", reads({"sim/cockpit2/controls/gear_handle_down"}));
  component("flap", reads({"sim/cockpit2/controls/flap_handle_request_ratio",
                           "sim/cockpit2/controls/flap_ratio"},
                          Conversion::kFlap));
  component("sim_pause", reads({"sim/time/paused"}));
  component("sim_views",
            reads({"sim/graphics/view/view_is_external"}, Conversion::kView));
  component("sim_map_visible", reads({}, Conversion::kRecord));
  component("sim_atc_visible", reads({}, Conversion::kRecord));
  component("sim_autostart_visible",
            reads({"sim/flightmodel2/misc/auto_start_in_progress"}));
  component("sim_autostop_visible", reads({}, Conversion::kRecord));
  component("engine_running", reads({"sim/flightmodel/engine/ENGN_running[0]"}));
  return m;
}

bool apply_mapping_file(Mapping& mapping, std::string_view json_text,
                        const std::function<void(std::string_view)>& log,
                        std::string_view otherwise) {
  try {
    json root;
    try {
      root = json::parse(json_text.begin(), json_text.end());
    } catch (const json::parse_error& e) {
      log("mapping: not valid JSON, " + std::string(otherwise) + ": " + e.what());
      return false;
    }
    if (!root.is_object()) {
      log("mapping: the file must hold one JSON object; " + std::string(otherwise));
      return false;
    }
    // The top level first: the profiles are read over it.
    const json* aircraft = nullptr;
    apply_sections(root, mapping,
                   Rows{mapping.file_commands, mapping.file_components, mapping.states},
                   "mapping: ", true, log, &aircraft);
    mapping.profiles.clear();
    if (aircraft != nullptr) apply_profiles(mapping, *aircraft, log);
    return true;
  } catch (const std::exception& e) {
    // Only memory exhaustion can get here; the table keeps what it had.
    log(std::string("mapping: cannot be read: ") + e.what());
    return false;
  }
}

std::optional<std::size_t> choose_profile(const std::vector<Profile>& profiles,
                                          std::string_view acf_file,
                                          std::string_view icao,
                                          std::optional<std::size_t>* passed_over) {
  std::optional<std::size_t> by_file;
  std::optional<std::size_t> by_icao;
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    const std::string_view name = profiles[i].name;
    if (starts_without_case(name, "icao:")) {
      if (!icao.empty() && same_without_case(name.substr(5), icao)) by_icao = i;
    } else if (!acf_file.empty() && same_without_case(name, acf_file)) {
      by_file = i;
    }
  }
  if (passed_over != nullptr) *passed_over = by_file ? by_icao : std::nullopt;
  return by_file ? by_file : by_icao;
}

Mapping with_profile(const Mapping& mapping, const Profile* profile) {
  Mapping m;
  m.commands = mapping.commands;
  m.components = mapping.components;
  m.file_commands = mapping.file_commands;
  m.file_components = mapping.file_components;
  m.states = mapping.states;
  if (profile == nullptr) return m;
  for (std::size_t i = 0; i < m.file_commands.size(); ++i) {
    if (!profile->commands[i].empty()) m.file_commands[i] = profile->commands[i];
  }
  for (std::size_t i = 0; i < m.file_components.size(); ++i) {
    if (profile->components[i]) m.file_components[i] = profile->components[i];
  }
  m.states = profile->states;
  return m;
}

std::string log_quoted(std::string_view text) {
  static constexpr std::size_t MAX_BYTES = 80;
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size() && i < MAX_BYTES; ++i) {
    const char c = text[i];
    out += (c >= 0x20 && c < 0x7f) ? c : '?';
  }
  out += '"';
  if (text.size() > MAX_BYTES) out += "...";
  return out;
}

std::optional<double> convert(const ComponentRow& row, double raw, bool holding_start) {
  if (!std::isfinite(raw)) return std::nullopt;
  switch (row.conversion) {
    case Conversion::kSwitch:
    case Conversion::kRecord: return raw >= row.on_at ? 1.0 : 0.0;
    case Conversion::kMagnetos:
      if (holding_start) return 4.0;
      if (row.swap_left_right && raw == 1) return 2.0;
      if (row.swap_left_right && raw == 2) return 1.0;
      return raw;
    case Conversion::kFlap:
      // + 0.0 turns a -0 into 0.
      return std::round(raw * 100) / 100 + 0.0;
    case Conversion::kView: {
      const bool external =
          row.external_values.empty()
              ? raw >= 1
              : std::find(row.external_values.begin(), row.external_values.end(), raw) !=
                    row.external_values.end();
      return external ? row.external : row.internal;
    }
  }
  return std::nullopt;
}

}  // namespace brenlow::xplane
