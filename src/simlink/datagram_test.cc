// Tests of the datagram encoding.

#include "simlink/datagram.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace brenlow::simlink {
namespace {

TEST(Datagram, EncodesByteForByte) {
  struct Case {
    std::string_view member, value, bytes;
  } cases[] = {
      // 31 bytes: one space after the colon, none elsewhere, no line end.
      {"command", "beacon_lights_on", R"({"command": "beacon_lights_on"})"},
      {"running_status", "running", R"({"running_status": "running"})"},
      {"version_status", "", R"({"version_status": ""})"},
      // Outside ASCII: \uXXXX in lower-case hex; beyond the BMP as a surrogate pair.
      {"version_status", "0.1-\xC3\xA9", R"({"version_status": "0.1-\u00e9"})"},
      {"version_status", "\xF0\x9F\x9B\xA9", R"({"version_status": "\ud83d\udee9"})"},
      // Quotes, backslashes and control characters are escaped; DEL too.
      {"version_status", "a\"b\\c\n\x01\x7f",
       R"({"version_status": "a\"b\\c\n\u0001\u007f"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_datagram(c.member, c.value), c.bytes) << c.value;
  }
  EXPECT_EQ(encode_datagram("command", "beacon_lights_on").size(), 31u);
}

TEST(Datagram, EncodesTheXPlaneNameDatagramsByteForByte) {
  const std::string names[] = {"sim/a[1]", "sim/b"};
  struct Case {
    std::optional<std::string> encoded;
    std::optional<std::string_view> bytes;  // nothing: no datagram
  } cases[] = {
      {encode_xp_command("sim/lights/landing_lights_toggle"),
       R"({"xp_command": "sim/lights/landing_lights_toggle"})"},
      {encode_xp_hold("sim/starters/engage_starter_1", true),
       R"({"xp_command": "sim/starters/engage_starter_1", "hold": true})"},
      {encode_xp_hold("sim/starters/engage_starter_1", false),
       R"({"xp_command": "sim/starters/engage_starter_1", "hold": false})"},
      {encode_xp_toggle("sim/x[3]"), R"({"xp_dataref": "sim/x[3]", "toggle": true})"},
      // Whole numbers without a decimal point, -0 as 0; others in the shortest
      // form that reads back as the same double.
      {encode_xp_set("sim/x", 1), R"({"xp_dataref": "sim/x", "set": 1})"},
      {encode_xp_set("sim/x", -0.0), R"({"xp_dataref": "sim/x", "set": 0})"},
      {encode_xp_set("sim/x", -2500), R"({"xp_dataref": "sim/x", "set": -2500})"},
      {encode_xp_set("sim/x", 0.25), R"({"xp_dataref": "sim/x", "set": 0.25})"},
      {encode_xp_set("sim/x", -0.5), R"({"xp_dataref": "sim/x", "set": -0.5})"},
      {encode_xp_set("sim/x", 0.1), R"({"xp_dataref": "sim/x", "set": 0.1})"},
      {encode_xp_set("sim/x", 1e-7), R"({"xp_dataref": "sim/x", "set": 1e-07})"},
      // Beyond what a whole number's digits carry exactly: the general form.
      {encode_xp_set("sim/x", 1e300), R"({"xp_dataref": "sim/x", "set": 1e+300})"},
      {encode_xp_set("sim/x", std::numeric_limits<double>::max()),
       R"({"xp_dataref": "sim/x", "set": 1.7976931348623157e+308})"},
      // JSON has no infinity or NaN, and no dataref may be given one.
      {encode_xp_set("sim/x", std::numeric_limits<double>::infinity()), std::nullopt},
      {encode_xp_set("sim/x", -std::numeric_limits<double>::infinity()), std::nullopt},
      {encode_xp_set("sim/x", std::numeric_limits<double>::quiet_NaN()), std::nullopt},
      {encode_xp_watch(names), R"({"xp_watch": ["sim/a[1]", "sim/b"]})"},
      {encode_xp_watch({}), R"({"xp_watch": []})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.encoded, c.bytes);
}

TEST(Datagram, InvalidUtf8IsReplacedNotSent) {
  EXPECT_EQ(encode_datagram("version_status", "a\xFF"),
            R"({"version_status": "a\ufffd"})");
}

}  // namespace
}  // namespace brenlow::simlink
