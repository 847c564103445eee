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

#include "xplane/core/builtin_table.h"
#include "xplane/core/mapping_file.h"
#include "xplane/core/mapping_types.h"
#include "xplane/core/profiles.h"
#include "xplane/core/value_format.h"

#endif  // BRENLOW_XPLANE_CORE_MAPPING_H_
