// How a dataref's value becomes a value state's text, one rule for both
// products: brenlow.xpl formats mapping.json's states with it, brenlow the
// value states defined from Touch Portal. Header-only, standard library only;
// it allocates nothing and keeps no state (pure, any thread), since brenlow.xpl
// calls it on every read of every state.
//
//   number  value x scale with `decimals` fixed decimals; a value that rounds
//           to zero shows no sign ("0", never "-0")
//   ON/OFF  "ON" when value x scale >= on_at, else "OFF"
//   texts   round(value x scale) looked up in the texts, "UNKNOWN" when absent

#ifndef BRENLOW_PROTOCOL_VALUE_FORMAT_H_
#define BRENLOW_PROTOCOL_VALUE_FORMAT_H_

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>

#include "protocol/protocol.h"

namespace brenlow::protocol {

enum class ValueFormat { kNumber, kOnOff, kTexts };

/// `decimals` of the number format: 0 to this.
inline constexpr int MAX_VALUE_DECIMALS = 6;
/// The texts format: at most this many items, each text 1 to
/// MAX_VALUE_TEXT_BYTES bytes of valid UTF-8.
inline constexpr std::size_t MAX_VALUE_TEXTS = 32;
inline constexpr std::size_t MAX_VALUE_TEXT_BYTES = 32;

/// What a value is shown as. `texts` is any range of pairs whose `first` is a
/// whole number (long long) and whose `second` views as a std::string_view.
template <class Texts>
struct ValueRule {
  ValueFormat format = ValueFormat::kNumber;
  double scale = 1;
  int decimals = 0;
  double on_at = 0.5;
  const Texts* texts = nullptr;  // kTexts only; null as an empty list
};

/// The text of `raw` under `rule`, written into `out` (room for
/// MAX_STATE_TEXT_BYTES bytes); its length, or nothing when it cannot be
/// shown (value x scale not finite, or a number longer than
/// MAX_STATE_TEXT_BYTES).
template <class Texts>
std::optional<std::size_t> format_value(const ValueRule<Texts>& rule, double raw,
                                        char* out) {
  const double value = raw * rule.scale;
  if (!std::isfinite(value)) return std::nullopt;
  auto put = [out](std::string_view text) -> std::optional<std::size_t> {
    if (text.size() > MAX_STATE_TEXT_BYTES) return std::nullopt;
    std::memcpy(out, text.data(), text.size());
    return text.size();
  };
  switch (rule.format) {
    case ValueFormat::kNumber: {
      // The largest double has 309 digits before the point.
      std::array<char, 330> text{};
      auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), value,
                                     std::chars_format::fixed, rule.decimals);
      if (ec != std::errc()) return std::nullopt;
      std::string_view shown(text.data(), static_cast<std::size_t>(end - text.data()));
      if (shown.starts_with('-') &&
          shown.find_first_not_of("-0.") == std::string_view::npos)
        shown.remove_prefix(1);
      return put(shown);
    }
    case ValueFormat::kOnOff: return put(value >= rule.on_at ? "ON" : "OFF");
    case ValueFormat::kTexts: {
      const double whole = std::round(value);
      // Beyond long long's range no key can match.
      if (rule.texts != nullptr && std::fabs(whole) < 9e18) {
        const auto key = static_cast<long long>(whole);
        for (const auto& item : *rule.texts) {
          if (item.first == key) return put(std::string_view(item.second));
        }
      }
      return put("UNKNOWN");
    }
  }
  return std::nullopt;
}

}  // namespace brenlow::protocol

#endif  // BRENLOW_PROTOCOL_VALUE_FORMAT_H_
