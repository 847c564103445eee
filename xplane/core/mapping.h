// The mapping of brenlow's command names and components onto X-Plane: the
// built-in table for stock X-Plane 11 and 12, and the mapping file that
// overrides its rows for aircraft with commands and datarefs of their own.
//
// Each command name has a list of alternatives; resolving picks the first
// whose commands and datarefs all exist in the running X-Plane, so one table
// serves both versions. Each component has a list of datarefs read the same
// way and a conversion into the terms brenlow shows.
//
// A dataref is named `name` (a scalar) or `name[i]` (element i of an array),
// e.g. "sim/cockpit2/engine/actuators/fuel_pump_on[0]".
//
// The mapping file (mapping.json in the plugin's folder) is one JSON object:
//
//   {
//     "commands": {
//       "<command name>": [ <alternative>, ... ],     (or one alternative)
//       ...
//     },
//     "components": {
//       "<component>": { "read": [ "<dataref>", ... ], <options> },
//       ...
//     },
//     "states": {
//       "<state name>": { "read": "<dataref>" | [ "<dataref>", ... ], <format> },
//       ...
//     },
//     "aircraft": {
//       "<aircraft>.acf": { "commands": {...}, "components": {...}, "states": {...} },
//       "icao:<code>":    { ... },
//       ...
//     }
//   }
//
// An alternative is an object with exactly one of these actions:
//   {"once": "<command>"}                       run the command once
//   {"write": "<dataref>", "value": v}          write v into the dataref
//   {"toggle": "<command>", "unless": "<dataref>", "value": v}
//                                               run the command once unless the
//                                               dataref is already on (>= 0.5)
//                                               when v is, or off when v is not
//   {"toggle": "<command>", "unless": "record", "value": v}
//                                               the same, judged by the peer's
//                                               own record of its last on/off
//                                               (cmd_sim_map/atc/autostop only)
//   {"record": true}                            no effect in X-Plane; only the
//                                               peer's record changes
//                                               (cmd_sim_map/atc/autostop only)
//   {"nothing": true}                           no effect (logged once)
//   {"hold": "<command>"}                       magnetos_start only: hold the
//                                               command while START repeats
//   {"hold_write": "<dataref>", "value": v, "release_value": w}
//                                               magnetos_start only: write v
//                                               every frame while START
//                                               repeats, then w once (w is
//                                               optional)
// The six cmd_sim_map/atc/autostop commands set the peer's record of their
// component (1 for _on, 0 for _off) whichever alternative carries them out.
//
// Component options (each optional; what is not given keeps its built-in
// value, "read" included):
//   "on_at": x                  switches: 1 when the value is >= x (default 1;
//                               parking_brake 0.5)
//   "swap_left_right": b        magnetos: X-Plane's 1 (left) / 2 (right) become
//                               brenlow's 2 (LEFT) / 1 (RIGHT) (default true)
//   "external": n, "internal": m
//                               sim_views: the numbers reported (default 1032
//                               and 1026)
//   "external_values": [ ... ]  sim_views: the values read that mean an
//                               outside view (default: any value >= 1, as
//                               view_is_external reads)
// For sim_map_visible, sim_atc_visible and sim_autostop_visible a "read" list
// reads a dataref as a switch in place of the peer's own record.
//
// A state is any dataref shown as text in Touch Portal (reported to brenlow
// as xp_value). Its name is 1 to 40 bytes of a-z 0-9 _; "read" is required
// (the first alternative that exists is read); the format is one of
//   "decimals": n               fixed-point text with n (0..6) decimals; the
//                               default, with 0
//   "on_at": x                  "ON" when the value is >= x, else "OFF"
//   "text": {"<int>": "<text>", ...}
//                               the value rounded to a whole number, looked
//                               up; "UNKNOWN" when absent (texts: valid UTF-8,
//                               at most 128 bytes)
// At most 64 states (names in sorted order: those after the 64th are left
// out). A later file's state of the same name replaces the earlier one.
//
// "aircraft" holds profiles: the rows of one aircraft, named after its .acf
// file ("Baron_58.acf") or "icao:" and its ICAO code ("icao:BE58"), names
// compared without regard to ASCII case. When the user's aircraft loads, the
// profile of its file name, else of its ICAO code, else none, is laid over the
// top-level rows, which lie over the built-in table: a profile's command row
// replaces the top-level one; its component options apply over the top-level
// row (or the built-in one); its states replace the top-level ones entry by
// entry. At most 256 profiles.
//
// Keys starting with "_" are comments and ignored everywhere.
//
// Errors: a file that is not valid JSON, a name that is neither a command
// name nor a component, a row of the wrong shape: one log line each, and the
// built-in row stays in force (in a profile: the row beneath it). A profile
// with errors keeps its valid rows. Nothing here throws.

#ifndef BRENLOW_XPLANE_CORE_MAPPING_H_
#define BRENLOW_XPLANE_CORE_MAPPING_H_

#include "xplane/core/builtin_table.h"
#include "xplane/core/mapping_file.h"
#include "xplane/core/mapping_types.h"
#include "xplane/core/profiles.h"
#include "xplane/core/value_format.h"

#endif  // BRENLOW_XPLANE_CORE_MAPPING_H_
