// Tests of the datagram encoding.

#include "simlink/datagram.h"

#include <gtest/gtest.h>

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

TEST(Datagram, InvalidUtf8IsReplacedNotSent) {
  EXPECT_EQ(encode_datagram("version_status", "a\xFF"),
            R"({"version_status": "a\ufffd"})");
}

}  // namespace
}  // namespace brenlow::simlink
