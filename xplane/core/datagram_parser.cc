// Reading brenlow's datagrams with nlohmann json: the members brenlow sends,
// checked in the order the peer carries them out.

#include "xplane/core/datagram_parser.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include <nlohmann/json.hpp>

#include "protocol/protocol.h"

namespace brenlow::xplane::detail {
namespace {

using nlohmann::json;

/// A name member as a log line shows it: its text, or its JSON when it is
/// not one.
std::string quoted_name(const json& name) {
  // get_ref to a string throws on a value of another type, so is_string() has to come first; a
  // name sent as 42 is shown through dump().
  return log_quoted(name.is_string() ? name.get_ref<const std::string&>() : name.dump());
}

// The name is checked before "hold". With no "hold" member, r.hold stays empty, which means run
// once, so an empty hold and a false one must be kept apart.
XpCommandRequest read_xp_command(const json& message, const json& name) {
  XpCommandRequest r;
  if (!name.is_string() || !valid_xp_name(name.get_ref<const std::string&>(), false)) {
    r.problem = DatagramProblem{
        LogCause::kBadCommandName,
        "xp_command: not a command name: " + quoted_name(name) + " (ignored)"};
    return r;
  }
  r.name = name.get_ref<const std::string&>();
  const auto hold = message.find("hold");
  if (hold == message.end()) return r;
  // Only JSON true and false pass: 1 or "true" becomes a problem. r.name is already filled by
  // then, so a caller has to look at r.problem before using it.
  if (hold->is_boolean()) {
    r.hold = hold->get<bool>();
  } else {
    r.problem = DatagramProblem{LogCause::kBadHold,
                                "xp_command: \"hold\" must be true or false (ignored)"};
  }
  return r;
}

/// The step's members into `r`, or its problem: one per name and cause, as
/// the name is known by now.
void read_step(const json& message, const json& step, XpDatarefRequest& r) {
  const auto min = message.find("min");
  const auto max = message.find("max");
  const auto wrap = message.find("wrap");
  // The end() test comes first because an absent member's iterator must not be dereferenced.
  auto finite = [&message](const json::const_iterator& it) {
    return it != message.end() && it->is_number() && std::isfinite(it->get<double>());
  };
  // Set ahead of the checks so that both early returns carry it, and cleared once the fields have
  // passed. The two lines below start with a colon and hold no name, unlike the other problems'
  // lines.
  r.problem_per_name = true;
  if (!step.is_number() || !std::isfinite(step.get<double>()) || !finite(min) ||
      !finite(max) || wrap == message.end() || !wrap->is_boolean()) {
    r.problem = DatagramProblem{
        LogCause::kBadStep,
        ": \"step\", \"min\" and \"max\" must be finite numbers and \"wrap\" true or "
        "false (ignored)"};
    return;
  }
  // Equal bounds are refused too: min 5 and max 5 leave no range to step in. Both are read as
  // double, so an integer 0 and a fractional 0.5 compare by value.
  if (min->get<double>() >= max->get<double>()) {
    r.problem = DatagramProblem{LogCause::kBadStepRange,
                                ": \"min\" must be below \"max\" (ignored)"};
    return;
  }
  r.problem_per_name = false;
  r.step = StepRequest{step.get<double>(), min->get<double>(), max->get<double>(),
                       wrap->get<bool>()};
}

// Exactly one of set, toggle and step may be asked for. A toggle has no field of its own: it is
// the result with no problem, no set and no step.
XpDatarefRequest read_xp_dataref(const json& message, const json& name) {
  XpDatarefRequest r;
  std::optional<DatarefName> d;
  // d stays empty both for a value that is not text and for text that does not parse, so one test
  // below covers the two.
  if (name.is_string()) d = parse_xp_dataref(name.get_ref<const std::string&>());
  if (!d) {
    r.problem = DatagramProblem{
        LogCause::kBadDatarefName,
        "xp_dataref: not a dataref name: " + quoted_name(name) + " (ignored)"};
    return r;
  }
  r.text = name.get_ref<const std::string&>();
  r.name = std::move(*d);
  const auto set = message.find("set");
  const auto toggle = message.find("toggle");
  const auto step = message.find("step");
  // This compares JSON values, so "toggle": false, 1 or "true" counts as no toggle at all.
  const bool toggles = toggle != message.end() && *toggle == true;
  // The three bools add up as 0 or 1 each. "set" with "toggle": true gives 2 and is refused, while
  // "set" with "toggle": false gives 1 and goes on. "set" and "step" count by presence alone;
  // their values are checked further down.
  if ((set != message.end()) + toggles + (step != message.end()) != 1) {
    r.problem =
        DatagramProblem{LogCause::kNoAction,
                        "xp_dataref: needs \"set\": <number>, \"toggle\": true or "
                        "\"step\": <number> (ignored)"};
    return r;
  }
  if (toggles) return r;
  if (step != message.end()) {
    read_step(message, *step, r);
    return r;
  }
  // The sum was 1 and neither toggle nor step was it, so set is not end() here and may be
  // dereferenced.
  if (!set->is_number() || !std::isfinite(set->get<double>())) {
    r.problem = DatagramProblem{LogCause::kBadSet,
                                "xp_dataref: \"set\" must be a finite number (ignored)"};
    return r;
  }
  r.set = set->get<double>();
  return r;
}

/// "list", "part" and "parts" of a watch list in parts, or the problem that
/// makes the datagram no list at all.
std::optional<WatchPart> read_watch_part(const json& message, XpWatchRequest& r) {
  // There are three outcomes: nothing when none of the members is there (a whole list), a
  // WatchPart with list 0 when they are unusable, or the checked part. One member alone is enough
  // to make it a numbered list, and the two others are then required.
  const auto list = message.find(protocol::LIST);
  const auto part = message.find(protocol::PART);
  const auto parts = message.find(protocol::PARTS);
  if (list == message.end() && part == message.end() && parts == message.end())
    return std::nullopt;
  // Whole numbers only; a list number up to 2^53, what any JSON writer keeps
  // exact.
  auto whole = [&message](const json::const_iterator& it,
                          std::uint64_t max) -> std::optional<std::uint64_t> {
    // A number written as 2.0 is stored as floating point and refused, even though its value is
    // whole.
    if (it == message.end() || !it->is_number_integer()) return std::nullopt;
    // Unsigned values are read as such, since one above the int64 range would not survive the
    // signed read below.
    if (it->is_number_unsigned()) {
      const auto n = it->get<std::uint64_t>();
      if (n >= 1 && n <= max) return n;
      return std::nullopt;
    }
    const auto n = it->get<std::int64_t>();
    // The test for n >= 1 guards the cast: -1 turned into uint64 would be a huge number.
    if (n >= 1 && static_cast<std::uint64_t>(n) <= max)
      return static_cast<std::uint64_t>(n);
    return std::nullopt;
  };
  const auto l = whole(list, std::uint64_t{1} << 53);
  const auto k = whole(part, protocol::MAX_WATCHED);
  const auto n = whole(parts, protocol::MAX_WATCHED);
  // The empty optionals are ruled out before *k and *n are read. Part 3 of 2 is refused, part 2 of
  // 2 accepted.
  if (!l || !k || !n || *k > *n) {
    r.problems.push_back(
        {LogCause::kBadWatchPart,
         R"(xp_watch: "list", "part" and "parts" must be whole numbers with 1 <= part <= )"
         R"(parts <= 256 (ignored))"});
    // List 0 can mark the failure because whole() accepts nothing below 1. read_xp_watch() tests
    // for it.
    return WatchPart{};
  }
  return WatchPart{*l, static_cast<std::size_t>(*k), static_cast<std::size_t>(*n)};
}

// Errors come in two grades. A value that is not an array, or bad part numbers, leave is_list
// false, so the watched datarefs stay; a bad or repeated name is skipped and the rest of the list
// still counts.
XpWatchRequest read_xp_watch(const json& message, const json& list) {
  XpWatchRequest r;
  if (!list.is_array()) {
    r.problems.push_back(
        {LogCause::kBadWatch, "xp_watch: must be a list of dataref names (ignored)"});
    return r;
  }
  r.part = read_watch_part(message, r);
  if (r.part && r.part->list == 0) {
    // The failure mark is taken out so that the caller does not see a part numbered 0; its problem
    // is already in r.problems.
    r.part.reset();
    return r;  // a part of no list: nothing changes
  }
  // Set before the names are read, so an empty array is a valid list of no names, and so is one
  // whose names were all refused.
  r.is_list = true;
  bool bad_name = false;
  bool twice = false;
  for (const auto& element : list) {
    const bool text = element.is_string();
    // The two branches differ in kind, so the result is a temporary string, a copy of the name.
    // Binding it to the reference keeps it alive to the end of this pass.
    const std::string& name =
        text ? element.get_ref<const std::string&>() : std::string();
    if (!text || !valid_xp_name(name, true)) {
      // Only the first can be logged: its cause is logged once.
      if (!bad_name) {
        bad_name = true;
        r.problems.push_back(
            {LogCause::kBadWatchName,
             "xp_watch: not a dataref name: " + log_quoted(text ? name : element.dump()) +
                 " (ignored)"});
      }
      continue;
    }
    // A linear search will do, as r.names holds at most MAX_WATCHED entries. The first occurrence
    // keeps its place.
    if (std::find(r.names.begin(), r.names.end(), name) != r.names.end()) {
      if (!twice) {
        twice = true;
        r.problems.push_back({LogCause::kWatchedTwice, watched_twice_line(name)});
      }
      continue;
    }
    // This comes after the name and duplicate checks, so neither kind uses up room: 256 distinct
    // names followed by a repeat of the first give only the duplicate's problem. The next new name
    // ends the loop, and elements after it are not looked at.
    if (r.names.size() == protocol::MAX_WATCHED) {
      r.problems.push_back(
          {LogCause::kTooManyWatched, std::string(TOO_MANY_WATCHED_LINE)});
      break;
    }
    r.names.push_back(name);
  }
  return r;
}

// r.group left empty asks for the groups themselves; a group asks for the names in it. Both kinds,
// commands and datarefs, take the same path.
XpFindRequest read_xp_find(const json& message, const json& kind) {
  XpFindRequest r;
  // The view points into the parsed message, which outlives this call.
  const std::string_view text_kind =
      kind.is_string() ? std::string_view(kind.get_ref<const std::string&>()) : "";
  if (text_kind != protocol::KIND_COMMANDS && text_kind != protocol::KIND_DATAREFS) {
    r.problem = DatagramProblem{LogCause::kBadFind,
                                R"(xp_find: must be "commands" or "datarefs" (ignored))"};
    return r;
  }
  r.datarefs = text_kind == protocol::KIND_DATAREFS;
  const auto group = message.find("group");
  if (group == message.end()) return r;
  // A group is a prefix of a name, or "(top level)": anything else is no
  // group, but said back as it came, so it must fit a part.
  const bool text = group->is_string();
  const std::string& g = text ? group->get_ref<const std::string&>() : std::string();
  // The cast matters where char is signed: the bytes of a non-ASCII UTF-8 character would be
  // negative there, fall below 0x20 and be refused as control characters.
  if (!text || g.empty() || g.size() > protocol::MAX_XP_PATH_BYTES ||
      std::any_of(g.begin(), g.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
    r.problem =
        DatagramProblem{LogCause::kBadFindGroup,
                        R"(xp_find: "group" must be a text of 1 to 200 bytes (ignored))"};
    return r;
  }
  r.group = g;
  return r;
}

}  // namespace

std::string watched_twice_line(std::string_view name) {
  return "xp_watch: " + log_quoted(name) + " is on the list twice (watched once)";
}

// Each member is read on its own, so one datagram may carry several requests, and a problem in one
// does not stop the others from being read.
std::optional<Datagram> parse_datagram(std::string_view bytes) {
  // The JSON reader would take a NUL for the end of the text; brenlow never
  // sends one.
  if (bytes.size() > protocol::MAX_DATAGRAM_BYTES ||
      bytes.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  // The last argument turns exceptions off: malformed text yields a discarded value instead of a
  // throw.
  const json message = json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (!message.is_object()) return std::nullopt;  // a discarded parse is no object either
  const auto command = message.find("command");
  const auto running = message.find("running_status");
  const bool version_status = message.contains("version_status");
  const auto xp_command = message.find("xp_command");
  const auto xp_dataref = message.find("xp_dataref");
  const auto xp_watch = message.find("xp_watch");
  const auto xp_find = message.find("xp_find");
  const auto xp_learn = message.find(protocol::XP_LEARN);
  // One known member is enough, whatever its value. A datagram with only "version_status" is
  // accepted and yields a Datagram with its defaults, while {"other": 1} is turned away.
  if (command == message.end() && running == message.end() && !version_status &&
      xp_command == message.end() && xp_dataref == message.end() &&
      xp_watch == message.end() && xp_find == message.end() &&
      xp_learn == message.end()) {
    return std::nullopt;
  }
  Datagram d;
  if (command != message.end()) {
    if (!command->is_string()) {
      d.command = Datagram::Command::kNotText;
    } else if (auto index = command_index(command->get_ref<const std::string&>())) {
      // The test above is for an index being present, not for its value, so index 0 counts as
      // known.
      d.command = Datagram::Command::kKnown;
      d.command_index = *index;
    } else {
      d.command = Datagram::Command::kUnknown;
      d.unknown_name = command->get_ref<const std::string&>();
    }
  }
  if (xp_command != message.end()) d.xp_command = read_xp_command(message, *xp_command);
  if (xp_dataref != message.end()) d.xp_dataref = read_xp_dataref(message, *xp_dataref);
  if (xp_watch != message.end()) d.xp_watch = read_xp_watch(message, *xp_watch);
  if (xp_find != message.end()) d.xp_find = read_xp_find(message, *xp_find);
  if (xp_learn != message.end()) {
    // Absent, false and true stay distinct: with no "xp_learn" member, both the value and its
    // problem are empty.
    if (xp_learn->is_boolean()) {
      d.xp_learn = xp_learn->get<bool>();
    } else {
      d.xp_learn_problem = DatagramProblem{LogCause::kBadLearn,
                                           "xp_learn: must be true or false (ignored)"};
    }
  }
  // Touch Portal was (re)started and shows its defaults.
  d.running = running != message.end() && *running == "running";
  return d;
}

}  // namespace brenlow::xplane::detail
