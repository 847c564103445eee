// The checks of X-Plane names and values.

#include "xp_name.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace brenlow {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool is_path_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '_' || c == '/' || c == '.' || c == '-' || c == '+';
}

bool valid_path(std::string_view path) {
  if (path.empty() || path.size() > MAX_XP_PATH_BYTES) return false;
  for (char c : path) {
    if (!is_path_byte(c)) return false;
  }
  return true;
}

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

bool valid_xp_command_name(std::string_view name) { return valid_path(name); }

bool valid_xp_name(std::string_view name) {
  const auto open = name.find('[');
  if (open == std::string_view::npos) return valid_path(name);
  if (!valid_path(name.substr(0, open))) return false;
  // "[digits]" and nothing after it.
  std::string_view index = name.substr(open + 1);
  if (index.size() < 2 || index.back() != ']') return false;
  index.remove_suffix(1);
  unsigned n = 0;
  for (char c : index) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<unsigned>(c - '0');
    if (n >= XP_INDEX_LIMIT) return false;
  }
  return true;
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
