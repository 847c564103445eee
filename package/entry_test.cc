// Tests of entry.tp, the description Touch Portal reads, as the build makes it:
// its shape, its version, and that it declares exactly the actions and the
// connectors the plugin handles, with the data fields it reads.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/action_dispatch.h"
#include "host/flaps_connector.h"
#include "host/pick_actions.h"
#include "host/touch_portal_states.h"
#include "host/xp_actions.h"
#include "plugin.h"

namespace brenlow {
namespace {

using nlohmann::json;

json read_json(const std::filesystem::path& path) {
  std::ifstream file(path);
  return json::parse(file, nullptr, /*allow_exceptions=*/false);
}

json read_entry() { return read_json(BRENLOW_ENTRY_TP); }

TEST(EntryTp, HasTheKeysTouchPortalNeeds) {
  const json entry = read_entry();
  ASSERT_TRUE(entry.is_object()) << BRENLOW_ENTRY_TP << " is not a JSON object";
  EXPECT_EQ(entry.value("sdk", 0), 6);
  EXPECT_EQ(entry.value("api", 0), 7);
  EXPECT_TRUE(entry.value("version", json()).is_number_integer());
  EXPECT_EQ(entry.value("id", ""), "brenlow");
  EXPECT_FALSE(entry.value("name", "").empty());
  // The start commands name the package's root folder and program.
  EXPECT_EQ(entry.value("plugin_start_cmd_linux", ""),
            "sh %TP_PLUGIN_FOLDER%brenlow/start.sh");
  EXPECT_EQ(entry.value("plugin_start_cmd_mac", ""),
            "sh %TP_PLUGIN_FOLDER%brenlow/start.sh");
  EXPECT_EQ(entry.value("plugin_start_cmd_windows", ""),
            R"("%TP_PLUGIN_FOLDER%brenlow\brenlow.exe")");
  EXPECT_EQ(entry.value("plugin_start_cmd", ""),
            entry.value("plugin_start_cmd_windows", ""));

  ASSERT_TRUE(entry["categories"].is_array());
  ASSERT_FALSE(entry["categories"].empty());
  const auto folder = std::filesystem::path(BRENLOW_PACKAGE_SOURCES);
  for (const auto& category : entry["categories"]) {
    const std::string id = category.value("id", "");
    EXPECT_TRUE(id.starts_with("brenlow.")) << id;
    EXPECT_FALSE(category.value("name", "").empty()) << id;
    // The plugin creates its other states at run time; only X-Plane's side,
    // in a category of its own without actions, and learning, beside the
    // actions that pick and learn, are declared here.
    const bool status = id == "brenlow.xplane";
    const bool declares_states = status || id == "brenlow.xp";
    EXPECT_EQ(category.value("actions", json::array()).empty(), status) << id;
    EXPECT_EQ(category.value("states", json::array()).empty(), !declares_states) << id;
    const std::string icon = category.value("imagepath", "");
    const std::string prefix = "%TP_PLUGIN_FOLDER%brenlow/";
    ASSERT_TRUE(icon.starts_with(prefix)) << icon;
    EXPECT_TRUE(std::filesystem::exists(folder / icon.substr(prefix.size()))) << icon;
  }
}

TEST(EntryTp, DeclaresExactlyTheActionsThePluginHandles) {
  const json entry = read_entry();
  ASSERT_TRUE(entry.is_object());
  std::multiset<std::string> declared;
  for (const auto& category : entry["categories"]) {
    for (const auto& action : category["actions"]) {
      const std::string id = action.value("id", "");
      declared.insert(id);
      EXPECT_EQ(action.value("type", ""), "communicate") << id;
      EXPECT_FALSE(action.value("name", "").empty()) << id;
      EXPECT_FALSE(action.value("prefix", "").empty()) << id;
      // Only the START button and the X-Plane commands (typed or picked) can
      // sit in a button's On Hold tab: the plugin handles no other action's
      // down and up.
      EXPECT_EQ(action.value("hasHoldFunctionality", false),
                id == host::MAGNETOS_START_PRESS || id == host::XP_COMMAND ||
                    id == host::XP_PICK_COMMAND)
          << id;
    }
  }
  std::multiset<std::string> handled = {
      std::string(host::MAGNETOS_START_PRESS), std::string(host::MAGNETOS_START_RELEASE),
      std::string(host::XP_COMMAND),           std::string(host::XP_DATAREF_SET),
      std::string(host::XP_DATAREF_TOGGLE),    std::string(host::XP_DATAREF_STEP),
      std::string(host::XP_PICK_COMMAND),      std::string(host::XP_PICK_TOGGLE),
      std::string(host::XP_PICK_SET),          std::string(host::XP_LEARN)};
  for (const auto& action : host::action_map())
    handled.insert(std::string(action.action_id));
  EXPECT_EQ(declared, handled);
  EXPECT_EQ(declared.size(), 66u);
}

TEST(EntryTp, VersionIsTheProjectVersionAsOneNumber) {
  // Touch Portal takes an integer and tells a newer package by it:
  // major * 10000 + minor * 100 + patch. version.json beside it, made by the
  // same build, carries the same version as text.
  int major = -1, minor = -1, patch = -1;
  char dot1 = 0, dot2 = 0;
  std::istringstream(BRENLOW_PROJECT_VERSION) >> major >> dot1 >> minor >> dot2 >> patch;
  ASSERT_TRUE(dot1 == '.' && dot2 == '.' && patch >= 0) << BRENLOW_PROJECT_VERSION;
  const json entry = read_entry();
  ASSERT_TRUE(entry.is_object());
  ASSERT_TRUE(entry.value("version", json()).is_number_integer())
      << entry.value("version", json());
  EXPECT_EQ(entry["version"].get<int>(), major * 10000 + minor * 100 + patch);
  const auto version_json =
      read_json(std::filesystem::path(BRENLOW_ENTRY_TP).parent_path() / "version.json");
  EXPECT_EQ(version_json.value("touchportal_plugin", ""), BRENLOW_PROJECT_VERSION);
}

TEST(EntryTp, DeclaresTheFlapsAndTheDatarefSliders) {
  const json entry = read_entry();
  ASSERT_TRUE(entry.is_object());
  std::vector<json> connectors;
  for (const auto& category : entry["categories"]) {
    for (const auto& connector : category.value("connectors", json::array()))
      connectors.push_back(connector);
  }
  ASSERT_EQ(connectors.size(), 2u);
  const json& flaps = connectors[0];
  EXPECT_EQ(flaps.value("id", ""), host::FLAPS_CONNECTOR_ID);
  EXPECT_EQ(flaps.value("name", ""), "Flaps");
  EXPECT_FALSE(flaps.value("format", "").empty());
  // No data fields: Touch Portal's long id for it is then exactly
  // "pc_brenlow_<id>", the form the plugin's updates use.
  EXPECT_EQ(flaps.value("data", json::array()), json::array());
  EXPECT_EQ(connectors[1].value("id", ""), "brenlow.connector.xp_dataref");
}

TEST(EntryTp, DeclaresTheAnyAircraftItemsWithTheFieldsThePluginReads) {
  struct Field {
    std::string id, type;
    json default_value;
    bool decimals;
    json choices = nullptr;  // a choice's valueChoices
  };
  struct Item {
    std::string id, kind;  // kind: "actions" or "connectors"
    bool hold;
    std::vector<Field> data;
  } items[] = {
      {"brenlow.xp.command",
       "actions",
       true,
       {{"brenlow.xp.command.name", "text", "sim/lights/landing_lights_toggle", false}}},
      {"brenlow.xp.dataref.set",
       "actions",
       false,
       {{"brenlow.xp.dataref.set.name", "text", "", false},
        {"brenlow.xp.dataref.set.value", "number", 0, true}}},
      {"brenlow.xp.dataref.toggle",
       "actions",
       false,
       {{"brenlow.xp.dataref.toggle.name", "text", "", false}}},
      {"brenlow.xp.dataref.step",
       "actions",
       false,
       {{"brenlow.xp.dataref.step.name", "text", "", false},
        {"brenlow.xp.dataref.step.step", "number", 1, true},
        {"brenlow.xp.dataref.step.min", "number", 0, true},
        {"brenlow.xp.dataref.step.max", "number", 360, true},
        {"brenlow.xp.dataref.step.ends", "choice", "wrap", false, {"wrap", "stop"}}}},
      // The pick actions' group lists start with the learned names' group
      // alone (the peer's groups come once it is heard), their name lists
      // empty (a group's names come when one is picked).
      {"brenlow.xp.pick.command",
       "actions",
       true,
       {{"brenlow.xp.pick.command.group", "choice", "(learned)", false, {"(learned)"}},
        {"brenlow.xp.pick.command.name", "choice", "", false, json::array()}}},
      {"brenlow.xp.pick.toggle",
       "actions",
       false,
       {{"brenlow.xp.pick.toggle.group", "choice", "(learned)", false, {"(learned)"}},
        {"brenlow.xp.pick.toggle.name", "choice", "", false, json::array()}}},
      {"brenlow.xp.pick.set",
       "actions",
       false,
       {{"brenlow.xp.pick.set.group", "choice", "(learned)", false, {"(learned)"}},
        {"brenlow.xp.pick.set.name", "choice", "", false, json::array()},
        {"brenlow.xp.pick.set.value", "number", 0, true}}},
      {"brenlow.xp.learn",
       "actions",
       false,
       {{"brenlow.xp.learn.do", "choice", "Start", false, {"Start", "Stop"}}}},
      {"brenlow.connector.xp_dataref",
       "connectors",
       false,
       {{"brenlow.connector.xp_dataref.name", "text", "", false},
        {"brenlow.connector.xp_dataref.min", "number", 0, true},
        {"brenlow.connector.xp_dataref.max", "number", 1, true}}},
  };
  const json entry = read_entry();
  ASSERT_TRUE(entry.is_object());
  const json* category = nullptr;
  for (const auto& c : entry["categories"]) {
    if (c.value("id", "") == "brenlow.xp") category = &c;
  }
  ASSERT_NE(category, nullptr);
  EXPECT_EQ(category->value("name", ""), "X-Plane: any aircraft");
  EXPECT_EQ(category->value("actions", json::array()).size() +
                category->value("connectors", json::array()).size(),
            std::size(items));
  for (const auto& item : items) {
    SCOPED_TRACE(item.id);
    const json items_of_kind = category->value(item.kind, json::array());
    const json* found = nullptr;
    for (const auto& declared : items_of_kind) {
      if (declared.value("id", "") == item.id) found = &declared;
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->value("hasHoldFunctionality", false), item.hold);
    const json data = found->value("data", json::array());
    ASSERT_EQ(data.size(), item.data.size());
    const std::string format = found->value("format", "");
    for (std::size_t i = 0; i < data.size(); ++i) {
      const Field& want = item.data[i];
      EXPECT_EQ(data[i].value("id", ""), want.id);
      EXPECT_EQ(data[i].value("type", ""), want.type) << want.id;
      EXPECT_EQ(data[i].value("default", json()), want.default_value) << want.id;
      EXPECT_EQ(data[i].value("allowDecimals", false), want.decimals) << want.id;
      EXPECT_FALSE(data[i].value("label", "").empty()) << want.id;
      if (want.type == "choice") {
        EXPECT_EQ(data[i].value("valueChoices", json()), want.choices) << want.id;
      }
      // Every field shows inline.
      EXPECT_NE(format.find("{$" + want.id + "$}"), std::string::npos) << format;
    }
    if (item.kind == "actions") {
      EXPECT_TRUE(found->value("tryInline", false));
    }
  }
}

// X-Plane's side and learning are declared, so that Touch Portal lists their
// states while a page is built, before the plugin runs: the ids the plugin
// updates, with the values it shows before anything is known.
TEST(EntryTp, DeclaresXplanesSideAndLearningAsStates) {
  struct State {
    std::string_view id;
    std::string desc, default_value;
  };
  struct Category {
    std::string id, name;
    std::vector<State> states;
    json first_choices;
  } categories[] = {
      {"brenlow.xplane",
       "X-Plane: status",
       {{host::xplane_state_id(XplaneFact::kConnected), "X-Plane connected", "No"},
        {host::xplane_state_id(XplaneFact::kAircraft), "X-Plane aircraft", ""},
        {host::xplane_state_id(XplaneFact::kProfile), "Profile in use", "none"},
        {host::xplane_state_id(XplaneFact::kProblems), "Mapping problems", "0"},
        {host::xplane_state_id(XplaneFact::kLastProblem), "Last problem", ""}},
       {"Yes", "No"}},
      {"brenlow.xp",
       "X-Plane: any aircraft",
       {{host::learn_state_id(LearnFact::kLearning), "Learning", "OFF"},
        {host::learn_state_id(LearnFact::kCommand), "Last command learned", ""},
        {host::learn_state_id(LearnFact::kDataref), "Last dataref learned", ""},
        {host::learn_state_id(LearnFact::kValue), "Its value", ""}},
       {"ON", "OFF", "STARTING"}},
  };
  const json entry = read_entry();
  ASSERT_TRUE(entry.is_object());
  for (const Category& want : categories) {
    SCOPED_TRACE(want.id);
    const json* category = nullptr;
    for (const auto& c : entry["categories"]) {
      if (c.value("id", "") == want.id) category = &c;
    }
    ASSERT_NE(category, nullptr);
    EXPECT_EQ(category->value("name", ""), want.name);
    const json declared = category->value("states", json::array());
    ASSERT_EQ(declared.size(), want.states.size());
    for (std::size_t i = 0; i < declared.size(); ++i) {
      EXPECT_EQ(declared[i].value("id", ""), want.states[i].id);
      EXPECT_EQ(declared[i].value("desc", ""), want.states[i].desc);
      EXPECT_EQ(declared[i].value("default", json()), want.states[i].default_value);
      EXPECT_TRUE(declared[i].value("type", "") == "text" ||
                  declared[i].value("type", "") == "choice");
    }
    EXPECT_EQ(declared[0].value("valueChoices", json()), want.first_choices);
  }
}

// A page that follows the aircraft, or X-Plane coming and going: Touch
// Portal's "When ... becomes" events on the states the plugin updates, API 7
// events whose format carries the value.
TEST(EntryTp, DeclaresTheEventsOnXplanesSide) {
  const json entry = read_entry();
  ASSERT_TRUE(entry.is_object());
  std::vector<json> events;
  for (const auto& category : entry["categories"]) {
    const json declared = category.value("events", json::array());
    if (!declared.empty()) {
      EXPECT_EQ(category.value("id", ""), "brenlow.xplane");
    }
    events.insert(events.end(), declared.begin(), declared.end());
  }
  const struct {
    std::string id;
    std::string_view state;
    std::string name, value_type;
    json choices;  // null: none
  } want[] = {
      {"brenlow.event.xplane.aircraft", host::xplane_state_id(XplaneFact::kAircraft),
       "When X-Plane's aircraft becomes \u2026", "text", nullptr},
      {"brenlow.event.xplane.connected",
       host::xplane_state_id(XplaneFact::kConnected),
       "When X-Plane connected becomes \u2026",
       "choice",
       {"Yes", "No"}},
  };
  ASSERT_EQ(events.size(), std::size(want));
  for (std::size_t i = 0; i < events.size(); ++i) {
    const json& event = events[i];
    SCOPED_TRACE(want[i].id);
    EXPECT_EQ(event.value("id", ""), want[i].id);
    EXPECT_EQ(event.value("name", ""), want[i].name);
    EXPECT_EQ(event.value("type", ""), "communicate");
    EXPECT_EQ(event.value("valueType", ""), want[i].value_type);
    EXPECT_EQ(event.value("valueStateId", ""), want[i].state);
    EXPECT_EQ(event.value("valueChoices", json()), want[i].choices);
    const std::string format = event.value("format", "");
    EXPECT_NE(format.find("$val"), std::string::npos) << format;
    // The name's words before the dots, then the value.
    EXPECT_EQ(format, want[i].name.substr(0, want[i].name.size() - 3) + "$val");
  }
}

}  // namespace
}  // namespace brenlow
