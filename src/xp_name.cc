// The checks of X-Plane names and values.

#include "xp_name.h"

#include <charconv>
#include <cmath>
#include <system_error>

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
  // from_chars takes no plus sign; a user may write one.
  if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') {
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value,
                                         std::chars_format::general);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace brenlow
