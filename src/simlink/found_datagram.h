// The datagrams of names on request and of learning, brenlow's side: what it
// asks ({"xp_find": ...}, {"xp_learn": ...}) and what brenlow.xpl answers
// (xp_found, xp_learning, xp_learned, xp_catalogue), each answer checked in
// full; and the list entries a name and its words make.
//
// An xp_found is one part of a list: the groups of a kind, or the names of
// one group. Checks: "kind" is "commands" or "datarefs"; "part" and "parts"
// whole numbers with 1 <= part <= parts <= MAX_FOUND_PARTS; a group list
// ("groups", no "group" and no "names") of at most MAX_GROUPS entries; a
// group's part ("group" and "names", no "groups") of at most
// MAX_GROUP_ENTRIES names, each valid for its kind (a command path, or a
// dataref name with an optional index) and of that group: beginning with the
// group's path and '/', without '/' in protocol::TOP_LEVEL_GROUP, any name in
// protocol::COCKPIT_GROUP. Any fault of these refuses the datagram.
//
// What is wrong in one entry does not cost the rest: a group list's entry
// that is no valid group name, and words that are not one text per name of at
// most protocol::MAX_WORDS_BYTES bytes without protocol::WORDS_SEPARATOR, are
// left out and the datagram taken without them (FoundPart::left_out, Learned::
// left_out say what, once per cause). The listener has checked that the
// datagram is valid UTF-8 and a JSON object.
//
// Pure functions; any thread.

#ifndef BRENLOW_SIMLINK_FOUND_DATAGRAM_H_
#define BRENLOW_SIMLINK_FOUND_DATAGRAM_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "protocol/protocol.h"
#include "state_sink.h"

namespace brenlow {
class JsonScan;
}  // namespace brenlow

namespace brenlow::simlink {

using brenlow::NameKind;

/// "commands" or "datarefs".
std::string_view kind_text(NameKind kind);

/// A group's answer holds at most this many names, and so every list a pilot
/// sees as many entries: brenlow.xpl splits a larger group, or cuts it into
/// runs.
inline constexpr std::size_t MAX_GROUP_ENTRIES = protocol::MAX_GROUP_NAMES;

/// True for a group's name as brenlow.xpl sends it: protocol::TOP_LEVEL_GROUP,
/// protocol::COCKPIT_GROUP or a path of 1 to 200 path bytes
/// (protocol::valid_xp_path) that neither begins nor ends with '/' and holds
/// no "//"; each of them also as a run, followed by " (n)", n a whole number
/// from 1 to 9999 written without leading zeros ("sim/weapons (2)").
bool valid_group_name(std::string_view group);
/// Why `group` is no valid group name, for the log: "holds //", "begins or
/// ends with /" or "is not valid"; empty when it is one.
std::string_view group_name_fault(std::string_view group);
/// The group's path: its name without a run's " (n)".
std::string_view group_path(std::string_view group);
/// True for protocol::COCKPIT_GROUP and its runs.
bool is_cockpit_group(std::string_view group);

/// The list entry of `name` and its `words` in the group `group`: in the
/// cockpit's groups "words — name", in every other "name — words"
/// (protocol::WORDS_SEPARATOR between); the name alone when the words are
/// empty.
std::string list_entry(std::string_view name, std::string_view words,
                       std::string_view group);
/// The name a list entry picked in the group `group` stands for: in the
/// cockpit's groups the part after the last protocol::WORDS_SEPARATOR, in
/// every other the part before the first; an entry without one is the name
/// itself (a bare name, as buttons made before hold). A view into `entry`;
/// not checked as a name.
std::string_view name_in_entry(std::string_view entry, std::string_view group);

/// {"xp_find": "commands"} (the groups), or with "group": "<group>" (one
/// group's names). REQUIRES: `group`, when given, is a valid group name.
std::string encode_xp_find(NameKind kind, std::optional<std::string_view> group);
/// {"xp_learn": true} or {"xp_learn": false}.
std::string encode_xp_learn(bool on);

/// One checked part of an xp_found.
struct FoundPart {
  NameKind kind = NameKind::kCommands;
  std::optional<std::string> group;  // absent: a part of the list of groups
  std::vector<std::string> entries;  // the groups, or the group's names
  int part = 1;                      // 1 <= part <= parts
  int parts = 1;
  // A group's names: their words, one per name ("" where none); empty when
  // the part has none.
  std::vector<std::string> words;
  // What was left out, each cause once, for the log ("a group whose name
  // holds //").
  std::vector<std::string> left_out;
};

/// One checked xp_learned.
struct Learned {
  NameKind kind = NameKind::kCommands;
  std::string name;
  double value = 0;                   // datarefs only: the value that changed
  std::string words;                  // "" when none
  std::vector<std::string> left_out;  // as FoundPart's
};

/// The result of a decoding: the datagram's content, or why it was refused
/// (a short text for the log, e.g. "its part is above its parts").
template <typename T>
using Decoded = std::variant<T, std::string>;

/// The members of a scanned xp_found, xp_learning ({"on": true|false}),
/// xp_learned ({"kind": "command", "name": ...} or {"kind": "dataref",
/// "name": ..., "value": <finite number>}, either with "words": "<text>")
/// and xp_catalogue ({"generation": <whole number from 0 to 2^53>}).
Decoded<FoundPart> decode_xp_found(const JsonScan& datagram);
Decoded<bool> decode_xp_learning(const JsonScan& datagram);
Decoded<Learned> decode_xp_learned(const JsonScan& datagram);
Decoded<std::uint64_t> decode_xp_catalogue(const JsonScan& datagram);

/// The same from a datagram's bytes, whole (for tests and round trips):
/// refused when it is not valid UTF-8, not a JSON object, or of another type.
Decoded<FoundPart> decode_xp_found(std::string_view bytes);

}  // namespace brenlow::simlink

#endif  // BRENLOW_SIMLINK_FOUND_DATAGRAM_H_
