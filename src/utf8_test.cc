// Tests of the UTF-8 check.

#include "utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace brenlow {
namespace {

TEST(Utf8, RecognisesWellFormedText) {
  struct Case {
    std::string_view bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ascii", true},
      {"\xC3\xA9", true},           // é
      {"\xE2\x82\xAC", true},       // €
      {"\xF0\x9F\x9B\xA9", true},   // U+1F6E9
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xC3", false},              // cut short
      {"\xC0\xAF", false},          // overlong '/'
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xFF", false},
      {"\x80", false},          // lone continuation byte
      {"\xE2\x82\x41", false},  // bad continuation
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid)
        << ::testing::PrintToString(std::string(c.bytes));
  }
}

}  // namespace
}  // namespace brenlow
