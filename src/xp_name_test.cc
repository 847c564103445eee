// Tests of the checks of X-Plane names and values.

#include "xp_name.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace brenlow {
namespace {

TEST(XpName, AcceptsPathsAndIndexesOnly) {
  const std::string longest(MAX_XP_PATH_BYTES, 'a');
  struct Case {
    std::string text;
    bool dataref, command;
  } cases[] = {
      {"sim/flightmodel/engine/ENGN_running", true, true},
      {"sim/cockpit2/engine/actuators/fuel_pump_on[1]", true, false},
      {"a.b-c+d_E/9", true, true},  // every allowed byte
      {"x[0]", true, false},
      {"x[4095]", true, false},  // the highest index
      {"x[10]", true, false},
      {longest, true, true},  // 200 bytes
      {longest + "[3]", true, false},
      {longest + "a", false, false},  // 201 bytes
      {"", false, false},
      {"[1]", false, false},  // an index needs a path
      {"x[4096]", false, false},
      // One spelling per index: no leading zeros.
      {"x[00]", false, false},
      {"x[07]", false, false},
      {"x[0007]", false, false},
      {"x[04095]", false, false},
      {"x[-1]", false, false},
      {"x[1e3]", false, false},
      {"x[ 1]", false, false},
      {"x[]", false, false},
      {"x[1", false, false},
      {"x[1]]", false, false},
      {"x[1][2]", false, false},
      {"x[99999999999999999999]", false, false},    // no overflow back into range
      {"sim/lights/landing lights", false, false},  // a space inside
      {"sim/\"quoted\"", false, false},
      {"sim\\x", false, false},
      {"sim/caf\xC3\xA9", false, false},
      {std::string("a\0b", 3), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(valid_xp_name(c.text), c.dataref) << c.text;
    EXPECT_EQ(valid_xp_command_name(c.text), c.command) << c.text;
  }
}

TEST(XpName, TrimsSpacesAroundOnly) {
  EXPECT_EQ(trim_xp_text("  sim/x[2] \t\r\n"), "sim/x[2]");
  EXPECT_EQ(trim_xp_text(" a b "), "a b");
  EXPECT_EQ(trim_xp_text("   "), "");
}

TEST(XpName, ValueIsTheWholeTextAsAFiniteNumber) {
  struct Case {
    std::string_view text;
    std::optional<double> value;
  } cases[] = {
      {"-0.5", -0.5},
      {" 3 ", 3.0},  // trimmed
      {"+2", 2.0},
      {"1e-3", 0.001},
      {".5", 0.5},
      {"1e308", 1e308},
      {"abc", std::nullopt},
      {"NaN", std::nullopt},
      {"nan", std::nullopt},
      {"inf", std::nullopt},
      {"-Infinity", std::nullopt},
      {"1e400", std::nullopt},  // overflows a double
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"3 4", std::nullopt},
      {"3abc", std::nullopt},
      {"0,5", std::nullopt},
      {"0x10", std::nullopt},
      {"+", std::nullopt},
      {"+-1", std::nullopt},
      {"++1", std::nullopt},
      // The edges of a decimal number's form.
      {"1.", 1.0},
      {"-.5", -0.5},
      {"1E+2", 100.0},
      {"1e0005", 1e5},
      {"-0", -0.0},
      {"1e-310", 1e-310},        // below the normal doubles, still one
      {"1e-400", std::nullopt},  // too small for a double
      {"0e-400", 0.0},
      {".", std::nullopt},
      {"-", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {"e5", std::nullopt},
      {"1e2.5", std::nullopt},
      {"1.2.3", std::nullopt},
      {"5-", std::nullopt},
      {"1_0", std::nullopt},
      {"0x1p3", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_xp_value(c.text), c.value) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace brenlow
