// Host scripts: parsing and running.

#include "tools/host_script.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>
#include <thread>

#include "host/action_dispatch.h"
#include "host/state_catalogue.h"
#include "plugin.h"
#include "tools/terminal.h"

namespace brenlow::tools {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view ACTION_PREFIX = "brenlow.";
constexpr std::string_view STATE_PREFIX = "brenlow.state.";
constexpr std::string_view SLIDER_PREFIX = "brenlow.connector.";
constexpr long MAX_MS = 600000;

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::size_t end = i;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
    if (end > i) words.push_back(text.substr(i, end - i));
    i = end;
  }
  return words;
}

std::string full_id(std::string_view prefix, std::string_view id) {
  return id.starts_with(prefix) ? std::string(id) : std::string(prefix) + std::string(id);
}

bool is_action(std::string_view id) {
  return host::command_for_action(id) || id == host::MAGNETOS_START_PRESS ||
         id == host::MAGNETOS_START_RELEASE;
}

bool is_state(std::string_view id) {
  const auto catalogue = host::state_catalogue();
  return std::any_of(catalogue.begin(), catalogue.end(),
                     [id](const host::StateDeclaration& s) { return s.id == id; });
}

std::optional<std::chrono::milliseconds> parse_ms(std::string_view word) {
  long ms = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), ms);
  if (ec != std::errc() || end != word.data() + word.size() || ms < 0 || ms > MAX_MS) {
    return std::nullopt;
  }
  return std::chrono::milliseconds(ms);
}

bool is_slider(std::string_view id) { return id == FLAPS_CONNECTOR_ID; }

/// A slider position: a whole number from 0 to 100.
std::optional<int> parse_position(std::string_view word) {
  int value = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc() || end != word.data() + word.size() || value < 0 || value > 100) {
    return std::nullopt;
  }
  return value;
}

std::string short_state(std::string_view id) {
  return std::string(id.starts_with(STATE_PREFIX) ? id.substr(STATE_PREFIX.size()) : id);
}

std::string short_slider(std::string_view id) {
  return std::string(id.starts_with(SLIDER_PREFIX) ? id.substr(SLIDER_PREFIX.size())
                                                   : id);
}

/// Touch Portal's long form of a connector id, as the plugin may address it.
std::string long_connector_id(std::string_view id) {
  return fmt::format("pc_{}_{}", PLUGIN_ID, id);
}

const std::string* string_member(const nlohmann::json& message, const char* key) {
  auto it = message.find(key);
  if (it == message.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

}  // namespace

ParsedLine parse_script_line(std::string_view line, int line_number) {
  ParsedLine out;
  if (auto hash = line.find('#'); hash != std::string_view::npos)
    line = line.substr(0, hash);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const auto words = split_words(line);
  if (words.empty()) return out;

  auto fail = [&](std::string why) {
    out.error = fmt::format("line {}: {}", line_number, why);
    return out;
  };
  ScriptStep step;
  step.line = line_number;
  for (auto w : words) step.text += (step.text.empty() ? "" : " ") + std::string(w);
  const std::string_view verb = words[0];

  auto action = [&](std::string_view word) -> bool {
    step.action_id = full_id(ACTION_PREFIX, word);
    return is_action(step.action_id);
  };
  if (verb == "press") {
    if (words.size() != 2) return fail("usage: press ACTION");
    if (!action(words[1]))
      return fail(fmt::format("unknown action {}", escape_for_terminal(words[1])));
    step.kind = ScriptStep::Kind::kPress;
  } else if (verb == "hold") {
    if (words.size() != 3) return fail("usage: hold ACTION MS");
    if (!action(words[1]))
      return fail(fmt::format("unknown action {}", escape_for_terminal(words[1])));
    if (step.action_id != host::MAGNETOS_START_PRESS) {
      return fail(fmt::format("{} cannot be held: only {} has an On Hold", step.action_id,
                              host::MAGNETOS_START_PRESS));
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
    return fail(
        fmt::format("unknown step {}: press, hold, wait, expect, slide, info or close",
                    escape_for_terminal(verb)));
  }
  out.step = std::move(step);
  return out;
}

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

ScriptRunner::ScriptRunner(test::FakeHost& host, Print print, Options options)
    : host_(host), print_(std::move(print)), options_(options) {
  host_.set_observer([this](const std::string& line) { observe(line); });
}

ScriptRunner::~ScriptRunner() { host_.set_observer({}); }

void ScriptRunner::observe(const std::string& line) {
  std::scoped_lock lock(mutex_);
  const auto message = nlohmann::json::parse(line, nullptr, false);
  const std::string* type =
      message.is_object() ? string_member(message, "type") : nullptr;
  const std::string* id = type ? string_member(message, "id") : nullptr;
  if (type && *type == "createState" && id) {
    if (const auto* value = string_member(message, "defaultValue")) {
      values_[*id] = *value;
      ++declared_pending_;
      changed_.notify_all();
      return;
    }
  }
  flush_declared_locked();
  if (type && *type == "stateUpdate" && id) {
    if (const auto* value = string_member(message, "value")) {
      const auto it = values_.find(*id);
      const std::string before = it == values_.end() ? "-" : it->second;
      values_[*id] = *value;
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

void ScriptRunner::flush_declared_locked() {
  if (declared_pending_ == 0) return;
  print_(
      fmt::format("{} host plugin declared {} states", time_of_day(), declared_pending_));
  declared_pending_ = 0;
}

void ScriptRunner::print_line(std::string_view text) {
  std::scoped_lock lock(mutex_);
  flush_declared_locked();
  print_(fmt::format("{} host {}", time_of_day(), text));
}

bool ScriptRunner::wait_for_plugin() {
  print_line(fmt::format("waiting for the plugin on 127.0.0.1:{}", host_.port()));
  std::unique_lock lock(mutex_);
  if (changed_.wait_for(lock, options_.connect_timeout, [this] { return paired_; })) {
    return true;
  }
  lock.unlock();
  print_line(fmt::format("FAILED: no plugin paired within {} ms",
                         options_.connect_timeout.count()));
  ++failures_;
  return false;
}

bool ScriptRunner::run(const ScriptStep& step) {
  print_line("> " + step.text);
  using Kind = ScriptStep::Kind;
  switch (step.kind) {
    case Kind::kPress: host_.send_action(step.action_id); return true;
    case Kind::kHold:
      host_.send_action(step.action_id, "down");
      std::this_thread::sleep_for(step.duration);
      host_.send_action(step.action_id, "up");
      return true;
    case Kind::kWait: std::this_thread::sleep_for(step.duration); return true;
    case Kind::kInfo: host_.send_message(test::FakeHost::info_message()); return true;
    case Kind::kExpect:
      return expect(step, values_, step.state_id, short_state(step.state_id),
                    "not declared");
    case Kind::kExpectSlider:
      return expect(step, sliders_, step.connector_id,
                    "slider " + short_slider(step.connector_id), "not moved");
    case Kind::kSlide: {
      std::string short_id;
      {
        std::scoped_lock lock(mutex_);
        for (const auto& [known_short, id] : short_ids_) {
          if (id == step.connector_id) short_id = known_short;
        }
        if (short_id.empty()) {
          short_id = fmt::format("sid{}", short_ids_.size() + 1);
          short_ids_[short_id] = step.connector_id;
          // Touch Portal names a slider's short id before the slider is used.
          host_.send_message({{"type", "shortConnectorIdNotification"},
                              {"pluginId", PLUGIN_ID},
                              {"shortId", short_id},
                              {"connectorId", long_connector_id(step.connector_id)}});
        }
      }
      host_.send_connector_change(step.connector_id, std::stoi(step.value));
      return true;
    }
    case Kind::kClose: {
      const auto begin = Clock::now();
      host_.send(R"({"type":"closePlugin","pluginId":"brenlow"})"
                 "\n");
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
    auto it = values.find(id);
    seen = it == values.end() ? std::string(missing) : escape_for_terminal(it->second);
  }
  print_line(fmt::format("FAILED (line {}): {} is {}, not {}, after {} ms", step.line,
                         name, seen, step.value, step.duration.count()));
  ++failures_;
  return false;
}

std::string ScriptRunner::value_of(const std::string& state_id) const {
  auto it = values_.find(state_id);
  return it == values_.end() ? "-" : escape_for_terminal(it->second);
}

std::vector<std::string> ScriptRunner::state_table() const {
  std::scoped_lock lock(mutex_);
  const auto catalogue = host::state_catalogue();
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
  return out;
}

}  // namespace brenlow::tools
