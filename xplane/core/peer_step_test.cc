// Tests of a knob's step on a dataref by name ({"xp_dataref": ..., "step": ...})
// against a fake simulator: wrap and stop, in each number type, at and beyond
// the ends, and the fields that get nothing written.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xplane/core/fake_sim.h"
#include "xplane/core/peer.h"

namespace brenlow::xplane {
namespace {

std::string xp_step(std::string_view name, std::string_view step, std::string_view min,
                    std::string_view max, std::string_view wrap) {
  return R"({"xp_dataref": ")" + std::string(name) + R"(", "step": )" +
         std::string(step) + R"(, "min": )" + std::string(min) + R"(, "max": )" +
         std::string(max) + R"(, "wrap": )" + std::string(wrap) + "}";
}

struct StepFixture {
  StepFixture() : peer(sim, [](std::string_view) {}) {
    sim.add_typed_dataref("acme/int", Sim::kTypeInt);
    sim.add_typed_dataref("acme/float", Sim::kTypeFloat);
    sim.add_typed_dataref("acme/double", Sim::kTypeDouble);
    sim.add_typed_dataref("acme/ints", Sim::kTypeIntArray, 8);
    sim.add_typed_dataref("acme/floats", Sim::kTypeFloatArray, 8);
    sim.add_typed_dataref("acme/bytes", Sim::kTypeData, 40);
    sim.add_typed_dataref("acme/read_only", Sim::kTypeFloat);
    sim.set_read_only("acme/read_only");
    peer.resolve();
    peer.tick();
    sim.logs.clear();
  }
  FakeSim sim;
  Peer peer;
};

TEST(PeerStep, WrapsOrStopsInTheDatarefsOwnType) {
  struct Case {
    const char* name;  // the dataref, at `start`
    double start;
    const char* step;
    const char* min;
    const char* max;
    const char* wrap;
    const char* written;  // the one write the fake saw
  };
  const std::vector<Case> cases = {
      // A heading bug: 360 is 0, both ways.
      {"acme/int", 359, "1", "0", "360", "true", "write acme/int = 0"},
      {"acme/int", 0, "-1", "0", "360", "true", "write acme/int = 359"},
      {"acme/float", 359.5, "1", "0", "360", "true", "write acme/float = 0.5"},
      {"acme/double", 10, "-25", "0", "360", "true", "write acme/double = 345"},
      // More than one turn at once, and a range that is not from 0.
      {"acme/int", 350, "725", "0", "360", "true", "write acme/int = 355"},
      {"acme/int", 9, "2", "-10", "10", "true", "write acme/int = -9"},
      // At max, and beyond both ends, before the step.
      {"acme/double", 360, "0", "0", "360", "true", "write acme/double = 0"},
      {"acme/double", 400, "0", "0", "360", "true", "write acme/double = 40"},
      {"acme/double", -370, "0", "0", "360", "true", "write acme/double = 350"},
      // A float just under max plus a small step rounds to max as a float: min.
      {"acme/float", 359.99, "0.01", "0", "360", "true", "write acme/float = 0"},
      // Stop: clamped to [min, max], max included.
      {"acme/float", 359.5, "1", "0", "360", "false", "write acme/float = 360"},
      {"acme/int", 0, "-1", "0", "360", "false", "write acme/int = 0"},
      {"acme/double", 500, "-1", "0", "360", "false", "write acme/double = 360"},
      {"acme/double", -5, "1", "0", "360", "false", "write acme/double = 0"},
      {"acme/floats[1]", 0.9, "0.25", "0", "1", "false", "write acme/floats[1] = 1"},
      // Whole numbers: the step rounded in, never past a fractional end.
      {"acme/ints[2]", 5, "2.6", "0", "10", "false", "write acme/ints[2] = 8"},
      {"acme/int", 9, "5", "0", "10.5", "false", "write acme/int = 10"},
  };
  for (const auto& c : cases) {
    const std::string datagram = xp_step(c.name, c.step, c.min, c.max, c.wrap);
    StepFixture f;
    f.sim.value(c.name) = c.start;
    f.peer.handle_datagram(datagram);
    EXPECT_EQ(f.sim.calls, std::vector<std::string>{c.written}) << datagram;
    EXPECT_EQ(
        f.sim.logs,
        std::vector<std::string>{"first message from brenlow's Touch Portal plugin"})
        << datagram;
  }
}

// Nothing written, one log line per cause and name; the same fault on another
// name is logged again, a good step still works.
TEST(PeerStep, BadFieldsAndDatarefsWriteNothing) {
  const std::string bad_fields =
      R"(: "step", "min" and "max" must be finite numbers and "wrap" true or false )"
      "(ignored)";
  struct Case {
    std::string datagram;  // sent twice
    std::string logged;
  };
  const std::vector<Case> cases = {
      {xp_step("acme/int", "1", "360", "0", "true"),
       R"(xp_dataref "acme/int": "min" must be below "max" (ignored))"},
      {xp_step("acme/int", "1", "5", "5", "false"),
       R"(xp_dataref "acme/int": "min" must be below "max" (ignored))"},
      {xp_step("acme/int", R"("1")", "0", "360", "true"),
       R"(xp_dataref "acme/int")" + bad_fields},
      {xp_step("acme/int", "true", "0", "360", "true"),
       R"(xp_dataref "acme/int")" + bad_fields},
      {xp_step("acme/int", "1", "null", "360", "true"),
       R"(xp_dataref "acme/int")" + bad_fields},
      {xp_step("acme/int", "1", "0", "360", "1"),
       R"(xp_dataref "acme/int")" + bad_fields},
      {R"({"xp_dataref": "acme/int", "step": 1, "min": 0, "max": 360})",
       R"(xp_dataref "acme/int")" + bad_fields},
      {R"({"xp_dataref": "acme/int", "step": 1, "set": 2, "min": 0, "max": 9, "wrap": true})",
       R"(xp_dataref: needs "set": <number>, "toggle": true or "step": <number> (ignored))"},
      {xp_step("acme/read_only", "1", "0", "360", "true"),
       R"(dataref "acme/read_only" is not writable (ignored))"},
      {xp_step("acme/bytes", "1", "0", "360", "true"),
       R"(dataref "acme/bytes" holds no number (ignored))"},
      {xp_step("acme/ints[8]", "1", "0", "360", "true"),
       R"(dataref "acme/ints[8]" is beyond the array's end (ignored))"},
      {xp_step("acme/none", "1", "0", "360", "true"),
       R"(no dataref "acme/none" in this X-Plane (ignored))"},
  };
  for (const auto& c : cases) {
    StepFixture f;
    f.peer.handle_datagram(c.datagram);
    f.peer.handle_datagram(c.datagram);
    EXPECT_TRUE(f.sim.calls.empty()) << c.datagram;
    EXPECT_EQ(f.sim.logs,
              (std::vector<std::string>{
                  "first message from brenlow's Touch Portal plugin", c.logged}))
        << c.datagram;
    f.peer.handle_datagram(xp_step("acme/float", "1", "0", "360", "true"));
    EXPECT_EQ(f.sim.calls, std::vector<std::string>{"write acme/float = 1"})
        << c.datagram;
  }
  StepFixture f;
  f.peer.handle_datagram(xp_step("acme/int", "1", "9", "0", "true"));
  f.peer.handle_datagram(xp_step("acme/double", "1", "9", "0", "true"));
  EXPECT_EQ(f.sim.logs,
            (std::vector<std::string>{
                "first message from brenlow's Touch Portal plugin",
                R"(xp_dataref "acme/int": "min" must be below "max" (ignored))",
                R"(xp_dataref "acme/double": "min" must be below "max" (ignored))"}));
}

}  // namespace
}  // namespace brenlow::xplane
