// What brenlow and brenlow.xpl agree on: where they meet, the members of
// their datagrams, the bounds each side keeps, the names of the commands and
// components, and the rule for X-Plane names and state names.
//
// Both products include this header and nothing else of each other's. It is
// header-only and uses the standard library only; everything here is
// constexpr, allocates nothing and is safe from any thread. The encoders and
// parsers stay with each product: brenlow.xpl writes without allocating on
// X-Plane's main thread, brenlow reads with its own scanner.

#ifndef BRENLOW_PROTOCOL_PROTOCOL_H_
#define BRENLOW_PROTOCOL_PROTOCOL_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace brenlow::protocol {

// ---- Where they meet ---------------------------------------------------------

/// Both ends are on this machine's loop-back address.
inline constexpr std::string_view LOOPBACK_HOST = "127.0.0.1";
/// brenlow → brenlow.xpl: commands, the any-aircraft datagrams and brenlow's
/// status.
inline constexpr std::uint16_t PEER_PORT = 5050;
/// brenlow.xpl → brenlow: state updates and the any-aircraft reports.
inline constexpr std::uint16_t STATE_PORT = 5051;

// ---- Datagram members ----------------------------------------------------------

// brenlow → brenlow.xpl.
inline constexpr std::string_view COMMAND = "command";  // {"command": "<name>"}
inline constexpr std::string_view RUNNING_STATUS = "running_status";  // "running"
inline constexpr std::string_view VERSION_STATUS = "version_status";  // "0.0.1"
inline constexpr std::string_view XP_COMMAND = "xp_command";          // + optional HOLD
inline constexpr std::string_view HOLD = "hold";                      // true | false
inline constexpr std::string_view XP_DATAREF = "xp_dataref";  // + SET, TOGGLE or STEP
inline constexpr std::string_view SET = "set";                // a number
inline constexpr std::string_view TOGGLE = "toggle";          // true
// {"xp_dataref": ..., "step": <number>, "min": <number>, "max": <number>,
//  "wrap": true | false}: the value plus the step, wrapped into [min, max)
// or stopped at min and max.
inline constexpr std::string_view STEP = "step";
inline constexpr std::string_view STEP_MIN = "min";
inline constexpr std::string_view STEP_MAX = "max";
inline constexpr std::string_view WRAP = "wrap";
// {"xp_watch": [names]}: a whole list in one datagram; in parts:
// {"xp_watch": [names], "list": L, "part": k, "parts": n}, L counted from 1 by
// brenlow, 1 <= k <= n. brenlow.xpl takes a list once it holds every part of
// one newer than the list in force and answers XP_WATCHING.
inline constexpr std::string_view XP_WATCH = "xp_watch";
inline constexpr std::string_view LIST = "list";
// {"xp_find": "commands" | "datarefs"}: the list of groups of that kind;
// {"xp_find": ..., "group": "<group>"}: the names of one group.
inline constexpr std::string_view XP_FIND = "xp_find";
inline constexpr std::string_view GROUP = "group";
inline constexpr std::string_view KIND_COMMANDS = "commands";
inline constexpr std::string_view KIND_DATAREFS = "datarefs";
// {"xp_learn": true | false}: learning on or off.
inline constexpr std::string_view XP_LEARN = "xp_learn";

// brenlow.xpl → brenlow: {"type": <one of the types>, ...}.
inline constexpr std::string_view TYPE = "type";
inline constexpr std::string_view STATE_UPDATE = "state_update";  // + COMPONENT, STATE
inline constexpr std::string_view COMPONENT = "component";
inline constexpr std::string_view STATE = "state";
inline constexpr std::string_view XP_HELLO = "xp_hello";  // + VERSION
inline constexpr std::string_view VERSION = "version";
inline constexpr std::string_view XP_VALUE = "xp_value";  // + NAME, VALUE (a text)
// XP_DATAREF as a type: + NAME, VALUE (a number).
// X-Plane's side at a glance: + AIRCRAFT, ICAO, PROFILE (texts), PROBLEMS (a
// whole number).
inline constexpr std::string_view XP_STATUS = "xp_status";
inline constexpr std::string_view AIRCRAFT = "aircraft";
inline constexpr std::string_view ICAO = "icao";
inline constexpr std::string_view PROFILE = "profile";
inline constexpr std::string_view PROBLEMS = "problems";
inline constexpr std::string_view NAME = "name";
inline constexpr std::string_view VALUE = "value";
// Names on request, in parts: {"type": "xp_found", "kind": <KIND_...>,
// "groups": [...], "part": p, "parts": n} for the list of groups;
// {"type": "xp_found", "kind": ..., "group": "<group>", "names": [...],
// "part": p, "parts": n} for one group's names (an unknown group: one part,
// no names). 1 <= p <= n <= MAX_FOUND_PARTS.
// A group's names carry "words": [...] beside "names", one text per name
// ("" where there is none).
inline constexpr std::string_view XP_FOUND = "xp_found";
inline constexpr std::string_view KIND = "kind";
inline constexpr std::string_view GROUPS = "groups";
inline constexpr std::string_view NAMES = "names";
inline constexpr std::string_view PART = "part";
inline constexpr std::string_view PARTS = "parts";
inline constexpr std::string_view WORDS = "words";
// {"type": "xp_catalogue", "generation": <n>}: the catalogue changed; brenlow
// empties its cache and asks for the group lists again.
inline constexpr std::string_view XP_CATALOGUE = "xp_catalogue";
inline constexpr std::string_view GENERATION = "generation";
// {"type": "xp_watching", "list": L, "names": <count>}: list L is in force,
// with the names it took.
inline constexpr std::string_view XP_WATCHING = "xp_watching";
// {"type": "xp_problem", "text": "<text>"}: what brenlow.xpl could not do of
// what brenlow asked, in its Log.txt line's words.
inline constexpr std::string_view XP_PROBLEM = "xp_problem";
inline constexpr std::string_view TEXT = "text";
// Learning: {"type": "xp_learning", "on": true | false, "ready": true | false}
// whenever it changes (ready: a flip would be learned now; absent counts as
// ready); {"type": "xp_learned", "kind": "command", "name": "<name>"} and
// {"type": "xp_learned", "kind": "dataref", "name": "<name>", "value": <number>},
// each with "words": "<text>" when brenlow.xpl has some. xp_status carries
// "learning": true | false as well.
inline constexpr std::string_view XP_LEARNING = "xp_learning";
inline constexpr std::string_view ON = "on";
inline constexpr std::string_view READY = "ready";
inline constexpr std::string_view LEARNING = "learning";
inline constexpr std::string_view XP_LEARNED = "xp_learned";
inline constexpr std::string_view KIND_COMMAND = "command";
inline constexpr std::string_view KIND_DATAREF = "dataref";

// ---- Bounds ------------------------------------------------------------------

/// X-Plane commands held at once by name ({"xp_command": ..., "hold": true}).
inline constexpr std::size_t MAX_HELD_COMMANDS = 8;
/// The largest datagram either side sends the other. Encoders keep to it (a
/// datagram that would not fit is not sent, and logged); receivers read into
/// a larger buffer so that one over it is seen and logged, never cut unseen.
inline constexpr std::size_t MAX_DATAGRAM_BYTES = 1024;
/// Names watched at once, an xp_watch list with all its parts together.
inline constexpr std::size_t MAX_WATCHED = 256;
/// brenlow.xpl reports at most this many watched values a frame (a burst of
/// MAX_WATCHED takes eight frames).
inline constexpr std::size_t WATCH_REPORTS_PER_FRAME = 32;
/// brenlow sends a list again when no xp_watching for it came within this
/// long, at most WATCH_RETRIES times.
inline constexpr double WATCH_RETRY_SECONDS = 1.0;
inline constexpr int WATCH_RETRIES = 2;
/// brenlow's listener asks the system for a receive buffer of at least this.
inline constexpr int MIN_RECEIVE_BUFFER_BYTES = 1 << 20;
/// An xp_problem's text: valid UTF-8, at most this many bytes (cut on a
/// character boundary by the sender), at most PROBLEMS_PER_SECOND a second.
inline constexpr std::size_t MAX_PROBLEM_TEXT_BYTES = 200;
inline constexpr int PROBLEMS_PER_SECOND = 10;
/// A command or dataref path: 1 to this many bytes.
inline constexpr std::size_t MAX_XP_PATH_BYTES = 200;
/// A dataref's element index is below this.
inline constexpr unsigned XP_INDEX_LIMIT = 4096;
/// An xp_value's state name: 1 to this many bytes of a-z 0-9 _.
inline constexpr std::size_t MAX_STATE_NAME_BYTES = 40;
/// An xp_value's text: valid UTF-8, at most this many bytes.
inline constexpr std::size_t MAX_STATE_TEXT_BYTES = 128;
/// Each text of an xp_status: valid UTF-8, at most this many bytes (a longer
/// one is cut on a character boundary by the sender).
inline constexpr std::size_t MAX_STATUS_TEXT_BYTES = 64;
/// brenlow.xpl sends xp_status at least this often, so that brenlow can tell
/// a peer that is there from one that is gone.
inline constexpr double STATUS_PERIOD_SECONDS = 2.0;

// Names on request and learning.
/// An xp_found datagram is at most this many bytes (brenlow's listener
/// buffer): as many whole names as fit go in each part.
inline constexpr std::size_t MAX_FOUND_BYTES = MAX_DATAGRAM_BYTES;
/// `parts` of an xp_found is at most this.
inline constexpr int MAX_FOUND_PARTS = 1000;
/// brenlow.xpl sends at most this many xp_found parts per frame.
inline constexpr int FOUND_PARTS_PER_FRAME = 8;
/// A group holds at most this many names: brenlow.xpl splits a larger one by
/// one more path segment, again and again, and cuts one that cannot split
/// into runs "group (1)", "group (2)", ... of this many in byte order. Every
/// name of a group begins with the group's path (its name up to a " (n)"
/// suffix) and '/'; those of TOP_LEVEL_GROUP and its runs have no '/'.
inline constexpr std::size_t MAX_GROUP_NAMES = 150;
/// At most this many groups of one kind are sent.
inline constexpr std::size_t MAX_GROUPS = 2000;
/// brenlow asks again for what has not arrived complete within this long,
/// at most FIND_RETRIES times; then it gives up.
inline constexpr double FIND_RETRY_SECONDS = 1.0;
inline constexpr int FIND_RETRIES = 2;
/// The group of names without a '/'.
inline constexpr std::string_view TOP_LEVEL_GROUP = "(top level)";
/// The group list's first entry on brenlow's side: its own learned names.
inline constexpr std::string_view LEARNED_GROUP = "(learned)";
/// The names the loaded aircraft's cockpit objects name, right after
/// LEARNED_GROUP; its runs are "(this cockpit) (1)", ...
inline constexpr std::string_view COCKPIT_GROUP = "(this cockpit)";
/// Between a name and its words in a list entry: a space, an em dash, a
/// space. Words never hold it (brenlow.xpl writes " - " instead).
inline constexpr std::string_view WORDS_SEPARATOR = " \xE2\x80\x94 ";
/// A name's words (a description, a unit, a tooltip): at most this many
/// bytes, cut on a character boundary.
inline constexpr std::size_t MAX_WORDS_BYTES = 120;
/// A name list's single entry when the peer did not answer.
inline constexpr std::string_view NOT_ANSWERING = "(X-Plane is not answering)";
/// The path segments a name's group takes before any split (at most; always
/// fewer than the name has): commands by two, datarefs by three.
inline constexpr std::size_t COMMAND_GROUP_DEPTH = 2;
inline constexpr std::size_t DATAREF_GROUP_DEPTH = 3;
/// brenlow keeps this many learned names of each kind.
inline constexpr std::size_t MAX_LEARNED = 20;
/// Value states defined from Touch Portal, kept in values.json.
inline constexpr std::size_t MAX_VALUES = 128;

/// The group of `name` (a command path or a dataref name, index included):
/// its first min(depth, n - 1) '/'-separated segments, n being how many it
/// has; TOP_LEVEL_GROUP for a name without '/'. A view into `name`, or the
/// constant.
constexpr std::string_view group_of(std::string_view name, std::size_t depth) {
  std::size_t end = std::string_view::npos;
  std::size_t at = 0;
  for (std::size_t taken = 0; taken < depth; ++taken) {
    const std::size_t slash = name.find('/', at);
    if (slash == std::string_view::npos) break;
    end = slash;
    at = slash + 1;
  }
  if (end == std::string_view::npos) return TOP_LEVEL_GROUP;
  return name.substr(0, end);
}

// ---- Names ---------------------------------------------------------------------

/// brenlow's 56 command names, in the order of its action map.
inline constexpr std::array<std::string_view, 56> COMMAND_NAMES = {
    "beacon_lights_on",
    "beacon_lights_off",
    "beacon_lights_toggle",
    "landing_lights_on",
    "landing_lights_off",
    "landing_lights_toggle",
    "taxi_lights_on",
    "taxi_lights_off",
    "taxi_lights_toggle",
    "nav_lights_on",
    "nav_lights_off",
    "nav_lights_toggle",
    "strobe_lights_on",
    "strobe_lights_off",
    "strobe_lights_toggle",
    "pitot_heat_on",
    "pitot_heat_off",
    "pitot_heat_toggle",
    "fuel_pump_on",
    "fuel_pump_off",
    "fuel_pump_toggle",
    "battery_master_on",
    "battery_master_off",
    "battery_master_standby_on",
    "battery_master_standby_off",
    "alternator_on",
    "alternator_off",
    "avionics_on",
    "avionics_off",
    "magnetos_off",
    "magnetos_left",
    "magnetos_right",
    "magnetos_both",
    "magnetos_start",
    "mixture_rich",
    "propeller_high_rpm",
    "parking_brake_on",
    "parking_brake_off",
    "landing_gear_on",
    "landing_gear_off",
    "flap__0_00",
    "flap__0_33",
    "flap__0_66",
    "flap__1_00",
    "cmd_sim_pause_on",
    "cmd_sim_pause_off",
    "cmd_sim_views_on",
    "cmd_sim_views_off",
    "cmd_sim_map_on",
    "cmd_sim_map_off",
    "cmd_sim_atc_on",
    "cmd_sim_atc_off",
    "cmd_sim_autostart_on",
    "cmd_sim_autostart_off",
    "cmd_sim_autostop_on",
    "cmd_sim_autostop_off",
};

/// brenlow's 22 components, in the order brenlow.xpl reports them.
inline constexpr std::array<std::string_view, 22> COMPONENT_NAMES = {
    "beacon_lights",
    "landing_lights",
    "taxi_lights",
    "nav_lights",
    "strobe_lights",
    "fuel_pump",
    "pitot_heat",
    "magnetos",
    "battery_master",
    "battery_master_standby",
    "alternator",
    "avionics",
    "parking_brake",
    "landing_gear",
    "flap",
    "sim_pause",
    "sim_views",
    "sim_map_visible",
    "sim_atc_visible",
    "sim_autostart_visible",
    "sim_autostop_visible",
    "engine_running",
};

/// The index of `name` in `names`, or nothing.
template <std::size_t N>
constexpr std::optional<std::size_t> index_of(
    const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) return i;
  }
  return std::nullopt;
}

// ---- The name rules ------------------------------------------------------------

/// A byte of an X-Plane path: A-Z a-z 0-9 _ / . - +.
constexpr bool is_xp_path_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '_' || c == '/' || c == '.' || c == '-' || c == '+';
}

/// A command path: 1 to MAX_XP_PATH_BYTES path bytes.
constexpr bool valid_xp_path(std::string_view path) {
  if (path.empty() || path.size() > MAX_XP_PATH_BYTES) return false;
  for (char c : path) {
    if (!is_xp_path_byte(c)) return false;
  }
  return true;
}

/// The element index of "[n]" (the whole of `text`, brackets included): n in
/// plain decimal digits without leading zeros ("[0]", "[7]", not "[07]"),
/// below XP_INDEX_LIMIT; nothing otherwise. One spelling per index, so both
/// sides agree on every name and an index is never mistaken for another.
constexpr std::optional<unsigned> parse_xp_index(std::string_view text) {
  if (text.size() < 3 || text.front() != '[' || text.back() != ']') return std::nullopt;
  const std::string_view digits = text.substr(1, text.size() - 2);
  if (digits.size() > 1 && digits.front() == '0') return std::nullopt;
  unsigned n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
    if (n >= XP_INDEX_LIMIT) return std::nullopt;
  }
  return n;
}

/// A dataref name: a path, optionally followed by an element index
/// ("sim/cockpit2/engine/actuators/fuel_pump_on[1]").
constexpr bool valid_xp_dataref_name(std::string_view name) {
  const std::size_t open = name.find('[');
  if (open == std::string_view::npos) return valid_xp_path(name);
  return valid_xp_path(name.substr(0, open)) &&
         parse_xp_index(name.substr(open)).has_value();
}

/// An xp_value's state name: 1 to MAX_STATE_NAME_BYTES bytes of a-z 0-9 _.
constexpr bool valid_state_name(std::string_view name) {
  if (name.empty() || name.size() > MAX_STATE_NAME_BYTES) return false;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

static_assert(valid_xp_dataref_name("sim/cockpit2/engine/actuators/fuel_pump_on[1]"));
static_assert(valid_xp_dataref_name("x[4095]") && !valid_xp_dataref_name("x[4096]"));
static_assert(!valid_xp_dataref_name("x[]") && !valid_xp_dataref_name("x[1]y"));
static_assert(valid_xp_dataref_name("x[0]") && valid_xp_dataref_name("x[10]"));
static_assert(!valid_xp_dataref_name("x[00]") && !valid_xp_dataref_name("x[007]"));
static_assert(index_of(COMPONENT_NAMES, "engine_running") == 21);
static_assert(group_of("sim/lights/beacon_lights_toggle", COMMAND_GROUP_DEPTH) ==
              "sim/lights");
static_assert(group_of("sim/cockpit2/electrical/battery_on[0]", DATAREF_GROUP_DEPTH) ==
              "sim/cockpit2/electrical");
static_assert(group_of("sim/time/zulu_time_sec", DATAREF_GROUP_DEPTH) == "sim/time");
static_assert(group_of("laminar/B738/button/fmc1_exec", COMMAND_GROUP_DEPTH) ==
              "laminar/B738");
static_assert(group_of("nameless", COMMAND_GROUP_DEPTH) == TOP_LEVEL_GROUP);

}  // namespace brenlow::protocol

#endif  // BRENLOW_PROTOCOL_PROTOCOL_H_
