// The checks of X-Plane names and values.

#include "xp_name.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace brenlow {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// [-]digits[.digits][(e|E)[+|-]digits], with digits on at least one side of
// the point.
bool decimal_number(std::string_view text) {
  std::size_t at = 0;
  const auto digits = [&] {
    const std::size_t from = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return at - from;
  };
  if (at < text.size() && text[at] == '-') ++at;
  std::size_t mantissa = digits();
  if (at < text.size() && text[at] == '.') {
    ++at;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (digits() == 0) return false;
  }
  return at == text.size();
}

}  // namespace

std::string_view trim_xp_text(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

bool valid_xp_command_name(std::string_view name) {
  return protocol::valid_xp_path(name);
}

bool valid_xp_name(std::string_view name) {
  return protocol::valid_xp_dataref_name(name);
}

std::optional<double> parse_xp_value(std::string_view text) {
  text = trim_xp_text(text);
  // A user may write a plus sign.
  if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') {
    text.remove_prefix(1);
  }
  if (!decimal_number(text)) return std::nullopt;
  // strtod, for every standard library has it for double (from_chars lacks
  // it in some), on text checked to be a plain decimal number: no hexadecimal,
  // no inf or nan. brenlow never changes the C locale, so the decimal point is
  // '.'.
  const std::string copy(text);
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size() || !std::isfinite(value)) return std::nullopt;
  // Too small for a double: strtod gives 0 for a number that is not.
  if (value == 0 && copy.find_first_of("123456789") < copy.find_first_of("eE")) {
    return std::nullopt;
  }
  return value;
}

}  // namespace brenlow
