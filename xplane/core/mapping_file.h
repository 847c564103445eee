// The mapping file's reader: its JSON text laid over a Mapping's file rows,
// its "states" and its "aircraft" profiles (the format is described in
// docs/mapping-file.md). Owns nothing; writes only the Mapping it is given
// and calls `log` once per problem, so one Mapping must not be read into from
// two threads at once (brenlow.xpl reads on X-Plane's main thread). Allocates
// as it reads; bounds: at most MAX_STATES states per level and MAX_PROFILES
// profiles. Never throws: memory exhaustion is one log line.

#ifndef BRENLOW_XPLANE_CORE_MAPPING_FILE_H_
#define BRENLOW_XPLANE_CORE_MAPPING_FILE_H_

#include <functional>
#include <string_view>

#include "xplane/core/mapping_types.h"

namespace brenlow::xplane {

/// Applies a mapping file's text over `mapping`'s file rows, calling `log`
/// once for each problem (without prefix); a row with a problem is left out
/// whole. False, and `mapping` untouched, when the text is not one JSON
/// object; `otherwise` says in that line what is used instead. Never throws.
bool apply_mapping_file(Mapping& mapping, std::string_view json_text,
                        const std::function<void(std::string_view)>& log,
                        std::string_view otherwise = "the built-in table is used");

}  // namespace brenlow::xplane

#endif  // BRENLOW_XPLANE_CORE_MAPPING_FILE_H_
