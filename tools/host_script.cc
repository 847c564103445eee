// Host scripts: parsing and running.

#include "tools/host_script.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>
#include <thread>

#include "host/action_dispatch.h"
#include "host/flaps_connector.h"
#include "host/state_catalogue.h"
#include "plugin.h"
#include "tools/terminal.h"

namespace brenlow::tools {
namespace {

using namespace std::chrono_literals;

// A script may write an id with or without its prefix: full_id puts a missing one on while
// parsing, and short_state and short_slider take it off for output.
constexpr std::string_view ACTION_PREFIX = "brenlow.";
constexpr std::string_view STATE_PREFIX = "brenlow.state.";
constexpr std::string_view SLIDER_PREFIX = "brenlow.connector.";
// Ten minutes; the upper bound that parse_ms sets on each wait, hold and "within".
constexpr long MAX_MS = 600000;

// Any X-Plane command or dataref: the actions, their data fields and the
// slider, as entry.tp declares them.
constexpr std::string_view XP_COMMAND = "brenlow.xp.command";
constexpr std::string_view XP_SET = "brenlow.xp.dataref.set";
constexpr std::string_view XP_TOGGLE = "brenlow.xp.dataref.toggle";
constexpr std::string_view XP_STEP = "brenlow.xp.dataref.step";
// X-Plane's side: the states entry.tp declares, with their defaults, which
// Touch Portal shows before the plugin sends anything.
constexpr std::pair<std::string_view, std::string_view> XPLANE_STATES[] = {
    {"brenlow.state.xplane.connected", "No"},
    {"brenlow.state.xplane.aircraft", ""},
    {"brenlow.state.xplane.profile", "none"},
    {"brenlow.state.xplane.problems", "0"},
};
constexpr std::string_view XP_SLIDER = "brenlow.connector.xp_dataref";
// Extends STATE_PREFIX, so the script word xp.NAME becomes brenlow.state.xp.NAME through full_id.
// The final dot keeps the brenlow.state.xplane states from matching it.
constexpr std::string_view XP_STATE_PREFIX = "brenlow.state.xp.";

/// {"id": ACTION.FIELD, "value": VALUE} for each field, in order.
nlohmann::json data_fields(
    std::string_view owner,
    std::initializer_list<std::pair<std::string_view, std::string_view>> fields) {
  // Made as an array from the start, so that an empty field list gives [] and not null. The order
  // matters: set_xp_slider builds the slider's instance id from it.
  nlohmann::json data = nlohmann::json::array();
  for (const auto& [field, value] : fields) {
    data.push_back({{"id", std::string(owner) + "." + std::string(field)},
                    {"value", std::string(value)}});
  }
  return data;
}

/// An X-Plane state's name: 1 to 40 characters a-z, 0-9, _.
bool is_xp_state_name(std::string_view name) {
  return !name.empty() && name.size() <= 40 &&
         std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
         });
}

// Splits at runs of blanks and tabs. There is no quoting, so one word cannot hold a blank. The
// views point into text, which must outlive them.
std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::size_t end = i;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
    // Blanks at the end of the text leave end equal to i, and no empty word is added. For "a  "
    // the second round skips to 3 and finds nothing.
    if (end > i) words.push_back(text.substr(i, end - i));
    i = end;
  }
  return words;
}

// With STATE_PREFIX, "fuel_pump" becomes "brenlow.state.fuel_pump", and an id that already has the
// prefix comes back as it is.
std::string full_id(std::string_view prefix, std::string_view id) {
  return id.starts_with(prefix) ? std::string(id) : std::string(prefix) + std::string(id);
}

// The two magneto start ids are named here beside the actions that map to a command. The xp
// actions are not looked up here: parse_script_line recognises them by their second word.
bool is_action(std::string_view id) {
  return host::command_for_action(id) || id == host::MAGNETOS_START_PRESS ||
         id == host::MAGNETOS_START_RELEASE;
}

// Accepts a state from the fixed X-Plane list, the learning states or the catalogue. For the xp
// states the form of the name is enough, since the plugin creates them while it runs; one that
// never appears makes its expect fail as "not declared".
bool is_state(std::string_view id) {
  for (const auto& [state, initial] : XPLANE_STATES) {
    if (id == state) return true;
  }
  for (const auto& [state, initial] : learning_states()) {
    if (id == state) return true;
  }
  if (id.starts_with(XP_STATE_PREFIX))
    return is_xp_state_name(id.substr(XP_STATE_PREFIX.size()));
  const auto catalogue = host::state_catalogue();
  return std::any_of(catalogue.begin(), catalogue.end(),
                     [id](const host::StateDeclaration& s) { return s.id == id; });
}

// The whole word must be a number: "50x" stops before the end of the word, and a value too large
// for long sets ec. A minus sign does parse, hence the test for a negative value.
std::optional<std::chrono::milliseconds> parse_ms(std::string_view word) {
  long ms = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), ms);
  if (ec != std::errc() || end != word.data() + word.size() || ms < 0 || ms > MAX_MS) {
    return std::nullopt;
  }
  return std::chrono::milliseconds(ms);
}

bool is_slider(std::string_view id) { return id == host::FLAPS_CONNECTOR_ID; }

/// A slider position: a whole number from 0 to 100.
std::optional<int> parse_position(std::string_view word) {
  // As strict as parse_ms: "50%" and "101" are refused. Leading zeros pass, so "050" gives 50.
  int value = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc() || end != word.data() + word.size() || value < 0 || value > 100) {
    return std::nullopt;
  }
  return value;
}

// For output only; an id without the prefix is shown whole.
std::string short_state(std::string_view id) {
  return std::string(id.starts_with(STATE_PREFIX) ? id.substr(STATE_PREFIX.size()) : id);
}

/// A slider's id as a script names it: "flaps"; an instance of a slider with
/// data, "xp_dataref NAME MIN MAX" (its data values in order).
std::string short_slider(std::string_view id) {
  if (id.starts_with(SLIDER_PREFIX)) id.remove_prefix(SLIDER_PREFIX.size());
  std::string out;
  // Walks the parts between the bars. The first part is the slider's own id and stays whole; of
  // each later FIELD=VALUE part only the value is kept, so "xp_dataref|F.name=a/b|F.min=0|F.max=1"
  // becomes "xp_dataref a/b 0 1".
  for (std::size_t begin = 0;;) {
    const std::size_t bar = id.find('|', begin);
    // Without a further bar, npos - begin is larger than what is left, and substr stops at the end
    // of the id.
    std::string_view part = id.substr(begin, bar - begin);
    if (begin > 0) {
      out += ' ';
      const std::size_t equals = part.find('=');
      // Cuts at the first equals sign only, so a value that has one itself stays complete.
      if (equals != std::string_view::npos) part.remove_prefix(equals + 1);
    }
    out += part;
    if (bar == std::string_view::npos) return out;
    begin = bar + 1;
  }
}

/// The dataref slider NAME MIN MAX: its data and the id of this instance.
void set_xp_slider(ScriptStep& step, std::string_view name, std::string_view min,
                   std::string_view max) {
  // connector_id names the kind of slider and goes into the connectorChange message. instance_id
  // adds "|FIELD=VALUE" for name, min and max, and is the key in sliders_ and short_ids_, so the
  // same dataref with another range is another slider. The range is kept as typed, without a check
  // that it is a number.
  step.connector_id = std::string(XP_SLIDER);
  step.data = data_fields(XP_SLIDER, {{"name", name}, {"min", min}, {"max", max}});
  step.instance_id = step.connector_id;
  for (const auto& field : step.data) {
    step.instance_id += fmt::format("|{}={}", field["id"].get<std::string>(),
                                    field["value"].get<std::string>());
  }
}

/// Touch Portal's long form of a connector id, as the plugin may address it.
std::string long_connector_id(std::string_view id) {
  // With an empty id this gives the bare prefix, which observe_slider_locked uses to strip a long
  // id.
  return fmt::format("pc_{}_{}", PLUGIN_ID, id);
}

// Returns null when the member is absent or not a string, so callers need no type check of their
// own. The pointer leads into message and is valid only as long as message lives.
const std::string* string_member(const nlohmann::json& message, const char* key) {
  auto it = message.find(key);
  if (it == message.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

}  // namespace

// Turns one line into a step, an error, or neither for a blank or comment line. The words fill a
// ScriptStep that is handed out only when the whole line is good. The order of the branches
// matters: the xp forms and the longer expect forms share their verb with the plain ones and must
// be tested first.
ParsedLine parse_script_line(std::string_view line, int line_number) {
  ParsedLine out;
  // A # ends the line wherever it stands, even inside a word, so no name or value can contain one.
  if (auto hash = line.find('#'); hash != std::string_view::npos)
    line = line.substr(0, hash);
  // getline leaves the carriage return of a CRLF file on the line. It would stick to the last word
  // and make "wait 50" a bad duration.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const auto words = split_words(line);
  if (words.empty()) return out;

  // Returns a copy of out with the error set and the step still empty, so a faulty line can never
  // be run by mistake.
  auto fail = [&](std::string why) {
    out.error = fmt::format("line {}: {}", line_number, why);
    return out;
  };
  ScriptStep step;
  step.line = line_number;
  // The step's text is put together from the words, with single blanks and no comment; run prints
  // it before the step starts.
  for (auto w : words) step.text += (step.text.empty() ? "" : " ") + std::string(w);
  const std::string_view verb = words[0];

  // Stores the full id even when the action is unknown; the callers then return through fail,
  // which drops the step.
  auto action = [&](std::string_view word) -> bool {
    step.action_id = full_id(ACTION_PREFIX, word);
    return is_action(step.action_id);
  };
  auto duration = [&](std::string_view word) -> bool {
    auto ms = parse_ms(word);
    if (ms) step.duration = *ms;
    return ms.has_value();
  };
  auto bad_duration = [&](std::string_view word) {
    return fail(fmt::format("bad duration {}: milliseconds, 0 to {}",
                            escape_for_terminal(word), MAX_MS));
  };
  auto bad_position = [&](std::string_view word) {
    return fail(fmt::format("bad slider value {}: a whole number, 0 to 100",
                            escape_for_terminal(word)));
  };
  // A true result means the line was one of the pick steps, good or bad, and the error text tells
  // which. It is asked first, so its forms win over the branches below.
  if (std::string error; parse_pick_step(words, step, error)) {
    if (!error.empty()) return fail(error);
    out.step = std::move(step);
    return out;
  }
  // The second word tells the X-Plane forms from the plain ones. Without this, "press xp.command
  // NAME" would end in the plain press branch and fail on its word count.
  const bool xp_command = words.size() > 1 && words[1] == "xp.command";
  const bool xp_slider = words.size() > 1 && words[1] == "xp_dataref";
  if (verb == "press" && xp_command) {
    if (words.size() != 3) return fail("usage: press xp.command NAME");
    step.action_id = std::string(XP_COMMAND);
    // The name is sent as typed; nothing here checks that X-Plane has such a command.
    step.data = data_fields(XP_COMMAND, {{"name", words[2]}});
    step.kind = ScriptStep::Kind::kPress;
  } else if (verb == "hold" && xp_command) {
    if (words.size() != 4) return fail("usage: hold xp.command NAME MS");
    step.action_id = std::string(XP_COMMAND);
    step.data = data_fields(XP_COMMAND, {{"name", words[2]}});
    if (!duration(words[3])) return bad_duration(words[3]);
    step.kind = ScriptStep::Kind::kHold;
  } else if (verb == "set") {
    if (words.size() != 4 || words[1] != "xp.dataref")
      return fail("usage: set xp.dataref NAME VALUE");
    step.action_id = std::string(XP_SET);
    step.data = data_fields(XP_SET, {{"name", words[2]}, {"value", words[3]}});
    // Setting, toggling and stepping a dataref are ordinary actions with data fields, so run sends
    // them as a press.
    step.kind = ScriptStep::Kind::kPress;
  } else if (verb == "toggle") {
    if (words.size() != 3 || words[1] != "xp.dataref")
      return fail("usage: toggle xp.dataref NAME");
    step.action_id = std::string(XP_TOGGLE);
    step.data = data_fields(XP_TOGGLE, {{"name", words[2]}});
    step.kind = ScriptStep::Kind::kPress;
  } else if (verb == "step") {
    if (words.size() != 7 || words[1] != "xp.dataref")
      return fail("usage: step xp.dataref NAME STEP MIN MAX wrap|stop");
    step.action_id = std::string(XP_STEP);
    step.data = data_fields(XP_STEP, {{"name", words[2]},
                                      {"step", words[3]},
                                      {"min", words[4]},
                                      {"max", words[5]},
                                      {"ends", words[6]}});
    step.kind = ScriptStep::Kind::kPress;
  } else if (verb == "show") {
    if (words.size() != 5 || !xp_slider)
      return fail("usage: show xp_dataref NAME MIN MAX");
    set_xp_slider(step, words[2], words[3], words[4]);
    step.kind = ScriptStep::Kind::kShow;
  } else if (verb == "slide" && xp_slider) {
    if (words.size() != 6) return fail("usage: slide xp_dataref NAME MIN MAX VALUE");
    set_xp_slider(step, words[2], words[3], words[4]);
    if (!parse_position(words[5])) return bad_position(words[5]);
    // parse_position has accepted this word, so the std::stoi in run gets a whole number from 0 to
    // 100.
    step.value = std::string(words[5]);
    step.kind = ScriptStep::Kind::kSlide;
  } else if (verb == "expect" && words.size() > 2 && words[1] == "slider" &&
             words[2] == "xp_dataref") {
    // Nine words from "expect" to MS: the slider's three data values are words 3 to 5, the
    // position is word 6 and "within" word 7.
    if (words.size() != 9 || words[7] != "within")
      return fail("usage: expect slider xp_dataref NAME MIN MAX VALUE within MS");
    set_xp_slider(step, words[3], words[4], words[5]);
    if (!parse_position(words[6])) return bad_position(words[6]);
    // Written back from the parsed number, so that "050" is compared as "50", the text that a JSON
    // number 50 gives in observe_slider_locked.
    step.value = std::to_string(*parse_position(words[6]));
    if (!duration(words[8])) return bad_duration(words[8]);
    step.kind = ScriptStep::Kind::kExpectSlider;
  } else if (verb == "expect" && words.size() > 1 && words[1] == "resent") {
    // Has the same five-word shape as "expect STATE VALUE within MS", which would take "resent"
    // for a state name; this branch must therefore stand before the general one.
    if (words.size() != 5 || words[3] != "within")
      return fail("usage: expect resent STATE within MS");
    step.state_id = full_id(STATE_PREFIX, words[2]);
    if (!is_state(step.state_id))
      return fail(fmt::format("unknown state {}", escape_for_terminal(words[2])));
    if (!duration(words[4])) return bad_duration(words[4]);
    step.kind = ScriptStep::Kind::kExpectResent;
  } else if (verb == "page") {
    if (words.size() != 2) return fail("usage: page NAME");
    step.value = std::string(words[1]);
    step.kind = ScriptStep::Kind::kPage;
  } else if (verb == "press") {
    if (words.size() != 2) return fail("usage: press ACTION");
    if (!action(words[1]))
      return fail(fmt::format("unknown action {}", escape_for_terminal(words[1])));
    step.kind = ScriptStep::Kind::kPress;
  } else if (verb == "hold") {
    if (words.size() != 3) return fail("usage: hold ACTION MS");
    if (!action(words[1]))
      return fail(fmt::format("unknown action {}", escape_for_terminal(words[1])));
    // is_action also accepts actions that only know a press, so a known id is not enough here: run
    // sends a hold as "down" and "up".
    if (step.action_id != host::MAGNETOS_START_PRESS) {
      return fail(fmt::format("{} cannot be held: only {} and {} have an On Hold",
                              step.action_id, host::MAGNETOS_START_PRESS, XP_COMMAND));
    }
    auto ms = parse_ms(words[2]);
    if (!ms)
      return fail(fmt::format("bad duration {}: milliseconds, 0 to {}",
                              escape_for_terminal(words[2]), MAX_MS));
    step.kind = ScriptStep::Kind::kHold;
    step.duration = *ms;
  } else if (verb == "wait") {
    if (words.size() != 2) return fail("usage: wait MS");
    auto ms = parse_ms(words[1]);
    if (!ms)
      return fail(fmt::format("bad duration {}: milliseconds, 0 to {}",
                              escape_for_terminal(words[1]), MAX_MS));
    step.kind = ScriptStep::Kind::kWait;
    step.duration = *ms;
  } else if (verb == "slide") {
    if (words.size() != 3) return fail("usage: slide SLIDER VALUE");
    step.connector_id = full_id(SLIDER_PREFIX, words[1]);
    step.instance_id = step.connector_id;
    if (!is_slider(step.connector_id))
      return fail(fmt::format("unknown slider {}", escape_for_terminal(words[1])));
    if (!parse_position(words[2]))
      return fail(fmt::format("bad slider value {}: a whole number, 0 to 100",
                              escape_for_terminal(words[2])));
    step.value = std::string(words[2]);
    step.kind = ScriptStep::Kind::kSlide;
  } else if (verb == "expect" && words.size() > 1 && words[1] == "slider") {
    if (words.size() != 6 || words[4] != "within") {
      return fail("usage: expect slider SLIDER VALUE within MS");
    }
    step.connector_id = full_id(SLIDER_PREFIX, words[2]);
    step.instance_id = step.connector_id;
    if (!is_slider(step.connector_id))
      return fail(fmt::format("unknown slider {}", escape_for_terminal(words[2])));
    if (!parse_position(words[3]))
      return fail(fmt::format("bad slider value {}: a whole number, 0 to 100",
                              escape_for_terminal(words[3])));
    step.value = std::to_string(*parse_position(words[3]));
    auto ms = parse_ms(words[5]);
    if (!ms)
      return fail(fmt::format("bad duration {}: milliseconds, 0 to {}",
                              escape_for_terminal(words[5]), MAX_MS));
    step.kind = ScriptStep::Kind::kExpectSlider;
    step.duration = *ms;
  } else if (verb == "expect") {
    // VALUE is one word and is compared as exact text, so an empty value or one with a blank in it
    // cannot be expected.
    if (words.size() != 5 || words[3] != "within") {
      return fail("usage: expect STATE VALUE within MS");
    }
    step.state_id = full_id(STATE_PREFIX, words[1]);
    if (!is_state(step.state_id))
      return fail(fmt::format("unknown state {}", escape_for_terminal(words[1])));
    step.value = std::string(words[2]);
    auto ms = parse_ms(words[4]);
    if (!ms)
      return fail(fmt::format("bad duration {}: milliseconds, 0 to {}",
                              escape_for_terminal(words[4]), MAX_MS));
    step.kind = ScriptStep::Kind::kExpect;
    step.duration = *ms;
  } else if (verb == "info" || verb == "close") {
    if (words.size() != 1) return fail(fmt::format("usage: {}", verb));
    step.kind = verb == "info" ? ScriptStep::Kind::kInfo : ScriptStep::Kind::kClose;
  } else {
    return fail(fmt::format(
        "unknown step {}: press, hold, set, toggle, step, wait, expect, slide, show, "
        "pick, page, info or close",
        escape_for_terminal(verb)));
  }
  out.step = std::move(step);
  return out;
}

// Reads to the end even after an error, so that one run reports each bad line. The steps of the
// good lines are kept as well: the caller must look at errors before running any.
Script parse_script(std::istream& in) {
  Script script;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    auto parsed = parse_script_line(line, number);
    if (!parsed.error.empty()) script.errors.push_back(std::move(parsed.error));
    if (parsed.step) script.steps.push_back(std::move(*parsed.step));
  }
  return script;
}

// Starts from the declared defaults, so an expect can hold before the plugin has sent anything.
// The runner keeps a reference to host, which must outlive it.
ScriptRunner::ScriptRunner(test::FakeHost& host, Print print, Options options)
    : host_(host), print_(std::move(print)), options_(options) {
  for (const auto& [state, initial] : XPLANE_STATES)
    values_[std::string(state)] = std::string(initial);
  for (const auto& [state, initial] : learning_states())
    values_[std::string(state)] = std::string(initial);
  // Done last: once the observer is set, lines may come in, and observe needs the values filled in
  // above.
  host_.set_observer([this](const std::string& line) { observe(line); });
}

// The observer holds a pointer to this runner and has to be gone before the members are destroyed.
ScriptRunner::~ScriptRunner() { host_.set_observer({}); }

// Takes in one line from the plugin, updates the tables that the expect steps read, and wakes
// them. The lock is held to the end, printing included, so lines from here and from print_line do
// not mix. A message that fits no branch, or lacks a member its branch needs, is printed as it
// came.
void ScriptRunner::observe(const std::string& line) {
  std::scoped_lock lock(mutex_);
  // With exceptions off, broken JSON gives a discarded value. That is not an object, so type and
  // id stay null and the line falls through to the raw print at the end.
  const auto message = nlohmann::json::parse(line, nullptr, false);
  const std::string* type =
      message.is_object() ? string_member(message, "type") : nullptr;
  const std::string* id = type ? string_member(message, "id") : nullptr;
  if (type && *type == "createState" && id) {
    if (const auto* value = string_member(message, "defaultValue")) {
      values_[*id] = *value;
      // Declarations are counted, not printed one by one. Waiters are still woken, as a default
      // value may be just what an expect is waiting for.
      ++declared_pending_;
      changed_.notify_all();
      return;
    }
  }
  // Any other line ends the run of declarations: after 40 createState messages, one line with the
  // count 40 appears before the next message is shown.
  flush_declared_locked();
  if (type && *type == "stateUpdate" && id) {
    if (const auto* value = string_member(message, "value")) {
      const auto it = values_.find(*id);
      // Copied before the new value is stored, for the "before -> after" print; "-" stands for a
      // state not seen until now.
      const std::string before = it == values_.end() ? "-" : it->second;
      values_[*id] = *value;
      // Recorded even when the value is unchanged, because "expect resent" asks whether the state
      // was sent, not whether it changed.
      resent_.insert(*id);
      changed_.notify_all();
      print_(fmt::format("{} host {:<22} {} -> {}{}", time_of_day(),
                         escape_for_terminal(short_state(*id)),
                         escape_for_terminal(before), escape_for_terminal(*value),
                         before == *value ? "  (unchanged)" : ""));
      return;
    }
  }
  if (type && *type == "connectorUpdate") {
    observe_slider_locked(message);
    return;
  }
  if (type && *type == "choiceUpdate") {
    observe_choices_locked(message);
    return;
  }
  if (type && *type == "showNotification") {
    const std::string* notification = string_member(message, "notificationId");
    const std::string* title = string_member(message, "title");
    const std::string* text = string_member(message, "msg");
    // A notification without an id is kept as an empty string, so the list still has one entry for
    // each.
    notifications_.push_back(notification ? *notification : "");
    print_(fmt::format("{} host notification {}: {}: {}", time_of_day(),
                       notification ? escape_for_terminal(*notification) : "?",
                       title ? escape_for_terminal(*title) : "?",
                       text ? escape_for_terminal(*text) : "?"));
    return;
  }
  if (type && *type == "pair") {
    paired_ = true;
    changed_.notify_all();
    const std::string* plugin = string_member(message, "id");
    print_(fmt::format("{} host plugin paired as {}", time_of_day(),
                       plugin ? escape_for_terminal(*plugin) : "?"));
    return;
  }
  print_(fmt::format("{} host << {}", time_of_day(), escape_for_terminal(line)));
}

// The caller holds mutex_. The plugin may address a slider by the short id from show_slider or by
// the long id; both lead to the instance id, the key under which the expect steps look. An unknown
// short id gets an entry of its own and so shows up in the output.
void ScriptRunner::observe_slider_locked(const nlohmann::json& message) {
  std::string id;
  if (const auto* short_id = string_member(message, "shortId")) {
    auto it = short_ids_.find(*short_id);
    id = it == short_ids_.end() ? "short id " + *short_id : it->second;
  } else if (const auto* long_id = string_member(message, "connectorId")) {
    id = *long_id;
    if (id.starts_with(long_connector_id(""))) id.erase(0, long_connector_id("").size());
  }
  const auto value = message.find("value");
  // A position sent as the number 50 and one sent as the string "50" become the same text; a
  // message without a value counts as "none".
  const std::string position =
      value == message.end()
          ? "none"
          : (value->is_string() ? value->get<std::string>() : value->dump());
  const auto it = sliders_.find(id);
  const std::string before = it == sliders_.end() ? "-" : it->second;
  sliders_[id] = position;
  changed_.notify_all();
  print_(fmt::format("{} host {:<22} {} -> {}{}", time_of_day(),
                     escape_for_terminal("slider " + short_slider(id)),
                     escape_for_terminal(before), escape_for_terminal(position),
                     before == position ? "  (unchanged)" : ""));
}

// The caller holds mutex_. Setting the count back to zero lets a later batch of declarations be
// reported on its own.
void ScriptRunner::flush_declared_locked() {
  if (declared_pending_ == 0) return;
  print_(
      fmt::format("{} host plugin declared {} states", time_of_day(), declared_pending_));
  declared_pending_ = 0;
}

// Takes mutex_ itself, so no caller may hold it; that is why the waiting methods unlock before
// they report.
void ScriptRunner::print_line(std::string_view text) {
  std::scoped_lock lock(mutex_);
  flush_declared_locked();
  print_(fmt::format("{} host {}", time_of_day(), text));
}

bool ScriptRunner::wait_for_plugin() {
  print_line(fmt::format("waiting for the plugin on 127.0.0.1:{}", host_.port()));
  std::unique_lock lock(mutex_);
  // The condition is tested before the first wait, so a plugin that paired before this call is
  // accepted at once.
  if (changed_.wait_for(lock, options_.connect_timeout, [this] { return paired_; })) {
    return true;
  }
  lock.unlock();
  print_line(fmt::format("FAILED: no plugin paired within {} ms",
                         options_.connect_timeout.count()));
  ++failures_;
  return false;
}

// Runs one step to its end on the caller's thread, while observe brings in the plugin's answers. A
// failed check returns false and adds to failures_, but main goes on with the next step and looks
// at the count at the end.
bool ScriptRunner::run(const ScriptStep& step) {
  print_line("> " + step.text);
  using Kind = ScriptStep::Kind;
  switch (step.kind) {
    case Kind::kPress: return send_action(step, "action");
    case Kind::kHold:
      // When the "down" could not be sent, there is neither a wait nor an "up".
      if (!send_action(step, "down")) return false;
      std::this_thread::sleep_for(step.duration);
      return send_action(step, "up");
    case Kind::kShow: show_slider(step); return true;
    case Kind::kPage: {
      std::scoped_lock lock(mutex_);
      // Cleared before the broadcast goes out and in a scope of its own; cleared afterwards, it
      // could wipe out states the plugin had already sent in answer.
      resent_.clear();
    }
      host_.send_message(
          {{"type", "broadcast"}, {"event", "pageChange"}, {"pageName", step.value}});
      return true;
    case Kind::kExpectResent: return expect_resent(step);
    case Kind::kPick: send_list_change(step); return true;
    case Kind::kExpectChoices: return expect_choices(step);
    case Kind::kWait: std::this_thread::sleep_for(step.duration); return true;
    case Kind::kInfo: host_.send_message(test::FakeHost::info_message()); return true;
    case Kind::kExpect:
      return expect(step, values_, step.state_id, short_state(step.state_id),
                    "not declared");
    case Kind::kExpectSlider:
      return expect(step, sliders_, step.instance_id,
                    "slider " + short_slider(step.instance_id), "not moved");
    case Kind::kSlide:
      // Touch Portal names a slider's short id before the slider is used.
      show_slider(step);
      {
        // The slider stays where the finger left it until the plugin moves it.
        std::scoped_lock lock(mutex_);
        // Stored before the change is sent, so that a position the plugin sends back is not
        // overwritten by this one. The block starts after show_slider, which takes the same lock.
        sliders_[step.instance_id] = step.value;
      }
      host_.send_message({{"type", "connectorChange"},
                          {"pluginId", PLUGIN_ID},
                          {"connectorId", step.connector_id},
                          {"value", std::stoi(step.value)},
                          {"data", step.data}});
      return true;
    case Kind::kClose: {
      const auto begin = Clock::now();
      host_.send(R"({"type":"closePlugin","pluginId":"brenlow"})"
                 "\n");
      // The step holds only if the connection ends within close_timeout; sending closePlugin alone
      // is not enough.
      if (host_.wait_for_disconnect(options_.close_timeout)) {
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin);
        print_line(
            fmt::format("ok: the plugin closed the connection ({} ms)", waited.count()));
        return true;
      }
      print_line(fmt::format(
          "FAILED (line {}): the plugin still holds the connection after {} ms",
          step.line, options_.close_timeout.count()));
      ++failures_;
      return false;
    }
  }
  return false;
}

// type is "action" for a press, and "down" or "up" for the two ends of a hold. A step with an
// entry gets its data from picked_data now, when it runs, and not at parse time; if there is none,
// nothing is sent and the step returns false.
bool ScriptRunner::send_action(const ScriptStep& step, std::string_view type) {
  std::optional<nlohmann::json> data = step.data;
  if (step.entry > 0) data = picked_data(step);
  if (!data) return false;
  host_.send_message({{"type", type},
                      {"pluginId", PLUGIN_ID},
                      {"actionId", step.action_id},
                      {"data", *data}});
  return true;
}

// Announces each slider instance once: a second slide of the same one finds it in the table and
// sends nothing. The search goes by value because the table is keyed by short id, the way the
// plugin's updates arrive.
void ScriptRunner::show_slider(const ScriptStep& step) {
  std::scoped_lock lock(mutex_);
  for (const auto& [known_short, id] : short_ids_) {
    if (id == step.instance_id) return;
  }
  // Gives sid1, sid2 and so on; the ids stay distinct as long as no entry is removed from the
  // table.
  const std::string short_id = fmt::format("sid{}", short_ids_.size() + 1);
  // Entered before the message is sent and under the lock, so an update that uses the new short id
  // already finds its slider.
  short_ids_[short_id] = step.instance_id;
  host_.send_message({{"type", "shortConnectorIdNotification"},
                      {"pluginId", PLUGIN_ID},
                      {"shortId", short_id},
                      {"connectorId", long_connector_id(step.instance_id)}});
}

// Holds if the state has been sent since the last page step, or since the start when there was
// none. An update that came before this step counts too and ends the wait at once.
bool ScriptRunner::expect_resent(const ScriptStep& step) {
  const auto begin = Clock::now();
  const std::string name = short_state(step.state_id);
  {
    std::unique_lock lock(mutex_);
    if (changed_.wait_for(lock, step.duration,
                          [&] { return resent_.contains(step.state_id); })) {
      lock.unlock();
      const auto waited =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin);
      print_line(fmt::format("ok: {} was sent again ({} ms)", name, waited.count()));
      return true;
    }
  }
  print_line(fmt::format("FAILED (line {}): {} was not sent again within {} ms",
                         step.line, name, step.duration.count()));
  ++failures_;
  return false;
}

// Waits until values has exactly step.value under id, or the step's time is over. values is one of
// the runner's own tables, passed by reference so that the wait sees observe's changes; it is read
// only under mutex_, which the caller must not hold. The comparison is by text: "1" does not match
// "1.0".
bool ScriptRunner::expect(const ScriptStep& step,
                          const std::map<std::string, std::string>& values,
                          const std::string& id, const std::string& name,
                          std::string_view missing) {
  const auto begin = Clock::now();
  std::string seen;
  {
    std::unique_lock lock(mutex_);
    const bool held = changed_.wait_for(lock, step.duration, [&] {
      auto it = values.find(id);
      return it != values.end() && it->second == step.value;
    });
    if (held) {
      lock.unlock();
      const auto waited =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin);
      print_line(fmt::format("ok: {} is {} ({} ms)", name, step.value, waited.count()));
      return true;
    }
    // Read under the same lock as the last test, so the failure message names the value that test
    // saw.
    auto it = values.find(id);
    seen = it == values.end() ? std::string(missing) : escape_for_terminal(it->second);
  }
  print_line(fmt::format("FAILED (line {}): {} is {}, not {}, after {} ms", step.line,
                         name, seen, step.value, step.duration.count()));
  ++failures_;
  return false;
}

std::vector<std::string> ScriptRunner::notifications() const {
  std::scoped_lock lock(mutex_);
  return notifications_;
}

// Does not lock: state_table calls it with mutex_ already held.
std::string ScriptRunner::value_of(const std::string& state_id) const {
  auto it = values_.find(state_id);
  return it == values_.end() ? "-" : escape_for_terminal(it->second);
}

std::vector<std::string> ScriptRunner::state_table() const {
  std::scoped_lock lock(mutex_);
  const auto catalogue = host::state_catalogue();
  // Rounded up, and filled column by column: five states give three rows, with 0 to 2 on the left
  // and 3 and 4 on the right. The third row has no right half, since 2 + 3 is not below 5.
  const std::size_t rows = (catalogue.size() + 1) / 2;
  std::vector<std::string> out;
  for (std::size_t r = 0; r < rows; ++r) {
    const auto& left = catalogue[r];
    std::string row = fmt::format("  {:<22} {:<10}", short_state(left.id),
                                  value_of(std::string(left.id)));
    if (r + rows < catalogue.size()) {
      const auto& right = catalogue[r + rows];
      row += fmt::format("  {:<22} {}", short_state(right.id),
                         value_of(std::string(right.id)));
    }
    out.push_back(std::move(row));
  }
  // X-Plane's side, then the X-Plane states the plugin created, one a row.
  for (const auto& [state, initial] : XPLANE_STATES) {
    out.push_back(
        fmt::format("  {:<22} {}", short_state(state), value_of(std::string(state))));
  }
  // The map is sorted, so the keys with this prefix lie side by side: lower_bound finds the first,
  // and the loop ends at the first key without it.
  for (auto it = values_.lower_bound(std::string(XP_STATE_PREFIX));
       it != values_.end() && it->first.starts_with(XP_STATE_PREFIX); ++it) {
    out.push_back(fmt::format("  {:<22} {}", short_state(it->first),
                              escape_for_terminal(it->second)));
  }
  return out;
}

}  // namespace brenlow::tools
