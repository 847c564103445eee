// The mapping of brenlow's command names and components onto X-Plane: the
// built-in table for stock X-Plane 11 and 12, and the mapping file that
// overrides its rows for aircraft with commands and datarefs of their own.
// The mapping file's format (its sections, rows, options, state formats,
// aircraft profiles and limits) is described in docs/mapping-file.md.
//
// Each command name has a list of alternatives; resolving picks the first
// whose commands and datarefs all exist in the running X-Plane, so one table
// serves both versions. Each component has a list of datarefs read the same
// way and a conversion into the terms brenlow shows.
//
// A dataref is named `name` (a scalar) or `name[i]` (element i of an array),
// e.g. "sim/cockpit2/engine/actuators/fuel_pump_on[0]".
//
// The file's rows lie over the built-in table and a profile's rows over the
// file's top level (with_profile): a profile's command row replaces the
// top-level one, its component options apply over the row beneath, its states
// replace the top-level ones entry by entry.
//
// Errors: a file that is not valid JSON, a name that is neither a command
// name nor a component, a row of the wrong shape: one log line each, and the
// built-in row stays in force (in a profile: the row beneath it). A profile
// with errors keeps its valid rows. Nothing here throws.

#ifndef BRENLOW_XPLANE_CORE_MAPPING_H_
#define BRENLOW_XPLANE_CORE_MAPPING_H_

#include <array>
#include <cstddef>
#include <functional>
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
};

/// Splits "name[i]"; nothing when the text is not of that form (empty name,
/// a bracket without a closing one, an index that is not 0..9999).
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
  std::vector<std::pair<long long, std::string>> texts;  // kText
};

inline constexpr std::size_t MAX_STATES = 64;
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

/// The whole table. A row from the mapping file is kept beside the built-in
/// one: resolving falls back to the built-in row when none of the file's
/// alternatives exists.
struct Mapping {
  std::array<std::vector<Action>, COMMAND_NAMES.size()> commands;
  std::array<std::vector<Action>, COMMAND_NAMES.size()> file_commands;
  std::array<ComponentRow, COMPONENT_NAMES.size()> components;
  std::array<std::optional<ComponentRow>, COMPONENT_NAMES.size()> file_components;
  std::vector<StateRow> states;   // at most MAX_STATES
  std::vector<Profile> profiles;  // at most MAX_PROFILES, names unique without case
};

/// The built-in table (file rows empty).
Mapping builtin_mapping();

/// Applies a mapping file's text over `mapping`'s file rows, calling `log`
/// once for each problem (without prefix); a row with a problem is left out
/// whole. False, and `mapping` untouched, when the text is not one JSON
/// object; `otherwise` says in that line what is used instead. Never throws.
bool apply_mapping_file(Mapping& mapping, std::string_view json_text,
                        const std::function<void(std::string_view)>& log,
                        std::string_view otherwise = "the built-in table is used");

/// The profile for the user's aircraft: the one named after its .acf file
/// name, else "icao:" + its ICAO code, names compared without regard to ASCII
/// case; nothing when neither names one (or both are empty). `passed_over`
/// gets the ICAO profile when the file name's won over it.
std::optional<std::size_t> choose_profile(
    const std::vector<Profile>& profiles, std::string_view acf_file,
    std::string_view icao, std::optional<std::size_t>* passed_over = nullptr);

/// `mapping`'s file rows with `profile` laid over them (no profiles kept).
Mapping with_profile(const Mapping& mapping, const Profile* profile);

/// `text` in double quotes for a log line: bytes outside printable ASCII as
/// '?', cut to 80 bytes with "..." after it.
std::string log_quoted(std::string_view text);

/// The reported value of `raw` under `row`; `holding_start` makes magnetos 4.
/// Nothing when the value cannot be reported (not finite).
std::optional<double> convert(const ComponentRow& row, double raw, bool holding_start);

/// The text of `raw` under `row`, written into `out` (room for
/// MAX_STATE_TEXT bytes); its length, or nothing when it cannot be reported
/// (not finite, or a number too long to show). Allocates nothing.
std::optional<std::size_t> format_state(const StateRow& row, double raw, char* out);

}  // namespace brenlow::xplane

#endif  // BRENLOW_XPLANE_CORE_MAPPING_H_
