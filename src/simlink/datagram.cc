// Encoding of outgoing datagrams.

#include "simlink/datagram.h"

#include <charconv>
#include <cmath>

#include "json_text.h"

namespace brenlow::simlink {

namespace {

/// {"<member>": "<value>" without its closing brace, room left for more.
std::string member_start(std::string_view member, std::string_view value) {
  std::string out;
  // The 32 spare bytes cover the punctuation and a short tail: 7 for the braces, quotes and colon,
  // and 16 for the longest hold tail, 23 in all. Escapes or a longer tail only cost a
  // reallocation.
  out.reserve(member.size() + value.size() + 32);
  out += '{';
  append_json_string(out, member, /*ascii_only=*/true);
  out += ": ";
  append_json_string(out, value, /*ascii_only=*/true);
  return out;
}

}  // namespace

std::string encode_datagram(std::string_view member, std::string_view value) {
  std::string out = member_start(member, value);
  out += '}';
  return out;
}

std::string encode_xp_command(std::string_view name) {
  std::string out = member_start("xp_command", name);
  out += '}';
  return out;
}

std::string encode_xp_hold(std::string_view name, bool hold) {
  std::string out = member_start("xp_command", name);
  out += hold ? R"(, "hold": true})" : R"(, "hold": false})";
  return out;
}

namespace {

/// A finite number: whole ones without a decimal point, others in the
/// shortest form that reads back as the same double.
void append_number(std::string& out, double value) {
  // 32 characters always suffice, so the result's error code needs no check: the longest
  // shortest-form double, such as -1.7976931348623157e+308, takes 24.
  char number[32];
  std::to_chars_result result;
  // The bound comes before the cast because a double outside the range of long long must not be
  // converted. Below 1e15 every whole double is exact, so -2500 gives "-2500"; 0.25 and 1e300 take
  // the other branch.
  if (value == std::trunc(value) && std::fabs(value) < 1e15) {
    // + 0.0 turns a -0 into 0.
    result = std::to_chars(number, number + sizeof number,
                           static_cast<long long>(value + 0.0));
  } else {
    result = std::to_chars(number, number + sizeof number, value);
  }
  // to_chars writes no terminating NUL, so the end comes from result.ptr.
  out.append(number, result.ptr);
}

}  // namespace

std::string number_text(double value) {
  std::string out;
  append_number(out, value);
  return out;
}

std::optional<std::string> encode_xp_set(std::string_view name, double value) {
  if (!std::isfinite(value)) return std::nullopt;
  std::string out = member_start("xp_dataref", name);
  out += R"(, "set": )";
  append_number(out, value);
  out += '}';
  return out;
}

std::string encode_xp_step(std::string_view name, double step, double min, double max,
                           bool wrap) {
  // Unlike encode_xp_set, nothing is checked here: to_chars would write an infinity as inf, which
  // is not JSON, so the caller's finite arguments keep the text valid.
  std::string out = member_start("xp_dataref", name);
  out += R"(, "step": )";
  append_number(out, step);
  out += R"(, "min": )";
  append_number(out, min);
  out += R"(, "max": )";
  append_number(out, max);
  out += wrap ? R"(, "wrap": true})" : R"(, "wrap": false})";
  return out;
}

std::string encode_xp_toggle(std::string_view name) {
  std::string out = member_start("xp_dataref", name);
  out += R"(, "toggle": true})";
  return out;
}

std::string encode_xp_watch(std::span<const std::string> names) {
  std::string out = R"({"xp_watch": [)";
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The separator goes before each name but the first, so one name gets no comma and an empty
    // list stays [].
    if (i > 0) out += ", ";
    append_json_string(out, names[i], /*ascii_only=*/true);
  }
  out += "]}";
  return out;
}

}  // namespace brenlow::simlink
