// Encoding of outgoing datagrams.

#include "simlink/datagram.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "json_text.h"
#include "protocol/protocol.h"

namespace brenlow::simlink {

namespace {

/// {"<member>": "<value>" without its closing brace, room left for more.
std::string member_start(std::string_view member, std::string_view value) {
  std::string out;
  // The 32 spare bytes cover the quotes, the colon, the braces and a short tail: "command" with
  // "beacon_lights_on" reserves 55 bytes and ends at 31. Escaping can make the text longer than
  // that; the string then just grows.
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
  // Each tail carries the closing brace that member_start leaves out.
  out += hold ? R"(, "hold": true})" : R"(, "hold": false})";
  return out;
}

namespace {

/// A finite number: whole ones without a decimal point, others in the
/// shortest form that reads back as the same double.
void append_number(std::string& out, double value) {
  // No double needs more than 24 characters in its shortest form, so 32 always suffice and the
  // result's error code is not looked at. to_chars writes no terminating null; result.ptr marks
  // the end.
  char number[32];
  std::to_chars_result result;
  // The bound is tested before the cast because converting a double outside long long's range is
  // undefined. So -2500 is written as "-2500", while 1e300 and 0.25 take the general form.
  if (value == std::trunc(value) && std::fabs(value) < 1e15) {
    // + 0.0 turns a -0 into 0.
    result = std::to_chars(number, number + sizeof number,
                           static_cast<long long>(value + 0.0));
  } else {
    result = std::to_chars(number, number + sizeof number, value);
  }
  out.append(number, result.ptr);
}

}  // namespace

std::string number_text(double value) {
  std::string out;
  append_number(out, value);
  return out;
}

std::optional<std::string> encode_xp_set(std::string_view name, double value) {
  // Tested before any text is built, since append_number would write "inf" or "nan", which no JSON
  // reader accepts.
  if (!std::isfinite(value)) return std::nullopt;
  std::string out = member_start("xp_dataref", name);
  out += R"(, "set": )";
  append_number(out, value);
  out += '}';
  return out;
}

std::string encode_xp_step(std::string_view name, double step, double min, double max,
                           bool wrap) {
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
    if (i > 0) out += ", ";
    append_json_string(out, names[i], /*ascii_only=*/true);
  }
  out += "]}";
  return out;
}

std::vector<std::string> encode_xp_watch_parts(std::span<const std::string> names,
                                               unsigned long long list) {
  // Each part's tail, with the widest numbers its count of parts can need:
  // there are never more parts than names.
  const std::size_t widest =
      std::to_string(std::max<std::size_t>(names.size(), 1)).size();
  // With 120 names, both part and parts are counted as "999". The real tail is then never longer
  // than this one, so a part measured against it still fits once its true numbers are filled in.
  const std::string widest_tail =
      fmt::format(R"(], "list": {}, "part": {}, "parts": {}}})", list,
                  std::string(widest, '9'), std::string(widest, '9'));
  constexpr std::string_view head = R"({"xp_watch": [)";
  const std::size_t room =
      protocol::MAX_DATAGRAM_BYTES - head.size() - widest_tail.size();
  // Starting with one empty body is what makes an empty list come out as one part with [].
  std::vector<std::string> bodies(1);
  std::string quoted;
  for (const std::string& name : names) {
    quoted.clear();
    append_json_string(quoted, name, /*ascii_only=*/true);
    std::string& body = bodies.back();
    // The 2 is the ", " before every name but a body's first.
    const std::size_t needed = quoted.size() + (body.empty() ? 0 : 2);
    // A body's first name goes in without a size check, which relies on a single quoted name
    // fitting in the room.
    if (!body.empty() && body.size() + needed > room) {
      // Adding a body may move the vector's strings and leave `body` dangling, so the loop goes on
      // without touching it again.
      bodies.emplace_back(quoted);
      continue;
    }
    if (!body.empty()) body += ", ";
    body += quoted;
  }
  std::vector<std::string> parts;
  parts.reserve(bodies.size());
  // A second pass, because each part states the total, known only once every name is placed.
  for (std::size_t k = 0; k < bodies.size(); ++k) {
    parts.push_back(fmt::format(R"({}{}], "list": {}, "part": {}, "parts": {}}})", head,
                                bodies[k], list, k + 1, bodies.size()));
  }
  return parts;
}

}  // namespace brenlow::simlink
