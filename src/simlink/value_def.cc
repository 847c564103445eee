// ValueDef: the checks, the texts' parser and the names made from datarefs.

#include "simlink/value_def.h"

#include <charconv>
#include <cmath>
#include <set>

#include "utf8.h"

namespace brenlow::simlink {
namespace {

// Turns the fields of a value definition into a checked ValueDef, and a raw number into the text
// shown for it. check_value_def runs the field checks and fills `items` through parse_value_texts;
// format_value_text hands those items to the formatter, so a texts definition has to pass the
// check before it is formatted. state_name_for is separate and leaves the question of which names
// are free to its caller.
std::string_view trim_spaces(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// from_chars takes a leading '-' but no '+', so the plus is dropped by hand. The whole text must
// be used up: "0.5" stops at the '.' and gives nothing, as does a number too large for long long.
std::optional<long long> parse_whole(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  long long n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

}  // namespace

std::string_view format_name(protocol::ValueFormat format) {
  switch (format) {
    case protocol::ValueFormat::kNumber: return "number";
    case protocol::ValueFormat::kOnOff: return "ON/OFF";
    case protocol::ValueFormat::kTexts: return "texts";
  }
  return {};
}

std::optional<protocol::ValueFormat> parse_format(std::string_view name) {
  if (name == "number") return protocol::ValueFormat::kNumber;
  if (name == "ON/OFF") return protocol::ValueFormat::kOnOff;
  if (name == "texts") return protocol::ValueFormat::kTexts;
  return std::nullopt;
}

std::optional<ValueTexts> parse_value_texts(std::string_view text) {
  ValueTexts items;
  std::set<long long> seen;
  if (trim_spaces(text).empty()) return std::nullopt;
  // `<=` gives a trailing comma one more round: in "0=OFF," `at` becomes 6, the size, and the
  // empty item found there is refused for want of a '='. Without a trailing comma `at` ends at
  // size + 1.
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t comma = text.find(',', at);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view item = trim_spaces(text.substr(at, comma - at));
    at = comma + 1;
    const std::size_t equals = item.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const auto key = parse_whole(trim_spaces(item.substr(0, equals)));
    const std::string_view shown = trim_spaces(item.substr(equals + 1));
    // Duplicates are judged by the parsed number, so "1=A, +1=B" is refused.
    if (!key || shown.empty() || shown.size() > protocol::MAX_VALUE_TEXT_BYTES ||
        shown.find('=') != std::string_view::npos || !is_valid_utf8(shown) ||
        !seen.insert(*key).second || items.size() >= protocol::MAX_VALUE_TEXTS) {
      return std::nullopt;
    }
    items.emplace_back(*key, std::string(shown));
  }
  return items;
}

// Each failure returns before anything is assigned, so a refused definition is left as it was.
// Resetting the unused fields on success makes definitions that differ only there compare equal.
std::string_view check_value_def(ValueDef* def) {
  if (!protocol::valid_state_name(def->state)) return "state";
  if (!protocol::valid_xp_dataref_name(def->dataref)) return "name";
  if (!std::isfinite(def->scale)) return "scale";
  switch (def->format) {
    case protocol::ValueFormat::kNumber:
      if (def->decimals < 0 || def->decimals > protocol::MAX_VALUE_DECIMALS)
        return "decimals";
      def->on_at = 0.5;
      def->texts.clear();
      def->items.clear();
      break;
    case protocol::ValueFormat::kOnOff:
      if (!std::isfinite(def->on_at)) return "on_at";
      def->decimals = 0;
      def->texts.clear();
      def->items.clear();
      break;
    case protocol::ValueFormat::kTexts: {
      auto items = parse_value_texts(def->texts);
      if (!items) return "texts";
      def->items = std::move(*items);
      def->decimals = 0;
      def->on_at = 0.5;
      break;
    }
  }
  return {};
}

std::string state_name_for(std::string_view dataref,
                           const std::function<bool(std::string_view)>& taken) {
  // Without a '/', rfind gives npos and npos + 1 is 0, so the whole name is taken.
  std::string_view last = dataref.substr(dataref.rfind('/') + 1);
  std::string base;
  for (char c : last) {
    // Only ']' is dropped; '[' becomes '_' below, so "rpm[1]" gives "rpm_1".
    if (c == ']') continue;
    base += ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) ? c : '_';
  }
  // A path that ends in '/' has no last segment to name it.
  if (base.empty()) base = "value";
  if (base.size() > protocol::MAX_STATE_NAME_BYTES)
    base.resize(protocol::MAX_STATE_NAME_BYTES);
  if (!taken(base)) return base;
  // Ends only once `taken` returns false.
  for (int n = 2;; ++n) {
    const std::string suffix = "_" + std::to_string(n);
    std::string name = base.substr(0, protocol::MAX_STATE_NAME_BYTES - suffix.size());
    name += suffix;
    if (!taken(name)) return name;
  }
}

std::optional<std::string> format_value_text(const ValueDef& def, double raw) {
  protocol::ValueRule<ValueTexts> rule;
  rule.format = def.format;
  rule.scale = def.scale;
  rule.decimals = def.decimals;
  rule.on_at = def.on_at;
  // Points into `def`, which outlives the rule.
  rule.texts = &def.items;
  char out[protocol::MAX_STATE_TEXT_BYTES];
  const auto size = protocol::format_value(rule, raw, out);
  if (!size) return std::nullopt;
  return std::string(out, *size);
}

}  // namespace brenlow::simlink
