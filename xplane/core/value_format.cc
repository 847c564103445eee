// Component conversions and state texts, written without allocating.

#include "xplane/core/value_format.h"

#include <algorithm>
#include <cmath>

namespace brenlow::xplane {

// Turns raw dataref values into what is reported, a state's text or a component's number.
// format_state only translates the row into a protocol rule, which borrows the row's texts for the
// call, and leaves the formatting to protocol::format_value. convert does its own arithmetic,
// chosen by the row's conversion.
std::optional<std::size_t> format_state(const StateRow& row, double raw, char* out) {
  using protocol::ValueFormat;
  const ValueFormat format = row.format == StateFormat::kDecimals ? ValueFormat::kNumber
                             : row.format == StateFormat::kOnAt   ? ValueFormat::kOnOff
                                                                  : ValueFormat::kTexts;
  const protocol::ValueRule<decltype(row.texts)> rule{format, row.scale, row.decimals,
                                                      row.on_at, &row.texts};
  return protocol::format_value(rule, raw, out);
}

std::optional<double> convert(const ComponentRow& row, double raw, bool holding_start) {
  // Tested before the switch because a NaN compares false with on_at and would be reported as 0.
  if (!std::isfinite(raw)) return std::nullopt;
  switch (row.conversion) {
    case Conversion::kSwitch:
    case Conversion::kRecord: return raw >= row.on_at ? 1.0 : 0.0;
    case Conversion::kMagnetos:
      // The held start wins over the swap below, whatever raw is.
      if (holding_start) return 4.0;
      if (row.swap_left_right && raw == 1) return 2.0;
      if (row.swap_left_right && raw == 2) return 1.0;
      return raw;
    case Conversion::kFlap:
      // + 0.0 turns a -0 into 0.
      return std::round(raw * 100) / 100 + 0.0;
    case Conversion::kView: {
      // Without listed values anything from 1 up is external; with them, raw must equal one
      // exactly.
      const bool external =
          row.external_values.empty()
              ? raw >= 1
              : std::find(row.external_values.begin(), row.external_values.end(), raw) !=
                    row.external_values.end();
      return external ? row.external : row.internal;
    }
  }
  return std::nullopt;
}

}  // namespace brenlow::xplane
