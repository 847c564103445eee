// Value states' definitions: the texts field, the names made from datarefs,
// the checks that ignore what a format does not use, the texts shown.

#include "simlink/value_def.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace brenlow::simlink {
namespace {

// Checks the pure functions of value definitions: parsing texts, making state names and checking
// then formatting a definition. The first two tests use independent inputs; the last carries one
// ValueDef through a series of edits, so each step relies on what the checks before it left in the
// fields.
TEST(ValueDef, TextsAreParsedOrRefusedWhole) {
  EXPECT_EQ(parse_value_texts("0=OFF, 1=LEFT, 3=RIGHT, 4=BOTH"),
            (ValueTexts{{0, "OFF"}, {1, "LEFT"}, {3, "RIGHT"}, {4, "BOTH"}}));
  EXPECT_EQ(parse_value_texts("  -1 = LEFT TANK ,+2=R\xC3\xA9"),
            (ValueTexts{{-1, "LEFT TANK"}, {2, "R\xC3\xA9"}}));
  std::string thirty_two;
  // Builds "0=x,1=x,...,31=x", exactly the 32 items allowed; the list below adds a 33rd.
  for (int i = 0; i < 32; ++i) thirty_two += (i ? "," : "") + std::to_string(i) + "=x";
  EXPECT_EQ(parse_value_texts(thirty_two)->size(), 32u);
  // The less obvious entries: 33 bytes of text, a UTF-8 sequence cut after its first byte, and a
  // number beyond long long.
  for (const std::string& bad : std::vector<std::string>{
           "", " ", "0=OFF,", "0=OFF,,1=ON", "OFF", "0=", "=OFF", "x=OFF", "0.5=HALF",
           "0=A=B", "0=A, 0=B", "0=" + std::string(33, 'x'), "0=\xC3",
           thirty_two + ",99=x", "99999999999999999999=x"}) {
    EXPECT_EQ(parse_value_texts(bad), std::nullopt) << bad;
  }
}

TEST(ValueDef, NamesMadeFromDatarefs) {
  // std::less<> lets contains() look up a string_view without building a string.
  const std::set<std::string, std::less<>> taken = {"engine_speed_rpm_1",
                                                    "engine_speed_rpm_1_2", "value"};
  const auto is_taken = [&](std::string_view name) { return taken.contains(name); };
  const auto free = [](std::string_view) { return false; };
  EXPECT_EQ(state_name_for("sim/cockpit2/engine/indicators/engine_speed_rpm[1]", free),
            "engine_speed_rpm_1");
  // Both the base and its "_2" form are taken, so counting reaches 3.
  EXPECT_EQ(
      state_name_for("sim/cockpit2/engine/indicators/engine_speed_rpm[1]", is_taken),
      "engine_speed_rpm_1_3");
  // Four capitals become four underscores, and the one already there makes five.
  EXPECT_EQ(state_name_for("sim/flightmodel/engine/ENGN_running", free), "_____running");
  EXPECT_EQ(state_name_for("laminar/B738/fuel.pump-1+x", free), "fuel_pump_1_x");
  EXPECT_EQ(state_name_for("top_level", free), "top_level");
  // The empty last segment becomes "value", which is taken.
  EXPECT_EQ(state_name_for("sim/", is_taken), "value_2");
  const std::string long_name(45, 'a');
  EXPECT_EQ(state_name_for("sim/" + long_name, free), std::string(40, 'a'));
  // The 45 bytes are cut to 40, then to 38 to make room for "_2".
  EXPECT_EQ(state_name_for("sim/" + long_name,
                           [](std::string_view n) { return n == std::string(40, 'a'); }),
            std::string(38, 'a') + "_2");
}

TEST(ValueDef, ChecksWhatItsFormatUsesAndShowsItsText) {
  ValueDef def;
  def.state = "rpm";
  def.dataref = "sim/rpm[0]";
  def.decimals = 1;
  def.scale = 0.001;
  def.on_at = std::nan("");  // not used by number: not checked, reset
  def.texts = "junk";
  ASSERT_EQ(check_value_def(&def), "");
  EXPECT_EQ(def.on_at, 0.5);
  EXPECT_EQ(def.texts, "");
  EXPECT_EQ(format_value_text(def, 2412.0), "2.4");
  // The scaled value, -0.00001, rounds to zero and is shown without a minus sign.
  EXPECT_EQ(format_value_text(def, -0.01), "0.0");
  EXPECT_EQ(format_value_text(def, std::numeric_limits<double>::infinity()),
            std::nullopt);
  def.decimals = 7;
  EXPECT_EQ(check_value_def(&def), "decimals");
  // The 7 refused above is still in `decimals`; this check passes and resets it to 0.
  def.format = protocol::ValueFormat::kOnOff;  // decimals not used now
  def.on_at = 1;
  def.scale = 1000;
  ASSERT_EQ(check_value_def(&def), "");
  // 0.001 times 1000 reaches on_at exactly, which counts as ON; 0.0009 gives 0.9 and stays OFF.
  EXPECT_EQ(format_value_text(def, 0.001), "ON");
  EXPECT_EQ(format_value_text(def, 0.0009), "OFF");
  def.format = protocol::ValueFormat::kTexts;
  def.scale = 1;
  // The earlier checks cleared `texts`, and an empty list is refused.
  EXPECT_EQ(check_value_def(&def), "texts");
  def.texts = "0=OFF, 1=LEFT, 3=RIGHT";
  ASSERT_EQ(check_value_def(&def), "");
  // 0.6 rounds to 1, the key of LEFT; 2 has no item.
  EXPECT_EQ(format_value_text(def, 0.6), "LEFT");
  EXPECT_EQ(format_value_text(def, 2), "UNKNOWN");
  def.scale = std::nan("");
  EXPECT_EQ(check_value_def(&def), "scale");
  def.scale = 1;
  def.state = "RPM";
  EXPECT_EQ(check_value_def(&def), "state");
  def.state = "rpm";
  // An index with a leading zero is not a valid dataref name.
  def.dataref = "sim/rpm[07]";
  EXPECT_EQ(check_value_def(&def), "name");
}

}  // namespace
}  // namespace brenlow::simlink
