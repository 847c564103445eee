// Component conversions and state texts, written without allocating.

#include "xplane/core/value_format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace brenlow::xplane {

// Holds two independent functions that turn a raw value into a state's text or a component's
// number. Both turn away values that are not finite before anything else, then choose the rule by
// the row's kind; an empty result means there is nothing to report. The text has no NUL, so the
// returned size alone tells where it ends.
std::optional<std::size_t> format_state(const StateRow& row, double raw, char* out) {
  if (!std::isfinite(raw)) return std::nullopt;
  // Copies without a bounds check: a row's own texts must already fit in MAX_STATE_TEXT bytes.
  auto put = [out](std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return text.size();
  };
  switch (row.format) {
    case StateFormat::kDecimals: {
      // The largest double has 309 digits before the point.
      std::array<char, 330> text{};
      auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), raw,
                                     std::chars_format::fixed, row.decimals);
      // Too many decimals for the buffer end here as an error, not as cut digits.
      if (ec != std::errc()) return std::nullopt;
      std::string_view shown(text.data(), static_cast<std::size_t>(end - text.data()));
      // A value that rounds to zero shows no sign.
      if (shown.starts_with('-') &&
          shown.find_first_not_of("-0.") == std::string_view::npos)
        shown.remove_prefix(1);
      if (shown.size() > MAX_STATE_TEXT) return std::nullopt;
      return put(shown);
    }
    case StateFormat::kOnAt: return put(raw >= row.on_at ? "ON" : "OFF");
    case StateFormat::kText: {
      const double whole = std::round(raw);
      // Beyond long long's range no key can match.
      if (std::fabs(whole) < 9e18) {
        // Cast only after the range test, since casting a double that long long cannot hold is
        // undefined. Rounding comes first, so 2.6 looks up key 3.
        const auto key = static_cast<long long>(whole);
        for (const auto& [number, text] : row.texts) {
          if (number == key) return put(text);
        }
      }
      return put("UNKNOWN");
    }
  }
  return std::nullopt;
}

std::optional<double> convert(const ComponentRow& row, double raw, bool holding_start) {
  if (!std::isfinite(raw)) return std::nullopt;
  switch (row.conversion) {
    case Conversion::kSwitch:
    case Conversion::kRecord: return raw >= row.on_at ? 1.0 : 0.0;
    case Conversion::kMagnetos:
      // Comes before the swap: a held START gives 4 whatever the dataref reads.
      if (holding_start) return 4.0;
      if (row.swap_left_right && raw == 1) return 2.0;
      if (row.swap_left_right && raw == 2) return 1.0;
      return raw;
    // Rounds to hundredths: 0.667 becomes 66.7, then 67, then 0.67.
    case Conversion::kFlap:
      // + 0.0 turns a -0 into 0.
      return std::round(raw * 100) / 100 + 0.0;
    case Conversion::kView: {
      // A list of external values is matched exactly; without one, 1 and above count as external.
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
