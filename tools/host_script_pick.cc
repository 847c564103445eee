// Host scripts: the steps that pick X-Plane's names from lists and learn
// them, and what the runner keeps of the plugin's lists.

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

#include "host/pick_actions.h"
#include "plugin.h"
#include "protocol/protocol.h"
#include "simlink/found_datagram.h"
#include "tools/host_script.h"
#include "tools/terminal.h"

namespace brenlow::tools {
namespace {

// Turns script lines about X-Plane's pick lists and learning into steps, and runs the parts that
// depend on lists the plugin has sent. Parsing fills a ScriptStep either with a name and its
// group, ready to send, or with an instance and an entry number that picked_data looks up when the
// step runs. Lists from the plugin land in choices_ under keys such as "xp.pick.set.name@c1", and
// send_list_change notes the picked group in picked_groups_. Both maps are used under mutex_, and
// changed_ wakes expect_choices when a list arrives.
constexpr std::pair<std::string_view, std::string_view> LEARNING_STATES[] = {
    {"brenlow.state.learn", "OFF"},
    {"brenlow.state.learned.command", ""},
    {"brenlow.state.learned.dataref", ""},
    {"brenlow.state.learned.value", ""},
};

/// The entries shown of a list in a printed line.
constexpr std::size_t SHOWN_ENTRIES = 4;

// Takes the whole word or nothing: from_chars stops at the "." of "1.5", so end falls short of the
// word's end and the word is refused. A number too big for a long sets ec, and 0 and 600000 both
// pass.
std::optional<std::chrono::milliseconds> pick_ms(std::string_view word) {
  long ms = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), ms);
  if (ec != std::errc() || end != word.data() + word.size() || ms < 0 || ms > 600000)
    return std::nullopt;
  return std::chrono::milliseconds(ms);
}

/// "brenlow.xp.pick.toggle" for "xp.pick.toggle" or the whole id; empty when
/// it is no pick action.
const host::PickAction* pick_action(std::string_view word) {
  for (const auto& action : host::pick_actions()) {
    if (word == action.action_id || "brenlow." + std::string(word) == action.action_id)
      return &action;
  }
  return nullptr;
}

// Builds the fields for a name typed in the script, group first. The group is cut from the name
// itself, to a depth that depends on the kind: the command sim/lights/x gets the group sim/lights.
nlohmann::json pick_data(const host::PickAction& action, std::string_view name) {
  const std::size_t depth = action.kind == NameKind::kCommands
                                ? protocol::COMMAND_GROUP_DEPTH
                                : protocol::DATAREF_GROUP_DEPTH;
  return nlohmann::json::array(
      {{{"id", action.group_list}, {"value", protocol::group_of(name, depth)}},
       {{"id", action.name_list}, {"value", std::string(name)}}});
}

/// The entries joined by "|", the first few of them.
std::string shown_entries(const std::vector<std::string>& entries) {
  std::string out;
  for (std::size_t i = 0; i < entries.size() && i < SHOWN_ENTRIES; ++i)
    out += (i ? "|" : "") + entries[i];
  // Five entries a to e print as a|b|c|d|... while exactly four print without the dots.
  if (entries.size() > SHOWN_ENTRIES) out += "|...";
  return out;
}

// Leaves nothing out, unlike shown_entries, because expect_choices compares this text with the
// script's. An empty list gives an empty string.
std::string joined(const std::vector<std::string>& entries) {
  std::string out;
  for (std::size_t i = 0; i < entries.size(); ++i) out += (i ? "|" : "") + entries[i];
  return out;
}

/// Words `from` to `to` (not included) joined by single spaces: a group or
/// entries that hold spaces.
std::string joined_by_spaces(const std::vector<std::string_view>& words, std::size_t from,
                             std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i)
    out += (i > from ? " " : "") + std::string(words[i]);
  return out;
}

/// An entry's place in its list, "@INSTANCE N": the instance and N, 1 to
/// 1000.
std::optional<std::pair<std::string, int>> entry_place(std::string_view instance,
                                                       std::string_view number) {
  // A bare "@" names no instance, so at least one character must follow it. "@c1" with "2" gives
  // c1 and 2; "first" fails in from_chars.
  if (instance.size() < 2 || instance.front() != '@') return std::nullopt;
  int n = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
  if (ec != std::errc() || end != number.data() + number.size() || n < 1 || n > 1000)
    return std::nullopt;
  return std::pair{std::string(instance.substr(1)), n};
}

}  // namespace

// The span points at a constant with static storage, so it stays valid for the whole run. Each
// pair is a state's id and a value: "OFF" for the first, empty for the others.
std::span<const std::pair<std::string_view, std::string_view>> learning_states() {
  return LEARNING_STATES;
}

// Returns true when the line belongs here, even if it is wrong: the caller must look at error
// before using the step, which may be half filled by then. False leaves step and error untouched,
// so the line can be tried as another kind of step. There must be at least one word.
bool parse_pick_step(const std::vector<std::string_view>& words, ScriptStep& step,
                     std::string& error) {
  const std::string_view verb = words[0];
  const std::string_view object = words.size() > 1 ? words[1] : "";
  using Kind = ScriptStep::Kind;
  if (verb == "pick") {
    const std::size_t n = words.size();
    // Five words are the least: pick, the action, one word of group, "as" and the instance. The
    // last two are found from the end, so the group may hold spaces: "pick xp.pick.set (this
    // cockpit) (2) as c1" has seven words, and words 2 to 4 are the group.
    const host::PickAction* action = n >= 5 ? pick_action(words[1]) : nullptr;
    if (action == nullptr || words[n - 2] != "as") {
      error = "usage: pick xp.pick.command|xp.pick.toggle|xp.pick.set GROUP as INSTANCE";
      return true;
    }
    step.kind = Kind::kPick;
    step.action_id = std::string(action->action_id);
    // For a pick, connector_id carries the id of the group list; send_list_change sends it as
    // listId.
    step.connector_id = std::string(action->group_list);
    step.value = joined_by_spaces(words, 2, n - 2);
    step.instance_id = std::string(words[n - 1]);
    return true;
  }
  if (verb == "expect" && object == "choices") {
    const std::size_t n = words.size();
    // The length is tested first, so that words[3] and words[n - 2] exist when they are read.
    if (n < 7 || (words[3] != "is" && words[3] != "has") || words[n - 2] != "within") {
      error = "usage: expect choices LIST[@INSTANCE] is|has ENTRIES within MS";
      return true;
    }
    std::string_view list = words[2];
    if (const auto at = list.find('@'); at != std::string_view::npos) {
      step.instance_id = std::string(list.substr(at + 1));
      list = list.substr(0, at);
    }
    step.state_id =
        list.starts_with("brenlow.") ? std::string(list) : "brenlow." + std::string(list);
    // Just the group and name lists of the pick actions pass; the id of a value field, such as
    // xp.pick.set.value, is refused.
    const bool known = std::any_of(
        host::pick_actions().begin(), host::pick_actions().end(),
        [&](const host::PickAction& a) {
          return step.state_id == a.group_list || step.state_id == a.name_list;
        });
    if (!known) {
      error = fmt::format("unknown list {}", escape_for_terminal(list));
      return true;
    }
    const auto ms = pick_ms(words[n - 1]);
    if (!ms) {
      error = fmt::format("bad duration {}: milliseconds, 0 to 600000",
                          escape_for_terminal(words[n - 1]));
      return true;
    }
    step.kind = Kind::kExpectChoices;
    step.exact = words[3] == "is";
    step.value = joined_by_spaces(words, 4, n - 2);
    step.duration = *ms;
    return true;
  }
  // Stays null in the xp.learn branch, which must return by itself because the code after the
  // branches dereferences it.
  const host::PickAction* action = nullptr;
  // NAME, or "@INSTANCE N": the entry N of the instance's name list.
  const bool by_entry = words.size() > 2 && words[2].starts_with('@');
  const std::size_t at = by_entry ? 4 : 3;  // the first word after NAME
  const std::string_view name_usage = by_entry ? "@INSTANCE N" : "NAME";
  if ((verb == "press" || verb == "hold") && object == "xp.pick.command") {
    action = pick_action("xp.pick.command");
    // With an entry, "hold xp.pick.command @c2 1 300" has five words and at is 4, so words[4] is
    // the duration. This check also makes sure that words[3], the entry's number, exists below.
    if (words.size() != (verb == "press" ? at : at + 1)) {
      error = fmt::format("usage: {} xp.pick.command {}{}", verb, name_usage,
                          verb == "hold" ? " MS" : "");
      return true;
    }
    if (verb == "hold") {
      const auto ms = pick_ms(words[at]);
      if (!ms) {
        error = fmt::format("bad duration {}: milliseconds, 0 to 600000",
                            escape_for_terminal(words[at]));
        return true;
      }
      step.duration = *ms;
    }
    step.kind = verb == "press" ? Kind::kPress : Kind::kHold;
  } else if ((verb == "toggle" || verb == "set") && object == "xp.pick") {
    action = pick_action(verb == "toggle" ? "xp.pick.toggle" : "xp.pick.set");
    if (words.size() != (verb == "toggle" ? at : at + 1)) {
      error = fmt::format("usage: {} xp.pick {}{}", verb, name_usage,
                          verb == "set" ? " VALUE" : "");
      return true;
    }
    // Toggle and set go out as plain presses; the action's id tells them apart.
    step.kind = Kind::kPress;
  } else if (verb == "press" && object == "xp.learn") {
    if (words.size() != 3 || (words[2] != "Start" && words[2] != "Stop")) {
      error = "usage: press xp.learn Start|Stop";
      return true;
    }
    step.kind = Kind::kPress;
    step.action_id = std::string(host::XP_LEARN);
    step.data = nlohmann::json::array(
        {{{"id", host::XP_LEARN_DO}, {"value", std::string(words[2])}}});
    return true;
  } else {
    return false;
  }
  step.action_id = std::string(action->action_id);
  if (by_entry) {
    const auto place = entry_place(words[2], words[3]);
    if (!place) {
      error = fmt::format("bad entry {} {}: @INSTANCE and a number, 1 to 1000",
                          escape_for_terminal(words[2]), escape_for_terminal(words[3]));
      return true;
    }
    // The group and the entry are the instance's when the step runs.
    step.instance_id = place->first;
    step.entry = place->second;
  } else {
    step.data = pick_data(*action, words[2]);
  }
  // The value comes after the group and name, or stands alone for an entry, whose group and name
  // picked_data puts in front later.
  if (verb == "set")
    step.data.push_back(
        {{"id", host::XP_PICK_SET_VALUE}, {"value", std::string(words[at])}});
  return true;
}

// Finds the entry for a step that names it by place, and returns the full data, or nothing after
// counting a failure. The step's action must be a pick action, as parse_pick_step makes it, since
// the result of the lookup is used unchecked.
std::optional<nlohmann::json> ScriptRunner::picked_data(const ScriptStep& step) {
  const host::PickAction* action = pick_action(step.action_id);
  std::string key = std::string(action->name_list).substr(8) + "@" + step.instance_id;
  std::string group, entry;
  {
    std::scoped_lock lock(mutex_);
    const auto list = choices_.find(key);
    const auto picked = picked_groups_.find(step.instance_id);
    // Entry numbers start at 1, so a list of two accepts 1 and 2, and 2 reads index 1. Both
    // strings are copied, as the maps may change once the lock is gone.
    if (list != choices_.end() && picked != picked_groups_.end() &&
        static_cast<std::size_t>(step.entry) <= list->second.size()) {
      group = picked->second;
      entry = list->second[static_cast<std::size_t>(step.entry) - 1];
    }
  }
  // An empty group marks the lookup as failed, whether the list is absent, the instance has no
  // picked group or the number is past the end.
  if (group.empty()) {
    print_line(
        fmt::format("FAILED (line {}): {} has no entry {}", step.line, key, step.entry));
    ++failures_;
    return std::nullopt;
  }
  print_line(
      fmt::format("entry {} of {}: {}", step.entry, key, escape_for_terminal(entry)));
  nlohmann::json data =
      nlohmann::json::array({{{"id", action->group_list}, {"value", group}},
                             {{"id", action->name_list}, {"value", entry}}});
  for (const auto& field : step.data) data.push_back(field);
  return data;
}

// The caller must hold mutex_. A message without an id is filed under "?", a missing or non-array
// value counts as an empty list, and entries that are not strings are kept as JSON text. A new
// list replaces the old one under its key.
void ScriptRunner::observe_choices_locked(const nlohmann::json& message) {
  const auto id = message.find("id");
  const auto instance = message.find("instanceId");
  const auto value = message.find("value");
  std::string key = id != message.end() && id->is_string() ? id->get<std::string>() : "?";
  if (key.starts_with("brenlow.")) key.erase(0, 8);
  if (instance != message.end() && instance->is_string())
    key += "@" + instance->get<std::string>();
  std::vector<std::string> entries;
  if (value != message.end() && value->is_array()) {
    for (const auto& entry : *value)
      entries.push_back(entry.is_string() ? entry.get<std::string>() : entry.dump());
  }
  print_(fmt::format("{} host list {:<27} {} choices: {}", time_of_day(),
                     escape_for_terminal(key), entries.size(),
                     escape_for_terminal(shown_entries(entries))));
  choices_[key] = std::move(entries);
  changed_.notify_all();
}

void ScriptRunner::send_list_change(const ScriptStep& step) {
  {
    // The group is noted before the message goes out, so a list that comes back at once is already
    // matched against the new group. The lock is released before sending.
    std::scoped_lock lock(mutex_);
    picked_groups_[step.instance_id] = step.value;
  }
  host_.send_message({{"type", "listChange"},
                      {"pluginId", PLUGIN_ID},
                      {"actionId", step.action_id},
                      {"listId", step.connector_id},
                      {"instanceId", step.instance_id},
                      {"value", step.value}});
}

// Waits until the list satisfies the step or the time is up. The condition is tested before any
// waiting, so a duration of 0 still accepts a list that is already there.
bool ScriptRunner::expect_choices(const ScriptStep& step) {
  const auto begin = Clock::now();
  std::string key = step.state_id.substr(8);  // without "brenlow."
  if (!step.instance_id.empty()) key += "@" + step.instance_id;
  const auto holds = [&] {
    const auto it = choices_.find(key);
    // A list that has not arrived differs from an empty one: "is -" holds for an empty list but
    // not for an absent one.
    if (it == choices_.end()) return false;
    if (step.exact) return joined(it->second) == (step.value == "-" ? "" : step.value);
    // The entry, or one that stands for that name beside its words.
    const auto group = picked_groups_.find(step.instance_id);
    // This view points into picked_groups_, which is sound because wait_for calls the condition
    // with the lock held.
    const std::string_view in =
        group == picked_groups_.end() ? std::string_view() : group->second;
    return std::any_of(it->second.begin(), it->second.end(), [&](const std::string& e) {
      return e == step.value || simlink::name_in_entry(e, in) == step.value;
    });
  };
  std::string seen;
  {
    std::unique_lock lock(mutex_);
    if (changed_.wait_for(lock, step.duration, holds)) {
      lock.unlock();
      const auto waited =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin);
      print_line(fmt::format("ok: {} {} {} ({} ms)", key, step.exact ? "is" : "has",
                             step.value, waited.count()));
      return true;
    }
    // After a timeout the lock is held again, so the list can be read here for the message.
    const auto it = choices_.find(key);
    seen = it == choices_.end() ? "not filled"
                                : escape_for_terminal(shown_entries(it->second));
  }
  print_line(fmt::format("FAILED (line {}): {} is {}, {} {}, after {} ms", step.line, key,
                         seen, step.exact ? "not" : "without", step.value,
                         step.duration.count()));
  ++failures_;
  return false;
}

}  // namespace brenlow::tools
