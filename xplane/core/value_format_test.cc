// The formats as one table: how a value becomes a value state's text, the
// rule both products show values by (protocol/value_format.h).

#include "protocol/value_format.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brenlow::protocol {
namespace {

using Texts = std::vector<std::pair<long long, std::string>>;

TEST(ValueFormat, TheFormatsAsOneTable) {
  const Texts selector = {
      {0, "OFF"}, {1, "LEFT"}, {3, "RIGHT"}, {4, "BOTH ⚡"}, {-2, "AFT"}};
  const Texts none;
  constexpr double INF = std::numeric_limits<double>::infinity();
  constexpr double NAN_VALUE = std::numeric_limits<double>::quiet_NaN();
  constexpr double BIG = std::numeric_limits<double>::max();
  struct Case {
    ValueFormat format;
    double scale;
    int decimals;
    double on_at;
    const Texts* texts;
    double raw;
    std::optional<std::string> shown;  // nothing: cannot be shown
  };
  const std::vector<Case> cases = {
      // number: fixed decimals, rounded, scaled first, never "-0".
      {ValueFormat::kNumber, 1, 0, 0.5, nullptr, 2450.4, "2450"},
      {ValueFormat::kNumber, 1, 0, 0.5, nullptr, 2450.5,
       "2450"},  // to even: 2450.5 is exact
      {ValueFormat::kNumber, 1, 2, 0.5, nullptr, 0.125, "0.12"},
      {ValueFormat::kNumber, 1, 6, 0.5, nullptr, 1.0 / 3, "0.333333"},
      {ValueFormat::kNumber, 0.001, 1, 0.5, nullptr, 2450.2, "2.5"},
      {ValueFormat::kNumber, -1, 0, 0.5, nullptr, 7, "-7"},
      {ValueFormat::kNumber, 1, 0, 0.5, nullptr, -0.0, "0"},
      {ValueFormat::kNumber, 1, 0, 0.5, nullptr, -0.4, "0"},
      {ValueFormat::kNumber, 1, 2, 0.5, nullptr, -0.004, "0.00"},
      {ValueFormat::kNumber, -1, 1, 0.5, nullptr, 0.01, "0.0"},
      {ValueFormat::kNumber, 1, 1, 0.5, nullptr, -0.06, "-0.1"},
      {ValueFormat::kNumber, 0, 0, 0.5, nullptr, -5, "0"},
      // ON/OFF: the scaled value against on_at, on_at itself included.
      {ValueFormat::kOnOff, 1, 0, 0.5, nullptr, 0.5, "ON"},
      {ValueFormat::kOnOff, 1, 0, 0.5, nullptr, 0.49, "OFF"},
      {ValueFormat::kOnOff, 0.5, 0, 1, nullptr, 1.5, "OFF"},
      {ValueFormat::kOnOff, 100, 0, 50, nullptr, 0.5, "ON"},
      {ValueFormat::kOnOff, -1, 0, 0, nullptr, -1, "ON"},
      // texts: round(value x scale) looked up, UNKNOWN when absent.
      {ValueFormat::kTexts, 1, 0, 0.5, &selector, 3, "RIGHT"},
      {ValueFormat::kTexts, 1, 0, 0.5, &selector, 3.4, "RIGHT"},
      {ValueFormat::kTexts, 1, 0, 0.5, &selector, 0.5, "LEFT"},  // halves away from zero
      {ValueFormat::kTexts, 1, 0, 0.5, &selector, -1.5, "AFT"},
      {ValueFormat::kTexts, 1, 0, 0.5, &selector, -0.4, "OFF"},
      {ValueFormat::kTexts, 0.01, 0, 0.5, &selector, 400, "BOTH ⚡"},
      {ValueFormat::kTexts, 1, 0, 0.5, &selector, 2, "UNKNOWN"},
      {ValueFormat::kTexts, 1, 0, 0.5, &none, 0, "UNKNOWN"},
      {ValueFormat::kTexts, 1, 0, 0.5, nullptr, 0, "UNKNOWN"},
      {ValueFormat::kTexts, 1, 0, 0.5, &selector, 1e300, "UNKNOWN"},
      // Not finite, before or after the scale: nothing to show.
      {ValueFormat::kNumber, 1, 0, 0.5, nullptr, NAN_VALUE, std::nullopt},
      {ValueFormat::kOnOff, 1, 0, 0.5, nullptr, INF, std::nullopt},
      {ValueFormat::kTexts, 1, 0, 0.5, &selector, -INF, std::nullopt},
      {ValueFormat::kNumber, 10, 0, 0.5, nullptr, BIG, std::nullopt},
      {ValueFormat::kOnOff, 0, 0, 0.5, nullptr, INF, std::nullopt},
      // A number longer than a state's text.
      {ValueFormat::kNumber, 1, 0, 0.5, nullptr, 2e128, std::nullopt},  // 129 digits
      {ValueFormat::kNumber, 1, 6, 0.5, nullptr, 2e121, std::nullopt},  // 122 + 7
      {ValueFormat::kNumber, 1, 0, 0.5, nullptr, 0x1p100,
       "1267650600228229401496703205376"},
  };
  for (const Case& c : cases) {
    const ValueRule<Texts> rule{c.format, c.scale, c.decimals, c.on_at, c.texts};
    char out[MAX_STATE_TEXT_BYTES];
    const auto n = format_value(rule, c.raw, out);
    const std::optional<std::string> shown =
        n ? std::optional<std::string>(std::string(out, *n)) : std::nullopt;
    EXPECT_EQ(shown, c.shown) << static_cast<int>(c.format) << " scale " << c.scale
                              << " decimals " << c.decimals << " of " << c.raw;
  }
}

}  // namespace
}  // namespace brenlow::protocol
