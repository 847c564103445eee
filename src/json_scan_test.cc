// Tests of JsonScan: it must accept, reject and read exactly what
// nlohmann::json::parse accepts, rejects and reads.

#include "json_scan.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>

namespace brenlow {
namespace {

using nlohmann::json;

/// Scans `text` and checks it against the JSON library, member by member.
void expect_same_as_library(const std::string& text) {
  SCOPED_TRACE(::testing::PrintToString(text));
  JsonScan scan;
  const JsonScan::Kind kind = scan.scan(text);
  const json tree = json::parse(text, nullptr, /*allow_exceptions=*/false);
  ASSERT_EQ(kind == JsonScan::Kind::kInvalid, tree.is_discarded());
  if (tree.is_discarded()) return;
  EXPECT_STREQ(JsonScan::kind_name(kind), tree.type_name());
  if (kind != JsonScan::Kind::kObject) return;
  // The whole tree too, numbers typed alike.
  EXPECT_EQ(scan.to_json().dump(), tree.dump());
  for (const auto& [key, value] : tree.items()) {
    EXPECT_EQ(scan.json_member(key), value) << key;
    // Numbers keep their type, so that they print as the library prints them.
    EXPECT_EQ(scan.json_member(key).dump(), value.dump()) << key;
    if (value.is_string()) {
      EXPECT_EQ(scan.string_member(key), value.get<std::string>());
    }
  }
}

TEST(JsonScan, AgreesWithTheLibraryOnEachCase) {
  const std::string cases[] = {
      // What the plugin reads.
      R"({"type": "state_update", "component": "fuel_pump", "state": 1})",
      R"({"type":"action","pluginId":"brenlow","actionId":"brenlow.beacon_lights_on","data":[]})",
      R"({"type":"action","pluginId":"brenlow","actionId":"a","data":[{"id":"x","value":"1"}]})",
      R"({"type":"info","status":"paired","sdkVersion":7,"tpVersionString":"4.3.1"})",
      R"({"type":"broadcast","event":"pageChange","pageName":"x","nested":{"a":[1,{"b":null}]}})",
      // Values of every kind, and numbers of every form.
      R"({"a":true,"b":false,"c":null,"d":-0,"e":0.5,"f":1e2,"g":1E-2,"h":-12.5e+3})",
      R"({"big":18446744073709551615,"bigger":18446744073709551616,"neg":-9223372036854775808})",
      R"({"tiny":1e-400,"long":123456789012345678901234567890})",
      R"({"s":"esc \" \\ \/ \b \f \n \r \t \u0041 \u00e9 \ud83d\ude00 \u0000"})",
      "{\"utf8\":\"caf\xC3\xA9 \xF0\x9F\x9B\xA9\"}",
      R"({"dup":1,"dup":2})",
      R"({"in":{ "k" : 1 , "k" : [ "\u0041\"\\" , { } , [ ] , -1.5e3, 7 ] },"s":[["\"]"]]})",
      "\xEF\xBB\xBF{\"bom\":1}",
      " \t\r\n{ \"spaced\" : [ 1 , 2 ] } \n",
      "{}",
      "[]",
      "[1,[2,[3]]]",
      "\"text\"",
      "42",
      "true",
      "null",
      // Not JSON.
      "",
      " ",
      "{",
      "}",
      "{\"a\"}",
      "{\"a\":}",
      "{\"a\":1,}",
      "[1,]",
      "{,}",
      "{'a':1}",
      "{\"a\":01}",
      "{\"a\":1.}",
      "{\"a\":.5}",
      "{\"a\":1e}",
      "{\"a\":+1}",
      "{\"a\":-}",
      "{\"a\":NaN}",
      "{\"a\":Infinity}",
      "{\"a\":1e400}",
      "{\"a\":-1e400}",
      "{\"a\":tru}",
      "{\"a\":nul}",
      "{\"a\":\"open}",
      "{\"a\":\"\\x\"}",
      "{\"a\":\"\\u12\"}",
      "{\"a\":\"\\ud800\"}",
      "{\"a\":\"\\udc00\"}",
      "{\"a\":\"\\ud800\\u0041\"}",
      "{\"a\":\"tab\there\"}",
      "{\"a\":\"\xFF\"}",
      "{\"a\":\"\xC3\"}",
      "{\"a\":\"\xED\xA0\x80\"}",
      "{\"a\":1} x",
      "{\"a\":1}{}",
      "\xEF\xBB{}",
      "// comment\n{}",
      "{\"a\":1 /* c */}",
  };
  for (const auto& text : cases) expect_same_as_library(text);
}

TEST(JsonScan, AgreesWithTheLibraryOnMutatedMessages) {
  // Seeds from real traffic, cut and mutated at random (a fixed seed, so that a
  // failure repeats).
  const std::string seeds[] = {
      R"({"type": "state_update", "component": "flap", "state": 0.33})",
      R"({"type":"action","pluginId":"brenlow","actionId":"brenlow.flap__0_33","data":[{"id":"d","value":"\u00e9"}]})",
      R"({"type":"closePlugin","pluginId":"brenlow"})",
  };
  const std::string alphabet = "{}[]\",:\\/-+.0123456789eEtrufalsn \t\nu\xC3\xA9\xFF";
  std::mt19937 random(12345);
  for (int i = 0; i < 20000; ++i) {
    std::string text = seeds[random() % std::size(seeds)];
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t at = random() % text.size();
      switch (random() % 3) {
        case 0: text[at] = alphabet[random() % alphabet.size()]; break;
        case 1: text.erase(at, 1 + random() % 3); break;
        default: text.insert(at, 1, alphabet[random() % alphabet.size()]); break;
      }
    }
    expect_same_as_library(text);
    if (HasFailure()) return;
  }
}

TEST(JsonScan, IsStricterThanTheLibraryOnTrailingNul) {
  // The library stops reading at a NUL byte; whatever follows it is garbage.
  JsonScan scan;
  EXPECT_EQ(scan.scan(std::string("{\"a\":1}\0", 8)), JsonScan::Kind::kInvalid);
  EXPECT_EQ(scan.scan(std::string("{\"a\":1}\0junk", 12)), JsonScan::Kind::kInvalid);
}

TEST(JsonScan, RefusesNestingBeyondItsBound) {
  const auto nested = [](std::size_t depth) {
    return "{\"a\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  JsonScan scan;
  EXPECT_EQ(scan.scan(nested(JsonScan::MAX_DEPTH)), JsonScan::Kind::kObject);
  EXPECT_EQ(scan.scan(nested(JsonScan::MAX_DEPTH + 1)), JsonScan::Kind::kInvalid);
  // A million levels are refused without exhausting anything.
  EXPECT_EQ(scan.scan(std::string(1 << 20, '[')), JsonScan::Kind::kInvalid);
}

}  // namespace
}  // namespace brenlow
