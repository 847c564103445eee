// The Plugins menu's status text for what a pilot may meet.

#include "xplane/core/status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brenlow::xplane {
namespace {

// Compares status_text() with whole expected strings, one table row for each situation, and then
// measures a long text. The rows cover the port's three conditions, the steps between units of
// age, the problem count and profile names that must be replaced. Each row is written into a
// freshly filled buffer, so nothing carries over from the row before.
TEST(Status, TextsAtAGlance) {
  using Port = StatusFacts::Port;
  struct Case {
    StatusFacts facts;
    std::string text;
  };
  // 34 bytes, over the 24 that are shown. StatusFacts holds only a view of it, so the string must
  // outlive the cases.
  const std::string long_name = "Cessna_172SP_G1000_with_floats.acf";
  // Ages lie on both sides of a step: 4.99 and 5.0, 59.9 and 60.0. The last row sets a port, an
  // age, a profile and problems to show that a disabled plugin mentions none of them.
  const std::vector<Case> cases = {
      {{true, Port::kListening, std::nullopt, "", 0},
       "Status: listening on 5050, not heard from Touch Portal, no aircraft profile"},
      {{true, Port::kTaken, std::nullopt, "", 0},
       "Status: port 5050 taken, not heard from Touch Portal, no aircraft profile"},
      {{true, Port::kFailed, std::nullopt, "", 0},
       "Status: port 5050 failed, not heard from Touch Portal, no aircraft profile"},
      {{true, Port::kListening, 0.0, "Baron_58.acf", 0},
       "Status: listening on 5050, heard just now, profile Baron_58.acf"},
      {{true, Port::kListening, 4.99, "icao:C172", 0},
       "Status: listening on 5050, heard just now, profile icao:C172"},
      {{true, Port::kListening, 5.0, "", 0},
       "Status: listening on 5050, heard 5 s ago, no aircraft profile"},
      {{true, Port::kListening, 59.9, "", 0},
       "Status: listening on 5050, heard 59 s ago, no aircraft profile"},
      {{true, Port::kListening, 60.0, "", 0},
       "Status: listening on 5050, heard 1 min ago, no aircraft profile"},
      {{true, Port::kListening, 3599.0, "", 0},
       "Status: listening on 5050, heard 59 min ago, no aircraft profile"},
      {{true, Port::kListening, 7300.0, "", 0},
       "Status: listening on 5050, heard 2 h ago, no aircraft profile"},
      {{true, Port::kListening, std::nullopt, "", 1},
       "Status: listening on 5050, not heard from Touch Portal, no aircraft profile, 1 "
       "problem, see "
       "Log.txt"},
      {{true, Port::kListening, 12.0, "Baron_58.acf", 3},
       "Status: listening on 5050, heard 12 s ago, profile Baron_58.acf, 3 problems, see "
       "Log.txt"},
      // Names the menu cannot show (too long, not ASCII, control bytes).
      {{true, Port::kListening, 0.0, long_name, 0},
       "Status: listening on 5050, heard just now, profile (see Log.txt)"},
      {{true, Port::kListening, 0.0, "Flugzeug_\xc3\xa4.acf", 0},
       "Status: listening on 5050, heard just now, profile (see Log.txt)"},
      {{true, Port::kListening, 0.0, "a\nb.acf", 0},
       "Status: listening on 5050, heard just now, profile (see Log.txt)"},
      {{false, Port::kTaken, 3.0, "Baron_58.acf", 2}, "Status: disabled"},
  };
  for (const auto& c : cases) {
    StatusText out;
    // A buffer of zeros would hide a missing terminator; with 'x' in every byte, the NUL found at
    // out[size] was written by the call.
    out.fill('x');
    const std::size_t size = status_text(c.facts, out);
    EXPECT_EQ(std::string(out.data(), size), c.text);
    EXPECT_EQ(out[size], '\0') << c.text;
  }

  // The longest text stays short enough for a menu, in ASCII.
  StatusText out;
  // The name has 23 bytes, so it is shown in full. The parts add up to 25 for the port, 18 for the
  // age, 33 for the profile and 28 for the problems: exactly the 104 allowed below.
  const StatusFacts longest{true, Port::kListening, 3599.0, "Cessna_172SP_G1000x.acf",
                            9999};
  const std::size_t size = status_text(longest, out);
  EXPECT_LE(size, 104u) << out.data();
  for (std::size_t i = 0; i < size; ++i)
    EXPECT_LT(static_cast<unsigned char>(out[i]), 0x7f);
}

}  // namespace
}  // namespace brenlow::xplane
