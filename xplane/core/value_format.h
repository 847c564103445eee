// The per-tick conversions: a raw dataref value into what brenlow shows, a
// component's number or a state's text. Called on every read of every
// component and state, so they allocate nothing and keep no state; pure,
// any thread.

#ifndef BRENLOW_XPLANE_CORE_VALUE_FORMAT_H_
#define BRENLOW_XPLANE_CORE_VALUE_FORMAT_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "protocol/value_format.h"
#include "xplane/core/mapping_types.h"

namespace brenlow::xplane {

/// The reported value of `raw` under `row`; `holding_start` makes magnetos 4.
/// Nothing when the value cannot be reported (not finite).
std::optional<double> convert(const ComponentRow& row, double raw, bool holding_start);

/// The text of `raw` under `row`, written into `out` (room for
/// MAX_STATE_TEXT bytes); its length, or nothing when it cannot be reported
/// (not finite, or a number too long to show). Allocates nothing.
std::optional<std::size_t> format_state(const StateRow& row, double raw, char* out);

/// Whether `a` and `b` are the same double to the bit: the reporters' test
/// for a changed read (the same raw value gives the same value and text; 0 and
/// -0 need not).
inline bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

}  // namespace brenlow::xplane

#endif  // BRENLOW_XPLANE_CORE_VALUE_FORMAT_H_
