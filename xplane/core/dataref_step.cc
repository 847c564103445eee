// A knob's step: wrap or stop, then the written type's own number.

#include "xplane/core/dataref_step.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "xplane/core/lookup.h"
#include "xplane/core/sim.h"

namespace brenlow::xplane::detail {
namespace {

constexpr double FLOAT_MAX = std::numeric_limits<float>::max();

float as_float(double v) {
  return static_cast<float>(std::clamp(v, -FLOAT_MAX, FLOAT_MAX));
}

/// The number of `kind` nearest `v`.
double in_kind(double v, NumberKind kind) {
  switch (kind) {
    case NumberKind::kInt: return std::round(v);
    case NumberKind::kFloat: return as_float(v);
    case NumberKind::kDouble: return v;
  }
  return v;
}

/// The least number of `kind` at or above `v` (`up`), or the greatest at or
/// below it.
double bound_in_kind(double v, NumberKind kind, bool up) {
  switch (kind) {
    case NumberKind::kInt: return up ? std::ceil(v) : std::floor(v);
    case NumberKind::kFloat: {
      float f = as_float(v);
      if (up && f < v) f = std::nextafter(f, std::numeric_limits<float>::infinity());
      if (!up && f > v) f = std::nextafter(f, -std::numeric_limits<float>::infinity());
      return f;
    }
    case NumberKind::kDouble: return v;
  }
  return v;
}

}  // namespace

NumberKind written_kind(int types, int index) {
  switch (written_as(types, index)) {
    case WriteType::kDouble: return NumberKind::kDouble;
    case WriteType::kFloat:
    case WriteType::kFloatArray: return NumberKind::kFloat;
    default: return NumberKind::kInt;
  }
}

double stepped(double value, const StepRequest& r, NumberKind kind) {
  double v = value + r.step;
  if (!std::isfinite(v)) v = r.step > 0 ? r.max : r.min;  // past a double's range
  if (r.wrap) {
    const double span = r.max - r.min;
    v = r.min + std::fmod(v - r.min, span);
    if (v < r.min) v += span;
    // A remainder that rounded up to the span, or a range too wide for one.
    if (v >= r.max || !std::isfinite(v)) v = r.min;
  } else {
    v = std::clamp(v, r.min, r.max);
  }
  // Rounding into the type may leave the range: then the type's number at
  // the end it crossed (max's twin, min, when wrapping).
  double q = in_kind(v, kind);
  if (r.wrap ? q >= r.max : q > r.max)
    q = r.wrap ? bound_in_kind(r.min, kind, true) : bound_in_kind(r.max, kind, false);
  if (q < r.min) q = bound_in_kind(r.min, kind, true);
  const bool inside = q >= r.min && (r.wrap ? q < r.max : q <= r.max);
  return inside ? q : in_kind(v, kind);  // no number of the type inside: the nearest
}

}  // namespace brenlow::xplane::detail
