// Tests of the JSON string writer, against nlohmann::json's own output.

#include "json_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace brenlow {
namespace {

// Compares the writer with the JSON library's dump() in both output modes for valid text, then
// with literal results for malformed UTF-8. Each call gets an empty string, because the writer
// appends.
TEST(JsonText, WritesWhatTheJsonLibraryWrites) {
  const std::string_view cases[] = {
      "",
      "plain",
      "brenlow.state.flap",
      "with \"quotes\" and \\ backslash",
      "\b\f\n\r\t",
      std::string_view("\x00\x01\x1f", 3),
      "\x7f",
      "caf\xC3\xA9",
      "\xE2\x82\xAC 5",
      "\xF0\x9F\x9B\xA9",
      "\xF4\x8F\xBF\xBF",
  };
  for (auto text : cases) {
    for (bool ascii : {true, false}) {
      std::string out;
      append_json_string(out, text, ascii);
      // The -1 asks for compact output; the last argument is the library's own switch for
      // ASCII-only text.
      EXPECT_EQ(out, nlohmann::json(text).dump(-1, ' ', ascii))
          << ::testing::PrintToString(std::string(text)) << " ascii=" << ascii;
    }
  }
}

// Expected texts are spelled out because dump() throws on invalid UTF-8 by default. Both modes
// must replace byte by byte, so three bad bytes give three U+FFFD.
TEST(JsonText, ReplacesBytesThatAreNotUtf8) {
  struct Case {
    std::string_view text, ascii, utf8;
  } cases[] = {
      {"a\xFF", R"("a\ufffd")", "\"a\xEF\xBF\xBD\""},
      {"\xC3", R"("\ufffd")", "\"\xEF\xBF\xBD\""},  // cut short
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")",   // a surrogate
       "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) {
    std::string ascii, utf8;
    append_json_string(ascii, c.text, true);
    append_json_string(utf8, c.text, false);
    EXPECT_EQ(ascii, c.ascii);
    EXPECT_EQ(utf8, c.utf8);
    // Whatever goes out parses again.
    EXPECT_FALSE(nlohmann::json::parse(utf8, nullptr, false).is_discarded());
  }
}

}  // namespace
}  // namespace brenlow
