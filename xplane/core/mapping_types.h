// The mapping's vocabulary: brenlow's command and component names, dataref
// names as a table or brenlow writes them, the rows of the table and their
// bounds, and how a name shows in a log line. Plain values that own their
// text; nothing here knows the simulator. The functions are defined in
// mapping.cc: pure, callable from any thread, and they throw nothing but
// std::bad_alloc.

#ifndef BRENLOW_XPLANE_CORE_MAPPING_TYPES_H_
#define BRENLOW_XPLANE_CORE_MAPPING_TYPES_H_

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/protocol.h"

namespace brenlow::xplane {

/// brenlow's 56 command names and 22 components, as both products name them.
using protocol::COMMAND_NAMES;
using protocol::COMPONENT_NAMES;

/// The index of `name` in COMMAND_NAMES / COMPONENT_NAMES, or nothing.
std::optional<std::size_t> command_index(std::string_view name);
std::optional<std::size_t> component_index(std::string_view name);

/// The component whose record `command` sets (cmd_sim_map_on → sim_map_visible),
/// or nothing for the other commands.
std::optional<std::size_t> record_component_of(std::size_t command);

/// A dataref as named in the table: `name` or `name[index]`.
struct DatarefName {
  std::string name;
  int index = -1;  // -1: a scalar
  friend bool operator==(const DatarefName&, const DatarefName&) = default;
};

/// Splits "name[i]"; nothing when the text is not of that form (empty name,
/// a bracket without a closing one, an index that is not [n] with n below
/// 4096 written without leading zeros, as every name of the protocol).
std::optional<DatarefName> parse_dataref_name(std::string_view text);

/// A command or dataref name as brenlow sends it: 1 to 200 bytes of
/// A-Z a-z 0-9 _ / . - + and, when `with_index` (datarefs), optionally "[n]"
/// with 0 <= n < 4096.
bool valid_xp_name(std::string_view text, bool with_index);

/// A dataref name as brenlow sends it, split; nothing when not valid_xp_name.
std::optional<DatarefName> parse_xp_dataref(std::string_view text);

enum class ActionKind { kOnce, kWrite, kToggle, kRecord, kNothing, kHold, kHoldWrite };

/// One alternative of a command's row.
struct Action {
  ActionKind kind = ActionKind::kNothing;
  std::string command;  // kOnce, kToggle, kHold
  DatarefName dataref;  // kWrite, kHoldWrite, kToggle (empty: "unless": "record")
  double value = 0;     // kWrite, kHoldWrite, kToggle
  std::optional<double> release_value;  // kHoldWrite
};

enum class Conversion { kSwitch, kMagnetos, kFlap, kView, kRecord };

struct ComponentRow {
  std::vector<DatarefName> read;  // alternatives; empty only for kRecord
  Conversion conversion = Conversion::kSwitch;
  double on_at = 1;
  bool swap_left_right = true;
  double external = 1032;
  double internal = 1026;
  std::vector<double> external_values;  // empty: external when >= 1
};

enum class StateFormat { kDecimals, kOnAt, kText };

/// One row of the "states" section.
struct StateRow {
  std::string name;
  std::vector<DatarefName> read;  // alternatives, never empty
  StateFormat format = StateFormat::kDecimals;
  int decimals = 0;
  double on_at = 0;
  double scale = 1;  // the value is multiplied by it before it is formatted
  std::vector<std::pair<long long, std::string>> texts;  // kText
};

inline constexpr std::size_t MAX_STATES = 64;
/// A row's alternatives (a command's, or the datarefs a component or a state
/// reads) beyond this many are left out.
inline constexpr std::size_t MAX_ALTERNATIVES = 8;
/// The longest text a state reports.
inline constexpr std::size_t MAX_STATE_TEXT = protocol::MAX_STATE_TEXT_BYTES;

inline constexpr std::size_t MAX_PROFILES = 256;

/// One aircraft's rows, as the file's "aircraft" section gives them, read
/// over the file's top level: its component rows and its states are whole
/// (what the profile does not give is the top level's).
struct Profile {
  std::string name;  // as the file writes it
  std::array<std::vector<Action>, COMMAND_NAMES.size()> commands;  // empty: not given
  std::array<std::optional<ComponentRow>, COMPONENT_NAMES.size()> components;
  std::vector<StateRow> states;  // at most MAX_STATES
};

/// The whole table. A row from the mapping file's top level is kept beside
/// the built-in one, and an aircraft profile's row beside both: resolving
/// takes the profile's row, else the top level's, else the built-in one,
/// each when one of its alternatives exists.
struct Mapping {
  std::array<std::vector<Action>, COMMAND_NAMES.size()> commands;
  std::array<std::vector<Action>, COMMAND_NAMES.size()> file_commands;
  std::array<std::vector<Action>, COMMAND_NAMES.size()> profile_commands;
  std::array<ComponentRow, COMPONENT_NAMES.size()> components;
  std::array<std::optional<ComponentRow>, COMPONENT_NAMES.size()> file_components;
  std::array<std::optional<ComponentRow>, COMPONENT_NAMES.size()> profile_components;
  std::vector<StateRow> states;   // at most MAX_STATES
  std::vector<Profile> profiles;  // at most MAX_PROFILES, names unique without case
};

/// The layers of a resolved row, in the order they are tried: an aircraft
/// profile's row, the file's top-level row, the built-in row; NO_LAYER while
/// none of them resolves.
inline constexpr int PROFILE_LAYER = 0;
inline constexpr int TOP_LEVEL_LAYER = 1;
inline constexpr int BUILTIN_LAYER = 2;
inline constexpr int NO_LAYER = 3;

/// `text` in double quotes for a log line: bytes outside printable ASCII as
/// '?', cut to 80 bytes with "..." after it.
std::string log_quoted(std::string_view text);
}  // namespace brenlow::xplane

#endif  // BRENLOW_XPLANE_CORE_MAPPING_TYPES_H_
