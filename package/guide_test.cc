// Tests of the texts a pilot reads (README.md, the download's guide and
// INSTALL.txt) against entry.tp as the build makes it: the actions and
// categories they name are the ones Touch Portal shows, and the guide's
// tables of names are brenlow's own.

// g++ 12 with AddressSanitizer warns that std::regex's own std::function
// "may be used uninitialized" inside <regex>: a false report on the library's
// code, not this file's.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/action_dispatch.h"
#include "host/touch_portal_states.h"
#include "protocol/protocol.h"

namespace brenlow {
namespace {

using nlohmann::json;

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

const std::filesystem::path SOURCES = BRENLOW_PROJECT_SOURCES;

/// Touch Portal's categories by name, each with the names of its actions and
/// connectors.
std::map<std::string, std::set<std::string>> categories() {
  const json entry = json::parse(read_text(BRENLOW_ENTRY_TP));
  std::map<std::string, std::set<std::string>> out;
  for (const auto& category : entry.at("categories")) {
    auto& items = out[category.at("name").get<std::string>()];
    for (const char* kind : {"actions", "connectors"}) {
      for (const auto& item : category.value(kind, json::array()))
        items.insert(item.at("name").get<std::string>());
    }
  }
  return out;
}

// Every category named, and every action named with its category
// (`"Name" ("Category")`, `**A**, **B** and **C** ("Category")`), is as
// Touch Portal shows it; each text names every category.
TEST(PilotTexts, ActionAndCategoryNamesAreEntryTps) {
  const auto shown = categories();
  ASSERT_EQ(shown.size(), 7u);
  const std::regex category_mention(R"re("((?:Brenlow - |X-Plane: )[^"]*)")re");
  const std::string name = R"re((?:"[^"]+"|\*\*[^*]+\*\*))re";
  const std::regex named_in("((?:" + name + "(?:, | and ))*" + name +
                            R"re() \("([^"]+)"\))re");
  const std::regex one_name(name);
  for (const char* file :
       {"README.md", "package/GUIDE.txt.in", "package/INSTALL.txt.in"}) {
    // Lines wrapped anywhere: one space for each run of white space.
    const std::string text =
        std::regex_replace(read_text(SOURCES / file), std::regex(R"(\s+)"), " ");
    ASSERT_FALSE(text.empty()) << file;
    std::set<std::string> mentioned;
    for (std::sregex_iterator m(text.begin(), text.end(), category_mention), end;
         m != end; ++m) {
      EXPECT_TRUE(shown.contains((*m)[1])) << file << ": no category " << (*m)[0];
      mentioned.insert((*m)[1]);
    }
    for (const auto& [category, items] : shown)
      EXPECT_TRUE(mentioned.contains(category)) << file << " does not name " << category;
    int actions = 0;
    for (std::sregex_iterator m(text.begin(), text.end(), named_in), end; m != end; ++m) {
      const auto category = shown.find((*m)[2]);
      if (category == shown.end()) continue;  // reported above
      const std::string list = (*m)[1];
      for (std::sregex_iterator n(list.begin(), list.end(), one_name); n != end; ++n) {
        std::string item = (*n)[0];
        item = item.front() == '"' ? item.substr(1, item.size() - 2)
                                   : item.substr(2, item.size() - 4);
        EXPECT_TRUE(category->second.contains(item))
            << file << ": \"" << item << "\" is not in " << category->first;
        ++actions;
      }
    }
    if (std::string(file) != "package/INSTALL.txt.in") {
      EXPECT_GT(actions, 0) << file << " names no action with its category";
    }
  }
}

// The guide's tables: each of the 56 commands once, with the Touch Portal
// actions that send it (in entry.tp's order; the held START's release among
// them), and each of the 22 switches once, with the state that shows it. A
// row may go on over lines indented under its second column.
TEST(PilotTexts, GuideTablesAreBrenlowsNames) {
  const json entry = json::parse(read_text(BRENLOW_ENTRY_TP));
  std::map<std::string, std::string> sent_by;  // command: "Action, Action"
  for (const auto& category : entry.at("categories")) {
    for (const auto& action : category.at("actions")) {
      const std::string id = action.at("id").get<std::string>();
      auto command = host::command_for_action(id);
      if (id == host::MAGNETOS_START_PRESS || id == host::MAGNETOS_START_RELEASE)
        command = "magnetos_start";
      if (!command) continue;
      std::string& names = sent_by[std::string(*command)];
      names += (names.empty() ? "" : ", ") + action.at("name").get<std::string>();
    }
  }
  const std::string guide = read_text(SOURCES / "package/GUIDE.txt.in");
  const std::regex row(
      R"(\n {6}([a-z][a-z0-9_]*) {2,}([^\n]*[^ \n])((?:\n {8,}[^ \n][^\n]*)*))");
  const std::regex continued(R"(\n +)");
  std::set<std::string> commands;
  std::set<std::string> switches;
  for (std::sregex_iterator m(guide.begin(), guide.end(), row), end; m != end; ++m) {
    const std::string first = (*m)[1];
    const std::string second =
        std::string((*m)[2]) + std::regex_replace(std::string((*m)[3]), continued, " ");
    if (protocol::index_of(protocol::COMMAND_NAMES, first)) {
      EXPECT_TRUE(commands.insert(first).second) << first << " twice";
      EXPECT_EQ(second, sent_by[first]) << first;
    } else if (protocol::index_of(protocol::COMPONENT_NAMES, first)) {
      EXPECT_TRUE(switches.insert(first).second) << first << " twice";
      EXPECT_EQ(second, host::component_state_id(first)) << first;
    } else {
      ADD_FAILURE() << "the guide lists " << first
                    << ", which is neither a command nor a switch";
    }
  }
  EXPECT_EQ(commands, std::set<std::string>(protocol::COMMAND_NAMES.begin(),
                                            protocol::COMMAND_NAMES.end()));
  EXPECT_EQ(switches, std::set<std::string>(protocol::COMPONENT_NAMES.begin(),
                                            protocol::COMPONENT_NAMES.end()));
}

}  // namespace
}  // namespace brenlow
