// Names on request and learning: the requests written, the answers checked,
// the list entries made and read.

#include "simlink/found_datagram.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#include "json_scan.h"
#include "protocol/protocol.h"
#include "simlink/datagram.h"
#include "utf8.h"

namespace brenlow::simlink {
namespace {

// The plural words belong to requests and found lists; decode_xp_learned reads the singular ones
// itself.
std::optional<NameKind> plural_kind(std::string_view text) {
  if (text == protocol::KIND_COMMANDS) return NameKind::kCommands;
  if (text == protocol::KIND_DATAREFS) return NameKind::kDatarefs;
  return std::nullopt;
}

/// A whole number from 1 to MAX_FOUND_PARTS.
std::optional<int> part_number(const nlohmann::json& value) {
  // An absent member reads as null and is refused here too.
  if (!value.is_number()) return std::nullopt;
  const double number = value.get<double>();
  // Judged as a double, so 3.0 passes as 3 and 2.5 is refused. The range test also keeps the cast
  // below within int.
  if (number < 1 || number > protocol::MAX_FOUND_PARTS || number != std::trunc(number))
    return std::nullopt;
  return static_cast<int>(number);
}

bool valid_name_of(NameKind kind, std::string_view name) {
  return kind == NameKind::kCommands ? protocol::valid_xp_path(name)
                                     : protocol::valid_xp_dataref_name(name);
}

/// True when `name` may be listed in `group`.
bool of_group(std::string_view name, std::string_view group) {
  // The run number is dropped first, so "sim/lights (2)" accepts the same names as "sim/lights".
  const std::string_view path = group_path(group);
  if (path == protocol::COCKPIT_GROUP) return true;
  if (path == protocol::TOP_LEVEL_GROUP) return name.find('/') == std::string_view::npos;
  // The slash must follow the path directly: "sim/lights/beacon" is in "sim/lights",
  // "sim/lightshow" is not. The size test comes first so that the index stays inside the name.
  return name.size() > path.size() && name.starts_with(path) && name[path.size()] == '/';
}

/// Why `words` cannot stand beside a name; empty when they can.
std::string_view words_fault(const nlohmann::json& words) {
  // Must come before get_ref, which throws when the value is not a string. The reasons returned
  // are literals, so the views stay valid after the call.
  if (!words.is_string()) return "are not a text";
  const std::string& text = words.get_ref<const std::string&>();
  if (text.size() > protocol::MAX_WORDS_BYTES) return "are longer than 120 bytes";
  if (text.find(protocol::WORDS_SEPARATOR) != std::string::npos)
    return "hold \" \xE2\x80\x94 \"";
  return {};
}

/// `cause` in `left_out`, once.
void leave_out(std::vector<std::string>& left_out, std::string cause) {
  // Ten groups with the same fault give one cause. The causes are fixed texts without the
  // offending name, so the list stays short and a linear search is enough.
  if (std::find(left_out.begin(), left_out.end(), cause) == left_out.end())
    left_out.push_back(std::move(cause));
}

/// The array `value` of at most `limit` strings, each passing `valid`; else
/// why not.
template <typename Valid>
Decoded<std::vector<std::string>> string_list(const nlohmann::json& value,
                                              std::size_t limit, std::string_view what,
                                              Valid valid) {
  if (!value.is_array()) return "its " + std::string(what) + " are not a list";
  // Checked before reserve(), so the sender cannot set the size of the allocation beyond the
  // limit.
  if (value.size() > limit) return "it has too many " + std::string(what);
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const auto& entry : value) {
    if (!entry.is_string()) return "one of its " + std::string(what) + " is not a text";
    const std::string& text = entry.get_ref<const std::string&>();
    // `valid` returns the reason, empty when the entry is fine. A single bad entry refuses the
    // whole list, unlike take_groups, which drops the entry and keeps the rest.
    if (auto why = valid(text); !why.empty())
      return "one of its " + std::string(what) + " " + std::string(why);
    out.push_back(text);
  }
  return out;
}

/// The group list's entries that are valid group names; the others left out.
void take_groups(const nlohmann::json& groups, FoundPart& found) {
  // decode_xp_found has already made sure that this is an array within MAX_GROUPS.
  found.entries.reserve(groups.size());
  for (const auto& entry : groups) {
    if (!entry.is_string()) {
      leave_out(found.left_out, "a group that is not a text");
      continue;
    }
    const std::string& group = entry.get_ref<const std::string&>();
    if (auto fault = group_name_fault(group); !fault.empty()) {
      leave_out(found.left_out, "a group whose name " + std::string(fault));
      continue;
    }
    found.entries.push_back(group);
  }
}

/// The names' words, one per name, when they are; "" for those that are not
/// a text of at most MAX_WORDS_BYTES without the separator.
void take_words(const nlohmann::json& words, FoundPart& found) {
  // found.words ends up either empty or exactly as long as found.entries; the two early exits
  // below keep to that by adding nothing.
  if (words.is_null()) return;
  if (!words.is_array()) {
    leave_out(found.left_out, "its words, which are not a list");
    return;
  }
  if (words.size() != found.entries.size()) {
    leave_out(found.left_out, "its words, which are not one per name");
    return;
  }
  found.words.reserve(words.size());
  for (const auto& entry : words) {
    if (auto fault = words_fault(entry); !fault.empty()) {
      leave_out(found.left_out, "a name's words, which " + std::string(fault));
      // The empty text holds the place, so that words[i] still belongs to entries[i]: if the
      // second of three names has overlong words, the result is first, "", third.
      found.words.emplace_back();
      continue;
    }
    found.words.push_back(entry.get<std::string>());
  }
}

}  // namespace

std::string_view kind_text(NameKind kind) {
  return kind == NameKind::kCommands ? protocol::KIND_COMMANDS : protocol::KIND_DATAREFS;
}

std::string_view group_path(std::string_view group) {
  // A run: " (n)", n from 1 to 9999 without leading zeros.
  if (!group.ends_with(')')) return group;
  const std::size_t open = group.rfind(" (");
  if (open == std::string_view::npos) return group;
  // For "sim/x (12)" the size is 10 and open is 5, so this takes 2 characters from 7: "12". The
  // length cannot wrap below zero, because the final ) stands after the two characters of " (".
  const std::string_view digits = group.substr(open + 2, group.size() - open - 3);
  // Anything that is not a proper run, such as "(0)", "(012)" or "(12345)", stays part of the
  // path, and the whole text is then judged as a group name.
  if (digits.empty() || digits.size() > 4 || digits.front() == '0') return group;
  for (char c : digits) {
    if (c < '0' || c > '9') return group;
  }
  return group.substr(0, open);
}

std::string_view group_name_fault(std::string_view group) {
  // Only the path is judged, so each run of a group is as valid as the group itself. The two
  // special groups are let through before the path rules and need not meet them.
  const std::string_view path = group_path(group);
  if (path == protocol::TOP_LEVEL_GROUP || path == protocol::COCKPIT_GROUP) return {};
  if (!protocol::valid_xp_path(path)) return "is not valid";
  if (path.front() == '/' || path.back() == '/') return "begins or ends with /";
  if (path.find("//") != std::string_view::npos) return "holds //";
  return {};
}

bool valid_group_name(std::string_view group) { return group_name_fault(group).empty(); }

bool is_cockpit_group(std::string_view group) {
  return group_path(group) == protocol::COCKPIT_GROUP;
}

std::string list_entry(std::string_view name, std::string_view words,
                       std::string_view group) {
  std::string entry;
  // Without words the entry is the bare name in every group, and name_in_entry, finding no
  // separator, gives it back whole.
  if (words.empty()) {
    entry = name;
    return entry;
  }
  const bool cockpit = is_cockpit_group(group);
  entry.reserve(name.size() + protocol::WORDS_SEPARATOR.size() + words.size());
  // The cockpit group puts the words first and other groups the name first. name_in_entry must be
  // given the same group, or it returns the words in place of the name.
  entry += cockpit ? words : name;
  entry += protocol::WORDS_SEPARATOR;
  entry += cockpit ? name : words;
  return entry;
}

std::string_view name_in_entry(std::string_view entry, std::string_view group) {
  if (is_cockpit_group(group)) {
    // The name comes last here, so the last separator is the one before it. The result is a view
    // into `entry` and lives no longer than the text behind it.
    const std::size_t at = entry.rfind(protocol::WORDS_SEPARATOR);
    return at == std::string_view::npos
               ? entry
               : entry.substr(at + protocol::WORDS_SEPARATOR.size());
  }
  // Without a separator find() gives npos, and substr then takes the whole entry.
  return entry.substr(0, entry.find(protocol::WORDS_SEPARATOR));
}

std::string encode_xp_find(NameKind kind, std::optional<std::string_view> group) {
  std::string out = encode_datagram(protocol::XP_FIND, kind_text(kind));
  if (!group) return out;
  // Valid group names are ASCII without quotes or backslashes.
  out.pop_back();
  out += R"(, "group": ")";
  out += *group;
  out += "\"}";
  return out;
}

std::string encode_xp_learn(bool on) {
  return on ? R"({"xp_learn": true})" : R"({"xp_learn": false})";
}

// Accepts two shapes: without a group, a list of groups; with one, the names in that group and
// perhaps their words. Faults in kind, numbering, group or names refuse the datagram and return
// the reason, while bad words or single bad group names are only noted in left_out.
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
  // Both numbers are within range by now; part 3 of 2 is refused, part 2 of 2 is the last.
  if (*part > *parts) return "its part is above its parts";
  found.part = *part;
  found.parts = *parts;
  const nlohmann::json group = datagram.json_member(protocol::GROUP);
  const nlohmann::json names = datagram.json_member(protocol::NAMES);
  const nlohmann::json groups = datagram.json_member(protocol::GROUPS);
  const nlohmann::json words = datagram.json_member(protocol::WORDS);
  // A group that is absent and one that is null are treated alike.
  if (group.is_null()) {
    if (!names.is_null()) return "it has names without a group";
    if (!groups.is_array()) return "its groups are not a list";
    if (groups.size() > protocol::MAX_GROUPS) return "it has too many groups";
    take_groups(groups, found);
    // The groups themselves are kept; only the words are dropped.
    if (!words.is_null()) leave_out(found.left_out, "its words, which come with groups");
    return found;
  }
  if (!groups.is_null()) return "it has both a group and groups";
  // get_ref is reached only for a string, thanks to the order of the ||.
  if (!group.is_string() || !valid_group_name(group.get_ref<const std::string&>()))
    return "its group is not a valid group name";
  const std::string& group_name = group.get_ref<const std::string&>();
  // Absent names are null, not an array, so string_list refuses them; a group without names must
  // send an empty list.
  auto list = string_list(names, MAX_GROUP_ENTRIES, "names",
                          [&](std::string_view name) -> std::string_view {
                            if (!valid_name_of(found.kind, name)) return "is not valid";
                            if (!of_group(name, group_name)) return "is not of its group";
                            return {};
                          });
  if (auto* why = std::get_if<std::string>(&list)) return std::move(*why);
  // Stored with its run number, not as the bare path, so the parts of "sim/x (1)" and "sim/x (2)"
  // stay distinguishable.
  found.group = group_name;
  found.entries = std::move(std::get<std::vector<std::string>>(list));
  take_words(words, found);
  return found;
}

Decoded<FoundPart> decode_xp_found(std::string_view bytes) {
  // The encoding is checked before the text is parsed, then the type, since this form takes raw
  // bytes that nobody has sorted by type yet.
  if (!is_valid_utf8(bytes)) return "it is not valid UTF-8";
  JsonScan scan;
  if (scan.scan(bytes) != JsonScan::Kind::kObject) return "it is not a JSON object";
  if (scan.string_member(protocol::TYPE) != protocol::XP_FOUND)
    return "it is not an xp_found";
  return decode_xp_found(scan);
}

Decoded<bool> decode_xp_learning(const JsonScan& datagram) {
  const nlohmann::json on = datagram.json_member(protocol::ON);
  if (!on.is_boolean()) return "its on is not true or false";
  return on.get<bool>();
}

Decoded<Learned> decode_xp_learned(const JsonScan& datagram) {
  Learned learned;
  const std::optional<std::string> kind = datagram.string_member(protocol::KIND);
  // A missing kind is an empty optional, equal to neither word, and so ends in the refusal below.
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
  // A command has no value: one that is sent along is ignored, not refused.
  if (learned.kind == NameKind::kDatarefs) {
    const nlohmann::json value = datagram.json_member(protocol::VALUE);
    // is_number() goes first because get<double>() throws on other types.
    if (!value.is_number() || !std::isfinite(value.get<double>()))
      return "its value is not a number";
    learned.value = value.get<double>();
  }
  const nlohmann::json words = datagram.json_member(protocol::WORDS);
  if (words.is_null()) return learned;
  // Words are an extra: when they are faulty, the name and value are still returned, with the
  // cause in left_out.
  if (auto fault = words_fault(words); !fault.empty()) {
    learned.left_out.push_back("its words, which " + std::string(fault));
  } else {
    learned.words = words.get<std::string>();
  }
  return learned;
}

Decoded<std::uint64_t> decode_xp_catalogue(const JsonScan& datagram) {
  const nlohmann::json generation = datagram.json_member(protocol::GENERATION);
  // Whole numbers up to 2^53 are exact in a double, and so on either side.
  constexpr std::uint64_t LIMIT = std::uint64_t{1} << 53;
  // The JSON library stores a whole number without a minus sign as unsigned. A negative one, such
  // as -1, matches neither branch and is refused.
  if (generation.is_number_unsigned()) {
    const auto n = generation.get<std::uint64_t>();
    if (n <= LIMIT) return n;
  } else if (generation.is_number_float()) {
    const double n = generation.get<double>();
    // Takes whole numbers written in float form: 3.0 gives 3, while 2.5 fails the trunc test. The
    // bounds come before the cast, which is undefined for values that std::uint64_t cannot hold.
    if (n >= 0 && n <= static_cast<double>(LIMIT) && n == std::trunc(n))
      return static_cast<std::uint64_t>(n);
  }
  return "its generation is not a whole number from 0 to 2^53";
}

}  // namespace brenlow::simlink
