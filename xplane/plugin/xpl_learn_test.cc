// Learning through the real brenlow.xpl in the fake X-Plane's engine, in this
// process, on simulated time: the menu item turns it on, the pilot flips a
// command and a dataref, brenlow hears their names over UDP, and every
// handler is gone once learning stops (the menu, brenlow, another aircraft,
// Disable); a reload of mapping.json leaves it on. The fake X-Plane offers the
// catalogue's view by name.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xplane/core/catalogue_types.h"
#include "xplane/plugin/xpl_in_process.h"

namespace brenlow::xplane {
namespace {

constexpr const char* LEARN_ITEM = "Plugins/brenlow/Learn what I flip";
constexpr const char* SAID_ON = R"({"type": "xp_learning", "on": true})";
constexpr const char* SAID_OFF = R"({"type": "xp_learning", "on": false})";

CatalogueDataref catalogue_dataref(const std::string& name, int index = -1,
                                   bool writable = true) {
  CatalogueDataref d;
  d.name = index < 0 ? name : name + "[" + std::to_string(index) + "]";
  d.path_bytes = static_cast<std::uint32_t>(name.size());
  d.index = index;
  d.writable = writable;
  return d;
}

// The catalogue as brenlow.xpl would have built it (sorted by bytes).
const std::vector<std::string> COMMANDS = {"sim/lights/beacon_lights_toggle",
                                           "sim/not/in_this_aircraft", "test/trim_up"};
const std::vector<CatalogueDataref> DATAREFS = {
    catalogue_dataref("sim/cockpit2/switches/avionics_power_on"),
    catalogue_dataref("test/clock"), catalogue_dataref("test/panel", 0),
    catalogue_dataref("test/panel", 2), catalogue_dataref("test/placard", -1, false)};
const CatalogueView VIEW{COMMANDS, DATAREFS};

const CatalogueView* offered_view() { return &VIEW; }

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
                     {"test/placard", xplmType_Int, 1, true, false}};
  config.symbols["brenlow_catalogue_view"] = reinterpret_cast<void*>(&offered_view);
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
  EXPECT_EQ(xplane_->handlers_on_others(), 2);  // one command is not found
  xplane_->flip_command("test/trim_up");
  brenlow_.send(R"({"xp_command": "test/trim_up"})");  // brenlow's own: not learned
  xplane_->flip_dataref("test/panel[2]", 1);
  xplane_->flip_dataref("test/placard", 1);  // read-only by the catalogue
  xplane_->flip_dataref("test/clock", 1000);
  frames(3);
  EXPECT_EQ(
      heard(),
      (std::vector<std::string>{
          SAID_ON, R"({"type": "xp_learned", "kind": "command", "name": "test/trim_up"})",
          R"({"type": "xp_learned", "kind": "dataref", "name": "test/panel[2]", "value": 1})"}))
      << all_lines();
  EXPECT_EQ(count("command once test/trim_up"), 1);

  // A reload of mapping.json leaves it on, nothing registered again.
  ASSERT_TRUE(xplane_->run_command("brenlow/reload_mapping"));
  frames(2);
  EXPECT_TRUE(xplane_->menu_item_checked(LEARN_ITEM));
  EXPECT_EQ(xplane_->handlers_on_others(), 2);
  xplane_->flip_command("test/trim_up");
  frames(1);
  EXPECT_EQ(heard(),
            std::vector<std::string>{
                R"({"type": "xp_learned", "kind": "command", "name": "test/trim_up"})"});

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
  frames(1);
  EXPECT_EQ(xplane_->handlers_on_others(), 2);
  unload();
  EXPECT_EQ(heard(), (std::vector<std::string>{SAID_ON, SAID_OFF}));
  EXPECT_EQ(count("brenlow: learning off (disabled)"), 1);
  EXPECT_EQ(xplane_->problems(), 0) << all_lines();
}

}  // namespace
}  // namespace brenlow::xplane
