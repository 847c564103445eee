// The datagrams of names on request and of learning, brenlow's side: what it
// asks ({"xp_find": ...}, {"xp_learn": ...}) and what brenlow.xpl answers
// (xp_found, xp_learning, xp_learned), each answer checked in full.
//
// An xp_found is one part of a list: the groups of a kind, or the names of
// one group. Checks: "kind" is "commands" or "datarefs"; "part" and "parts"
// whole numbers with 1 <= part <= parts <= MAX_FOUND_PARTS; a group list
// ("groups", no "group" and no "names") of at most MAX_GROUPS group names; a
// group's part ("group" and "names", no "groups") of at most MAX_GROUP_NAMES
// names, each valid for its kind (a command path, or a dataref name with an
// optional index) and of that group (protocol::group_of). A group name is
// TOP_LEVEL_GROUP or a path of 1 to 200 path bytes. The listener has checked
// that the datagram is valid UTF-8 and a JSON object.
//
// Pure functions; any thread.

#ifndef BRENLOW_SIMLINK_FOUND_DATAGRAM_H_
#define BRENLOW_SIMLINK_FOUND_DATAGRAM_H_

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "state_sink.h"

namespace brenlow {
class JsonScan;
}  // namespace brenlow

namespace brenlow::simlink {

using brenlow::NameKind;

/// "commands" or "datarefs".
std::string_view kind_text(NameKind kind);

/// True for a group's name as brenlow.xpl sends it: protocol::TOP_LEVEL_GROUP,
/// or a path of 1 to 200 path bytes (protocol::valid_xp_path).
bool valid_group_name(std::string_view group);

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
};

/// One checked xp_learned.
struct Learned {
  NameKind kind = NameKind::kCommands;
  std::string name;
  double value = 0;  // datarefs only: the value that changed
};

/// The result of a decoding: the datagram's content, or why it was refused
/// (a short text for the log, e.g. "its part is above its parts").
template <typename T>
using Decoded = std::variant<T, std::string>;

/// The members of a scanned xp_found, xp_learning ({"on": true|false}) and
/// xp_learned ({"kind": "command", "name": ...} or {"kind": "dataref",
/// "name": ..., "value": <finite number>}).
Decoded<FoundPart> decode_xp_found(const JsonScan& datagram);
Decoded<bool> decode_xp_learning(const JsonScan& datagram);
Decoded<Learned> decode_xp_learned(const JsonScan& datagram);

/// The same from a datagram's bytes, whole (for tests and round trips):
/// refused when it is not valid UTF-8, not a JSON object, or of another type.
Decoded<FoundPart> decode_xp_found(std::string_view bytes);

}  // namespace brenlow::simlink

#endif  // BRENLOW_SIMLINK_FOUND_DATAGRAM_H_
