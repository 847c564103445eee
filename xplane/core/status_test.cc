// The Plugins menu's status text for what a pilot may meet, and the same
// facts as the heartbeat tells brenlow.

#include "xplane/core/status.h"

#include "xplane/core/fake_sim.h"
#include "xplane/core/peer.h"

#include <gtest/gtest.h>

#include <functional>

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

// Each text brenlow gets is valid UTF-8 of at most 64 bytes, cut where a
// character starts.
TEST(Status, FieldsAreValidUtf8OfAtMost64Bytes) {
  struct Case {
    std::string text;
    std::string field;
  };
  const std::string a63(63, 'a');
  const std::string unicode =
      "Cessna_172_\xc3\x9c"
      "n\xc3\xaf"
      "c\xc3\xb8"
      "d\xc3\xa9.acf";
  const std::vector<Case> cases = {
      {"Baron_58.acf", "Baron_58.acf"},
      {unicode, unicode},
      {std::string(64, 'a'), std::string(64, 'a')},
      {std::string(65, 'a'), std::string(64, 'a')},
      // A two-byte character that would end at byte 65 is left out whole.
      {a63 + "\xc3\xa9", a63},
      {a63 + "b\xc3\xa9", a63 + "b"},
      // Broken sequences and control characters: one '?' a byte.
      {"a\xff"
       "b",
       "a?b"},
      {"a\xc3", "a?"},
      {"\xe2\x82", "??"},
      {"\xed\xa0\x80", "???"},       // a surrogate
      {"\xf4\x90\x80\x80", "????"},  // above U+10FFFF
      {"\xc0\xaf", "??"},            // overlong
      {"tab\there\n", "tab?here?"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(status_field(c.text), c.field) << c.text;
}

// The heartbeat: none before the first hello (the socket is not bound), then
// at once, on each resolve, and every 2 s.
TEST(Status, HeartbeatFromTheFirstHello) {
  FakeSim sim;
  std::vector<std::string> sent;
  Peer peer(sim, [&sent](std::string_view d) {
    if (d.find("xp_status") != std::string_view::npos) sent.emplace_back(d);
  });
  peer.load_mapping(R"({"aircraft": {"icao:BE58": {}}, "nonsense": 1})");
  peer.resolve("Cessna_172.acf", "C172");
  for (int i = 0; i < 300; ++i) {
    sim.clock += 0.02;
    peer.tick();
  }
  EXPECT_TRUE(sent.empty());
  peer.hello();
  peer.tick();
  const std::string c172 =
      R"({"type": "xp_status", "aircraft": "Cessna_172.acf", "icao": "C172", )"
      R"("profile": "", "problems": 1, "learning": false})";
  EXPECT_EQ(sent, std::vector<std::string>{c172});
  sent.clear();
  for (int i = 0; i < 99; ++i) {  // 1.98 s
    sim.clock += 0.02;
    peer.tick();
  }
  EXPECT_TRUE(sent.empty());
  sim.clock += 0.03;
  peer.tick();
  EXPECT_EQ(sent, std::vector<std::string>{c172});
  sent.clear();
  peer.resolve("Baron_\"58\".acf", "BE58");
  peer.tick();
  EXPECT_EQ(sent, std::vector<std::string>{
                      R"({"type": "xp_status", "aircraft": "Baron_\"58\".acf", )"
                      R"("icao": "BE58", "profile": "icao:BE58", "problems": 1, )"
                      R"("learning": false})"});
  // Learning turned on or off is in the next heartbeat, at once.
  for (const bool on : {true, false}) {
    sent.clear();
    peer.learn(on);
    peer.tick();
    ASSERT_EQ(sent.size(), 1u) << on;
    EXPECT_TRUE(sent[0].ends_with(on ? R"("learning": true})" : R"("learning": false})"))
        << sent[0];
  }
}

/// The count of the last line in `logs` that counts the mapping's problems,
/// the plugin's after a load or the peer's after a resolve; -1: none.
int last_count(const std::vector<std::string>& logs) {
  for (auto line = logs.rbegin(); line != logs.rend(); ++line) {
    if (*line == "mapping.json read: no problems" || *line == "mapping: no problems now")
      return 0;
    for (const char* head : {"mapping.json read: ", "mapping: "}) {
      if (!line->starts_with(head)) continue;
      const std::string rest = line->substr(std::string_view(head).size());
      if (rest.find(" problem") == std::string::npos ||
          rest.find_first_not_of("0123456789") != rest.find(' '))
        continue;
      return std::stoi(rest);
    }
  }
  return -1;
}

// The problems the heartbeat and the menu count are those Log.txt's last
// count said, whatever comes: a load, a file in a wrong place, a resolve
// that finds a row's names missing, the names made late, the file gone.
TEST(Status, ProblemsAsLogTxtCountsThem) {
  FakeSim sim = FakeSim::stock();
  Peer peer(sim, [](std::string_view) {});
  auto load = [&](std::string_view text) {
    // As the plugin says it after each load.
    const int n = peer.load_mapping(text);
    sim.log(n == 0   ? std::string("mapping.json read: no problems")
            : n == 1 ? std::string("mapping.json read: 1 problem (above)")
                     : "mapping.json read: " + std::to_string(n) + " problems (above)");
  };
  struct Step {
    const char* what;
    std::function<void()> act;
    int problems;
  };
  const std::vector<Step> steps = {
      {"a load with one mistake and a row naming what is not there",
       [&] {
         load(R"({"nonsense": 1, "commands": {"fuel_pump_on": {"once": "late/pump"}}})");
       },
       1},
      {"its resolve", [&] { peer.resolve(); }, 2},
      {"a file in a wrong place, said before the resolve that follows",
       [&] {
         peer.mapping_problem("a misplaced file");
         peer.resolve();
       },
       3},
      {"the next resolve", [&] { peer.resolve(); }, 3},
      {"the command made late",
       [&] {
         sim.add_command("late/pump");
         peer.look_up_missing();
       },
       2},
      {"the file gone",
       [&] {
         peer.forget_mapping();
         peer.resolve();
       },
       0},
      {"unreadable",
       [&] {
         peer.mapping_unreadable("cannot open mapping.json");
         peer.resolve();
       },
       1},
      {"a good file",
       [&] {
         load("{}");
         peer.resolve();
       },
       0},
  };
  for (const Step& step : steps) {
    step.act();
    EXPECT_EQ(peer.mapping_problems(), step.problems) << step.what;
    EXPECT_EQ(last_count(sim.logs), step.problems) << step.what;
  }
}

}  // namespace
}  // namespace brenlow::xplane
