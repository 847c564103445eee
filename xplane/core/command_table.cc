// brenlow's commands resolved and carried out.

#include "xplane/core/command_table.h"

#include <optional>
#include <string>
#include <string_view>

namespace brenlow::xplane::detail {

CommandTable::CommandTable(Sim& sim, BoundedLog& log) : sim_(sim), log_(log) {}

int CommandTable::resolve(const Mapping& mapping) {
  int problems = 0;
  for (std::size_t i = 0; i < COMMAND_NAMES.size(); ++i) {
    const std::string name(COMMAND_NAMES[i]);
    std::string missing;
    ResolvedAction r;
    if (!mapping.file_commands[i].empty()) {
      r = first_that_exists(sim_, mapping.file_commands[i], missing);
      if (!r.ok) {
        log_.line("mapping: " + name + ": not in this X-Plane: " + missing +
                  "; the built-in row is used");
        ++problems;
        missing.clear();
      }
    }
    if (!r.ok) {
      r = first_that_exists(sim_, mapping.commands[i], missing);
      if (!r.ok)
        log_.line(name + ": not in this X-Plane: " + missing + "; it does nothing");
    }
    actions_[i] = r;
  }
  return problems;
}

const ResolvedAction* CommandTable::carry_out(std::size_t command) {
  const std::string_view name = COMMAND_NAMES[command];
  const ResolvedAction& r = actions_[command];
  if (!r.ok) return nullptr;  // logged at resolve
  const ResolvedAction* start = nullptr;
  switch (r.kind) {
    case ActionKind::kOnce: sim_.command_once(r.command); break;
    case ActionKind::kWrite: sim_.write(r.dataref, r.index, r.value); break;
    case ActionKind::kToggle: {
      const bool want_on = r.value >= 0.5;
      std::optional<double> now_value;
      if (r.dataref != nullptr) {
        now_value = sim_.read(r.dataref, r.index, r.types);
      } else if (auto c = record_component_of(command)) {
        now_value = records_[*c];
      }
      // Unreadable: the state is unknown, and a toggle might undo it.
      if (now_value && (*now_value >= 0.5) != want_on) sim_.command_once(r.command);
      break;
    }
    case ActionKind::kRecord: break;
    case ActionKind::kNothing:
      if (!no_effect_logged_[command]) {
        no_effect_logged_[command] = true;
        log_.line(std::string(name) + " has no effect in X-Plane");
      }
      break;
    case ActionKind::kHold:
    case ActionKind::kHoldWrite: start = &r; break;
  }
  if (auto c = record_component_of(command)) {
    records_[*c] = name.ends_with("_on") ? 1.0 : 0.0;
  }
  return start;
}

}  // namespace brenlow::xplane::detail
