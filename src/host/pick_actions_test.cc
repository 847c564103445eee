// Tests of the pick actions' lists: which listChange asks for names, and
// how the answer reaches the instance being edited.

#include "host/pick_actions.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "testing/bridge_fixture.h"

namespace brenlow::host {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

json list_change(json action, json list, json instance, json value) {
  json message = {{"type", "listChange"}, {"pluginId", "brenlow"}};
  for (auto [key, v] : {std::pair{"actionId", action},
                        {"listId", list},
                        {"instanceId", instance},
                        {"value", value}}) {
    if (!v.is_null()) message[key] = v;
  }
  return message;
}

class PickListTest : public test::BridgeFixture {
 protected:
  /// Waits until the bridge has shown `call`, 5 s at most.
  bool shown(const test::CallRecorder::Call& call) {
    for (auto deadline = std::chrono::steady_clock::now() + 5s;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(5ms)) {
      const auto calls = sink.calls();
      if (std::find(calls.begin(), calls.end(), call) != calls.end()) return true;
    }
    return false;
  }
};

TEST_F(PickListTest, AGroupPickedAsksForItsNamesForThatInstanceOnly) {
  auto& bridge = start_bridge();
  // The peer is heard: the groups are asked for, then a group's names for
  // each listChange that is a pick action's group list (in the order the
  // worker takes them: a last one marks the end).
  send_state(R"({"type": "xp_hello", "version": "1"})");
  ASSERT_TRUE(peer.wait_for(
      [](const auto& texts) {
        return std::find(texts.begin(), texts.end(), R"({"xp_find": "datarefs"})") !=
               texts.end();
      },
      5s));
  const std::string long_instance(257, 'i');
  const json cases[] = {
      list_change("brenlow.xp.pick.toggle", "brenlow.xp.pick.toggle.group", "i1",
                  "sim/cockpit2/electrical"),
      list_change("brenlow.xp.pick.set", "brenlow.xp.pick.set.group", "i2",
                  "(top level)"),
      list_change("brenlow.xp.pick.command", "brenlow.xp.pick.command.group", "i3",
                  "sim/lights"),
      // The cockpit's group and a run are groups too.
      list_change("brenlow.xp.pick.command", "brenlow.xp.pick.command.group", "i7",
                  "(this cockpit) (2)"),
      list_change("brenlow.xp.pick.toggle", "brenlow.xp.pick.toggle.group", "i8",
                  "sim/weapons (12)"),
      // Not a group list of ours, no instance, or no group: ignored.
      list_change("brenlow.xp.pick.command", "brenlow.xp.pick.command.name", "i3",
                  "sim/x"),
      list_change("brenlow.xp.dataref.step", "brenlow.xp.dataref.step.ends", "i4",
                  "wrap"),
      list_change("brenlow.xp.pick.toggle", "brenlow.xp.pick.set.group", "i1", "sim/x"),
      list_change("brenlow.xp.pick.toggle", "brenlow.xp.pick.toggle.group", nullptr,
                  "sim/x"),
      list_change("brenlow.xp.pick.toggle", "brenlow.xp.pick.toggle.group", "", "sim/x"),
      list_change("brenlow.xp.pick.toggle", "brenlow.xp.pick.toggle.group", long_instance,
                  "sim/x"),
      list_change("brenlow.xp.pick.toggle", "brenlow.xp.pick.toggle.group", 5, "sim/x"),
      list_change("brenlow.xp.pick.toggle", "brenlow.xp.pick.toggle.group", "i1",
                  "sim x"),
      list_change("brenlow.xp.pick.toggle", "brenlow.xp.pick.toggle.group", "i1",
                  "sim//x"),
      list_change("brenlow.xp.pick.toggle", "brenlow.xp.pick.toggle.group", "i1",
                  nullptr),
      list_change(nullptr, "brenlow.xp.pick.toggle.group", "i1", "sim/x"),
      list_change("brenlow.xp.pick.toggle", "brenlow.xp.pick.toggle.group", "i6", "last"),
  };
  for (const auto& c : cases) onListChange(bridge, c);
  const std::string last = R"({"xp_find": "datarefs", "group": "last"})";
  ASSERT_TRUE(peer.wait_for(
      [&](const auto& texts) { return !texts.empty() && texts.back() == last; }, 5s));
  auto asked = peer.texts();
  std::erase_if(asked, [](const std::string& t) { return t.find("group") == t.npos; });
  EXPECT_EQ(asked,
            (std::vector<std::string>{
                R"({"xp_find": "datarefs", "group": "sim/cockpit2/electrical"})",
                R"~({"xp_find": "datarefs", "group": "(top level)"})~",
                R"({"xp_find": "commands", "group": "sim/lights"})",
                R"~({"xp_find": "commands", "group": "(this cockpit) (2)"})~",
                R"~({"xp_find": "datarefs", "group": "sim/weapons (12)"})~", last}));

  // The answer fills the name list of the instance that asked, of its action.
  send_state(
      R"({"type": "xp_found", "kind": "commands", "group": "sim/lights", "names": ["sim/lights/a", "sim/lights/b"], "part": 1, "parts": 1})");
  EXPECT_TRUE(shown(
      {"show_names", "brenlow.xp.pick.command.name", "sim/lights/a|sim/lights/b", "i3"}));
  // The learned group is brenlow's own, asked of no one: learned names come
  // from the peer's xp_learned.
  send_state(
      R"({"type": "xp_learned", "kind": "command", "name": "sim/lights/taxi_lights_on"})");
  EXPECT_TRUE(logs.wait_for_line(
      "INFO:brenlow:X-Plane learned the command sim/lights/taxi_lights_on", 5s));
  const auto sent = datagrams_during([&] {
    onListChange(bridge, list_change("brenlow.xp.pick.command",
                                     "brenlow.xp.pick.command.group", "i5", "(learned)"));
  });
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(shown(
      {"show_names", "brenlow.xp.pick.command.name", "sim/lights/taxi_lights_on", "i5"}));
}

}  // namespace
}  // namespace brenlow::host
