// A knob's step on a dataref: the value read, plus the step, brought back
// into [min, max] as the knob's ends say, in the number type the dataref is
// written in, so that what is written is what the rule promises (a float
// heading of 359.99 plus 0.01 is 0, never a 360 that rounding made).
//
// Pure: any thread, allocates nothing, throws nothing.

#ifndef BRENLOW_XPLANE_CORE_DATAREF_STEP_H_
#define BRENLOW_XPLANE_CORE_DATAREF_STEP_H_

namespace brenlow::xplane::detail {

/// {"xp_dataref": ..., "step": step, "min": min, "max": max, "wrap": wrap}.
/// Every number finite and min < max (the parser checks).
struct StepRequest {
  double step = 1;
  double min = 0;
  double max = 360;
  /// true: a result outside [min, max) comes back in from the other end (max
  /// is the same point as min, as a heading's 360 is 0); false: it stops at
  /// min and max.
  bool wrap = true;
};

/// The number type a write of a dataref of type bits `types` at `index`
/// (-1: scalar) lands in, as written_as (lookup.h) chooses it.
enum class NumberKind { kInt, kFloat, kDouble };
NumberKind written_kind(int types, int index);

/// `value` stepped by `r`, representable in `kind` and within the range the
/// rule gives: [min, max) with wrap, [min, max] without (for kInt: the whole
/// numbers in it; when there is none, the nearest to it). REQUIRES: `value`
/// finite.
double stepped(double value, const StepRequest& r, NumberKind kind);

}  // namespace brenlow::xplane::detail

#endif  // BRENLOW_XPLANE_CORE_DATAREF_STEP_H_
