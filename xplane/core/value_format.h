// The per-tick conversions: a raw dataref value into what brenlow shows, a
// component's number or a state's text. Called on every read of every
// component and state, so they allocate nothing and keep no state; pure,
// any thread.

#ifndef BRENLOW_XPLANE_CORE_VALUE_FORMAT_H_
#define BRENLOW_XPLANE_CORE_VALUE_FORMAT_H_

#include <cstddef>
#include <optional>

#include "xplane/core/mapping_types.h"

namespace brenlow::xplane {

/// The reported value of `raw` under `row`; `holding_start` makes magnetos 4.
/// Nothing when the value cannot be reported (not finite).
std::optional<double> convert(const ComponentRow& row, double raw, bool holding_start);

/// The text of `raw` under `row`, written into `out` (room for
/// MAX_STATE_TEXT bytes); its length, or nothing when it cannot be reported
/// (not finite, or a number too long to show). Allocates nothing.
std::optional<std::size_t> format_state(const StateRow& row, double raw, char* out);

}  // namespace brenlow::xplane

#endif  // BRENLOW_XPLANE_CORE_VALUE_FORMAT_H_
