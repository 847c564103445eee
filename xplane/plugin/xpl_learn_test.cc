// Learning through the real brenlow.xpl in the fake X-Plane's engine, in this
// process, on simulated time: the menu item turns it on, the pilot flips a
// command and a dataref, brenlow hears their names over UDP, and every
// handler is gone once learning stops (the menu, brenlow, another aircraft,
// Disable); a reload of mapping.json leaves it on. Learning walks the
// plugin's own catalogue: the fake's Commands.txt and its dataref list.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "xplane/plugin/xpl_in_process.h"

namespace brenlow::xplane {
namespace {

constexpr const char* LEARN_ITEM = "Plugins/brenlow/Learn what I flip";
constexpr const char* SAID_ON = R"({"type": "xp_learning", "on": true, "ready": false})";
constexpr const char* SAID_READY =
    R"({"type": "xp_learning", "on": true, "ready": true})";
constexpr const char* SAID_OFF =
    R"({"type": "xp_learning", "on": false, "ready": false})";

class XplLearn : public XplInProcess {
 protected:
  /// The learning datagrams that arrived since the last call.
  std::vector<std::string> heard() {
    std::vector<std::string> out;
    while (auto d = states_.receive()) {
      if (d->find("\"xp_learn") != std::string::npos) out.push_back(*d);
    }
    return out;
  }
  Udp states_{5051};
};

TEST_F(XplLearn, TheMenuItemLearnsWhatThePilotFlips) {
  ASSERT_TRUE(states_.bound()) << "port 5051 is taken";
  HostConfig config;
  config.datarefs = {{"test/clock", xplmType_Float, 1, true, false},
                     {"test/panel", xplmType_FloatArray, 4, true, false},
                     {"test/placard", xplmType_Int, 1, false, false}};
  // X-Plane's list of commands; one of them this aircraft does not have.
  const auto plugins = dir_.path / "X-Plane/Resources/plugins";
  std::filesystem::create_directories(plugins);
  std::ofstream(plugins / "Commands.txt", std::ios::binary)
      << "sim/lights/beacon_lights_toggle  Beacon lights toggle\n"
         "sim/not/in_this_aircraft  Nothing here\n"
         "test/trim_up\tTrim up\n";
  load(config);
  ASSERT_EQ(xplane_->menu_items(MENU).back(), "Learn what I flip");
  EXPECT_FALSE(xplane_->menu_item_checked(LEARN_ITEM));

  ASSERT_TRUE(xplane_->click_menu(LEARN_ITEM));
  frames(2);
  EXPECT_TRUE(xplane_->menu_item_checked(LEARN_ITEM));
  // The clock runs while the baseline is taken: noise.
  for (int i = 0; i < 240; ++i) {
    xplane_->flip_dataref("test/clock", i);
    frames(1);
  }
  // Every command of the catalogue this X-Plane has (its list's and the
  // mapping's), the one it lacks not.
  const int watched = xplane_->handlers_on_others();
  EXPECT_GT(watched, 2);
  xplane_->flip_command("test/trim_up");
  brenlow_.send(R"({"xp_command": "test/trim_up"})");  // brenlow's own: not learned
  xplane_->flip_dataref("test/panel[2]", 1);
  xplane_->flip_dataref("test/placard", 1);  // read-only by the catalogue
  xplane_->flip_dataref("test/clock", 1000);
  frames(3);
  EXPECT_EQ(
      heard(),
      (std::vector<std::string>{
          SAID_ON, SAID_READY,
          R"({"type": "xp_learned", "kind": "command", "name": "test/trim_up", "words": "Trim up"})",
          R"({"type": "xp_learned", "kind": "dataref", "name": "test/panel[2]", "value": 1})"}))
      << all_lines();
  EXPECT_EQ(count("command once test/trim_up"), 1);

  // A reload of mapping.json leaves it on, nothing registered again.
  ASSERT_TRUE(xplane_->run_command("brenlow/reload_mapping"));
  frames(2);
  EXPECT_TRUE(xplane_->menu_item_checked(LEARN_ITEM));
  EXPECT_EQ(xplane_->handlers_on_others(), watched);
  xplane_->flip_command("test/trim_up");
  frames(1);
  EXPECT_EQ(
      heard(),
      std::vector<std::string>{
          R"({"type": "xp_learned", "kind": "command", "name": "test/trim_up", "words": "Trim up"})"});

  ASSERT_TRUE(xplane_->click_menu(LEARN_ITEM));
  frames(2);
  EXPECT_FALSE(xplane_->menu_item_checked(LEARN_ITEM));
  EXPECT_EQ(xplane_->handlers_on_others(), 0);
  xplane_->flip_command("test/trim_up");
  frames(2);
  EXPECT_EQ(heard(), std::vector<std::string>{SAID_OFF});

  // brenlow turns it on; another aircraft turns it off.
  brenlow_.send(R"({"xp_learn": true})");
  frames(2);
  EXPECT_TRUE(xplane_->menu_item_checked(LEARN_ITEM));
  xplane_->load_aircraft("Baron_58.acf", "BE58");
  frames(2);
  EXPECT_FALSE(xplane_->menu_item_checked(LEARN_ITEM));
  EXPECT_EQ(xplane_->handlers_on_others(), 0);
  EXPECT_EQ(heard(), (std::vector<std::string>{SAID_ON, SAID_OFF}));

  // Disabled while it learns: brenlow hears it stop, no handler is left.
  brenlow_.send(R"({"xp_learn": true})");
  seconds(1);  // the catalogue is built again for this aircraft first
  EXPECT_GT(xplane_->handlers_on_others(), 0);
  unload();
  EXPECT_EQ(heard(), (std::vector<std::string>{SAID_ON, SAID_OFF}));
  EXPECT_EQ(count("brenlow: learning off (disabled)"), 1);
  EXPECT_EQ(xplane_->problems(), 0) << all_lines();
}

}  // namespace
}  // namespace brenlow::xplane
