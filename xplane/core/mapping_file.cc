// The mapping file's reader: the rows of each section checked and read, the
// top level first, then each aircraft profile over it.

#include "xplane/core/mapping_file.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "protocol/protocol.h"
#include "xplane/core/json_error.h"
#include "xplane/core/pilot_names.h"
#include "xplane/core/profiles.h"
#include "xplane/core/status.h"

namespace brenlow::xplane {
namespace {

using detail::same_without_case;
using detail::valid_profile_name;
using nlohmann::json;

// The readers below skip such keys at each level of the file they walk, so a "_note" can sit
// beside rows, options or profiles. An empty key is not a note; it goes on to the name checks and
// is reported there.
bool is_comment(const std::string& key) { return !key.empty() && key[0] == '_'; }

/// " (did you mean "<nearest>"?)", or nothing when no known name is near.
std::string guess(std::string_view nearest) {
  // An empty `nearest` means the name look-up found nothing close enough: "propeller_hi" gets a
  // hint of "propeller_high", while "flaps" gets none and its line ends without a question.
  if (nearest.empty()) return {};
  return " (did you mean " + log_quoted(nearest) + "?)";
}

// The number is spelled out in the text, so it has to change together with MAX_ALTERNATIVES. The
// same goes for the limits written into the messages about states, profiles and state texts.
constexpr const char* CUT = "more than 8 alternatives; the first 8 are used";

/// Why `value` is not an alternative for `command`, or nothing when it is one
/// (then written into `out`).
std::optional<std::string> read_action(std::size_t command, const json& value,
                                       Action& out) {
  if (!value.is_object()) return "an alternative must be an object";
  // The position found in this list is cast straight to ActionKind, so the order here must match
  // the order of the enumerators. A new kind needs its key at the same place in both, and a case
  // in the switch below.
  static constexpr std::array<std::string_view, 7> KINDS = {
      "once", "write", "toggle", "record", "nothing", "hold", "hold_write"};
  std::optional<ActionKind> kind;
  // The first pass looks only at keys: it settles the kind and refuses unknown keys before a value
  // is read. {"once": "a", "write": "b"} fails here because it holds two actions, whatever their
  // values are.
  for (const auto& [key, member] : value.items()) {
    if (is_comment(key)) continue;
    auto k = protocol::index_of(KINDS, key);
    if (k) {
      if (kind) return "an alternative has more than one action";
      kind = static_cast<ActionKind>(*k);
    } else if (key != "value" && key != "unless" && key != "release_value") {
      return "unknown key " + log_quoted(key);
    }
  }
  // Reached by an empty object and by one that holds only notes or options, such as {"value": 1}.
  if (!kind) {
    return std::string(
        "an alternative needs one of once, write, toggle, record, nothing, hold, "
        "hold_write");
  }
  // The two hold kinds are accepted for this one command, and "record" only for a command that has
  // a component to keep a record for. Both facts depend on the command the row belongs to, so the
  // same alternative can be valid in one row and refused in another.
  const bool is_start = COMMAND_NAMES[command] == "magnetos_start";
  const bool has_record = record_component_of(command).has_value();
  // A missing key, a value that is not a string and an empty string all come back as nothing, so
  // each caller needs only one check and one message for the three.
  auto text_of = [&](const char* key) -> std::optional<std::string> {
    auto it = value.find(key);
    if (it == value.end() || !it->is_string() ||
        it->get_ref<const std::string&>().empty()) {
      return std::nullopt;
    }
    return it->get<std::string>();
  };
  // Nothing for a missing key and for a value of another type alike; "1" in quotes is not
  // converted. Where an option may be left out, the caller has to ask contains() first to tell the
  // two apart.
  auto number_of = [&](const char* key) -> std::optional<double> {
    auto it = value.find(key);
    if (it == value.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
  };
  auto needs_value = *kind == ActionKind::kWrite || *kind == ActionKind::kToggle ||
                     *kind == ActionKind::kHoldWrite;
  // An option that does not belong to the kind is an error rather than being ignored: {"once":
  // "a", "value": 1} loses its row with a message, so the pilot does not go on believing that the
  // value has an effect.
  if (!needs_value && value.contains("value"))
    return "\"value\" belongs to write, toggle or hold_write";
  if (*kind != ActionKind::kToggle && value.contains("unless"))
    return "\"unless\" belongs to toggle";
  if (*kind != ActionKind::kHoldWrite && value.contains("release_value")) {
    return "\"release_value\" belongs to hold_write";
  }

  // From here on `out` is written piece by piece, so after an error it may be half filled.
  // read_command_row copes with that by reading into a row of its own, which it drops on error.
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
        // For "record" the dataref stays as Action{} left it, and nothing else in `out` notes the
        // choice. A toggle guarded by the record is therefore told from one guarded by a dataref
        // only by whether a dataref was set. The word is matched exactly, so "Record" is taken as
        // a dataref name instead.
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
        // Leaving the key out is allowed, but giving it something other than a number is not.
        // number_of returns nothing in both cases, hence the separate contains().
        if (value.contains("release_value")) {
          out.release_value = number_of("release_value");
          if (!out.release_value) return "\"release_value\" must be a number";
        }
      }
      break;
    }
    case ActionKind::kRecord:
      // The find cannot miss, since the kind was chosen by this very key. The comparison is
      // between JSON values, so 1 and "true" are refused along with false.
      if (*value.find("record") != true) return "\"record\" must be true";
      if (!has_record) return "this command has no record of its own";
      break;
    case ActionKind::kNothing:
      if (*value.find("nothing") != true) return "\"nothing\" must be true";
      break;
  }
  return std::nullopt;
}

/// `cut`: set when the row lists more than MAX_ALTERNATIVES (those after are
/// not read).
std::optional<std::string> read_command_row(std::size_t command, const json& value,
                                            std::vector<Action>& out, bool& cut) {
  // Filled apart from `out` and moved there only once all of it is valid. One bad alternative thus
  // refuses the whole row, and `out` keeps what it held, which lets apply_sections pass the live
  // row directly. A single object is short for a list of one.
  std::vector<Action> row;
  if (value.is_object()) {
    row.emplace_back();
    if (auto error = read_action(command, value, row.back())) return error;
  } else if (value.is_array()) {
    if (value.empty()) return std::string("the list of alternatives is empty");
    for (std::size_t i = 0; i < value.size(); ++i) {
      // Tested before the element is read: a list of exactly MAX_ALTERNATIVES is not cut, one more
      // sets `cut`. Mistakes in the elements past the limit are not reported, as they are never
      // looked at.
      if (i == MAX_ALTERNATIVES) {
        cut = true;
        break;
      }
      row.emplace_back();
      if (auto error = read_action(command, value[i], row.back())) {
        // Counted from 1 for the pilot: a mistake in value[0] is reported as "alternative 1".
        return "alternative " + std::to_string(i + 1) + ": " + *error;
      }
    }
  } else {
    return std::string("must be a list of alternatives");
  }
  out = std::move(row);
  return std::nullopt;
}

// `row` arrives holding the row beneath, and only the options named in `value` are changed, so
// {"on_at": 2} keeps the datarefs already there. The changes are made in place and stay after an
// error, so the caller must pass a copy and drop it when an error comes back.
std::optional<std::string> read_component_row(std::size_t component, const json& value,
                                              ComponentRow& row, bool& cut) {
  if (!value.is_object()) return std::string("must be an object");
  const std::string_view name = COMPONENT_NAMES[component];
  // The conversion as it was on entry. "read" may turn kRecord into kSwitch during the loop, and
  // testing the options against this copy keeps the outcome independent of the order the keys come
  // in.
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
          if (read.size() == MAX_ALTERNATIVES) {
            cut = true;
            break;
          }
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
      // The new list takes the place of the one beneath instead of adding to it, and only after
      // each name kept from it has parsed.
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
      // Replaced, not extended: an empty list is accepted and removes the values of the row
      // beneath.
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

/// Why `value` is not a state row, or nothing when it is one (then written
/// into `row`, whose name is set).
std::optional<std::string> read_state_row(const json& value, StateRow& row, bool& cut) {
  if (!value.is_object()) return std::string("must be an object");
  // Counts the format keys met. Each sets row.format as it is read, so with two of them the last
  // would win; the check after the loop refuses that. With none, the format stays the one StateRow
  // starts with.
  int formats = 0;
  bool has_read = false;
  for (const auto& [key, member] : value.items()) {
    if (is_comment(key)) continue;
    if (key == "read") {
      has_read = true;
      // Pointers into `value`, so that a single string and a list go through the same loop without
      // copying the texts.
      std::vector<const json*> names;
      if (member.is_string()) {
        names.push_back(&member);
      } else if (member.is_array() && !member.empty()) {
        for (const auto& element : member) names.push_back(&element);
      } else {
        return std::string("\"read\" must be a dataref name or a list of them");
      }
      for (const json* name : names) {
        if (row.read.size() == MAX_ALTERNATIVES) {
          cut = true;
          break;
        }
        if (!name->is_string()) return std::string("\"read\" must list dataref names");
        const auto& text = name->get_ref<const std::string&>();
        auto d = parse_xp_dataref(text);
        if (!d) return "not a dataref name: " + log_quoted(text);
        row.read.push_back(std::move(*d));
      }
    } else if (key == "decimals") {
      ++formats;
      row.format = StateFormat::kDecimals;
      // The integer test comes first, so 2.0 is refused although it is whole. The range is checked
      // as long long before narrowing to int; otherwise a huge number could wrap into 0 to 6.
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
    } else if (key == "scale") {
      // Not a format: it goes with any of them.
      if (!member.is_number() || !std::isfinite(member.get<double>()))
        return std::string("\"scale\" must be a number (1 keeps the value as it is)");
      row.scale = member.get<double>();
    } else if (key == "text") {
      ++formats;
      row.format = StateFormat::kText;
      if (!member.is_object() || member.empty())
        return std::string("\"text\" must map whole numbers to texts");
      for (const auto& [number, text] : member.items()) {
        if (is_comment(number)) continue;
        long long n = 0;
        // JSON keys are strings, so the number is parsed from text and must use up the whole key:
        // "12x" stops at the x and "1.5" at the dot, and both are refused, as is a number too
        // large for long long.
        auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
        if (number.empty() || ec != std::errc() || end != number.data() + number.size())
          return "\"text\": " + log_quoted(number) + " is not a whole number";
        // The limit is in bytes, not characters: an "é" in UTF-8 takes two of them.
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
  // These checks wait for the end of the loop because the keys of an object may come in any order.
  if (!has_read) return std::string("needs \"read\"");
  if (formats > 1) return std::string("give one of \"decimals\", \"on_at\" and \"text\"");
  return std::nullopt;
}

/// A log line's head: "mapping: " and, for a profile, its name.
using Where = std::string;

// Lays the section over `states` by name. A row with a problem leaves the list as it was, so a
// state of that name from the level beneath stays in force. For a profile the list starts as a
// copy of the top level's, and MAX_STATES covers both together.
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
    bool cut = false;
    if (auto error = read_state_row(value, row, cut)) {
      // The name has passed valid_state_name by now, so it can go into the line unquoted; names
      // that have not been checked are quoted.
      log(where + "state " + name + ": " + *error + "; ignored");
      continue;
    }
    if (cut) log(where + "state " + name + ": " + CUT);
    auto same = std::find_if(states.begin(), states.end(),
                             [&name](const StateRow& r) { return r.name == name; });
    // A state of the same name is replaced where it stands, which keeps the order of the list and
    // takes no further room, so this works even when the list is full.
    if (same != states.end()) {
      *same = std::move(row);
    } else if (states.size() < MAX_STATES) {
      states.push_back(std::move(row));
    } else if (!over_logged) {
      // One line stands for all the names that find no room; without the flag a long file would
      // log one for each.
      over_logged = true;
      log(where + "more than 64 states; " + log_quoted(name) +
          " and the ones after it are ignored");
    }
  }
}

/// Where the rows of one part of the file go: the top level's, or a profile's.
struct Rows {
  // References, so that apply_sections writes straight into the owner's rows, and passing Rows by
  // value copies no rows. The owner must outlive the call.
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
    // Only noted here, since the profiles can be read only when the top level is complete. Inside
    // a profile the key falls through to the unknown ones, so profiles do not nest, and `aircraft`
    // is not touched there and may be nullptr.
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
        // Accepts other spellings as well, such as Touch Portal's action ids, and returns the
        // command's place in COMMAND_NAMES, which is also its place in rows.commands.
        auto index = command_by_pilot_name(name);
        if (!index) {
          log(where + "unknown command name " + log_quoted(name) +
              guess(nearest_command_name(name)) + "; ignored");
          continue;
        }
        bool cut = false;
        if (auto error = read_command_row(*index, value, rows.commands[*index], cut)) {
          log(where + name + ": " + *error + row_stays);
        } else if (cut) {
          log(where + name + ": " + CUT);
        }
      } else {
        auto index = component_by_pilot_name(name);
        if (!index) {
          log(where + "unknown component " + log_quoted(name) +
              guess(nearest_component_name(name)) + "; ignored");
          continue;
        }
        // A copy, because read_component_row edits in place and may stop halfway; it is stored
        // only on success. At the top level `base` and `rows` belong to the same Mapping, so a
        // file row already there is the one built upon. In a profile the start is the file's row,
        // or the built-in one where the file has none.
        ComponentRow row = base.file_components[*index].value_or(base.components[*index]);
        bool cut = false;
        if (auto error = read_component_row(*index, value, row, cut)) {
          log(where + name + ": " + *error + row_stays);
        } else {
          if (cut) log(where + name + ": " + CUT);
          rows.components[*index] = std::move(row);
        }
      }
    }
  }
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
    // The first of two names differing only in case is kept: with "Baron_58.acf" read,
    // "baron_58.ACF" is reported and skipped, not merged. This comes before the limit, so a
    // repeated name is named as such even when the list is full.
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
    // States are copied whole, so the profile's list is complete by itself and its own entries
    // replace single ones by name. Commands and components hold only what the profile sets. A
    // later change to mapping.states would not reach this copy, so the top level has to be applied
    // first.
    profile.states = mapping.states;
    apply_sections(value, mapping,
                   Rows{profile.commands, profile.components, profile.states}, where,
                   false, log, nullptr);
    // Added even when some or all of its rows were refused; those were logged one by one, and the
    // rows beneath stay in force for them.
    mapping.profiles.push_back(std::move(profile));
  }
}

/// The parser's callback: logs a key that appears twice in one object (the
/// parser keeps the last), each of the first few.
class DuplicateKeys {
 public:
  // Keeps a reference to `log`, not a copy, so the object and the parser's copies of it may not
  // outlive the function; they live only during the parse.
  explicit DuplicateKeys(const std::function<void(std::string_view)>& log) : log_(log) {}

  // Returns true for each event because the parser drops a value whose callback returns false;
  // this one only watches.
  bool operator()(int, json::parse_event_t event, const json& parsed) {
    static constexpr int MAX_LOGGED = 8;
    // One set for each open object, pushed and popped with it, so a key counts as repeated only
    // within its own object. {"a": {"once": "x"}, "b": {"once": "y"}} logs nothing, though "once"
    // occurs twice.
    if (event == json::parse_event_t::object_start) {
      keys_->emplace_back();
    } else if (event == json::parse_event_t::object_end) {
      if (!keys_->empty()) keys_->pop_back();
    } else if (event == json::parse_event_t::key && !keys_->empty() &&
               !keys_->back().insert(parsed.get<std::string>()).second) {
      // Repeats 1 to 8 get a line each, the ninth gets the closing line, and later ones are only
      // counted.
      if (*logged_ < MAX_LOGGED) {
        log_("mapping: the key " + log_quoted(parsed.get<std::string>()) +
             " appears twice in one object; the last one is used");
      } else if (*logged_ == MAX_LOGGED) {
        log_("mapping: further keys that appear twice are not logged");
      }
      ++*logged_;
    }
    return true;
  }

 private:
  const std::function<void(std::string_view)>& log_;
  // Shared by the copies the parser makes: the keys of each object open.
  std::shared_ptr<std::vector<std::set<std::string>>> keys_ =
      std::make_shared<std::vector<std::set<std::string>>>();
  std::shared_ptr<int> logged_ = std::make_shared<int>(0);
};

}  // namespace

bool apply_mapping_file(Mapping& mapping, std::string_view json_text,
                        const std::function<void(std::string_view)>& log,
                        std::string_view otherwise) {
  try {
    // Parsed completely before `mapping` is touched, so both early returns leave it as it was.
    // `aircraft` later points into this value, which must therefore live until the profiles are
    // read.
    json root;
    try {
      root = json::parse(json_text.begin(), json_text.end(), DuplicateKeys(log));
    } catch (const json::parse_error& e) {
      log("mapping: not valid JSON at " +
          describe_json_error(json_text, e.byte, e.what()) + "; " +
          std::string(otherwise));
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
    // Cleared only once the text has proved to be an object, and also when it has no "aircraft"
    // section, so profiles from an earlier call do not linger. The file rows and states are not
    // cleared: they are laid over what `mapping` already holds.
    mapping.profiles.clear();
    if (aircraft != nullptr) apply_profiles(mapping, *aircraft, log);
    return true;
  } catch (const std::exception& e) {
    // Only memory exhaustion can get here; the table keeps what it had.
    log(std::string("mapping: cannot be read: ") + e.what());
    return false;
  }
}

}  // namespace brenlow::xplane
