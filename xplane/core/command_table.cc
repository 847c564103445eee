// brenlow's commands resolved and carried out.

#include "xplane/core/command_table.h"

#include <optional>
#include <string>
#include <string_view>

namespace brenlow::xplane::detail {
// Gives each command one action, from the first of three mapping rows that exists in the running
// simulator, and carries it out on request. resolve() comes first: it stores the mapping and fills
// actions_ and layer_, which the other methods read. look_up_missing() can later move a command to
// a higher row, and carry_out() resolves again when a toggle's dataref is orphaned. actions_ and
// layer_ describe the same row, so whoever changes one has to change the other.
CommandTable::CommandTable(Sim& sim, CommandHolders& holders, BoundedLog& log)
    : sim_(sim), holders_(holders), log_(log) {
  layer_.fill(NO_LAYER);
}

// The order is the priority, and a position here is the layer number used elsewhere. These are
// pointers into the mapping, not copies.
std::array<const std::vector<Action>*, 3> CommandTable::layers(
    std::size_t command) const {
  return {&mapping_->profile_commands[command], &mapping_->file_commands[command],
          &mapping_->commands[command]};
}

// Tries the rows below `before`, so a caller can ask for better ones than it has. Success
// overwrites actions_[command] but leaves layer_ to the caller; failure changes neither.
int CommandTable::first_layer(std::size_t command, int before, bool log_missing) {
  const auto rows = layers(command);
  for (int l = 0; l < before; ++l) {
    const std::vector<Action>& row = *rows[static_cast<std::size_t>(l)];
    if (row.empty()) continue;
    std::string missing;
    ResolvedAction r = first_that_exists(sim_, row, log_missing ? &missing : nullptr);
    if (r.ok) {
      actions_[command] = r;
      return l;
    }
    if (!log_missing) continue;
    const std::string name(COMMAND_NAMES[command]);
    if (l == BUILTIN_LAYER) {
      log_.line(name + ": not in this X-Plane: " + missing + "; it does nothing");
    } else {
      // Names the row tried next: the top-level one when the profile's row failed and that one has
      // entries, otherwise the built-in.
      const bool top_level_next = l == 0 && !rows[1]->empty();
      log_.line("mapping: " + name + ": not in this X-Plane: " + missing +
                (top_level_next ? "; the top-level row is used"
                                : "; the built-in row is used"));
    }
  }
  return NO_LAYER;
}

// Counts the filled mapping rows passed over for a lower one. With the profile's row missing and
// the built-in used, that is 1; the built-in row itself is not counted.
int CommandTable::problems() const {
  int problems = 0;
  for (std::size_t i = 0; i < COMMAND_NAMES.size(); ++i) {
    const auto rows = layers(i);
    for (int l = 0; l < BUILTIN_LAYER && l < layer_[i]; ++l)
      problems += rows[static_cast<std::size_t>(l)]->empty() ? 0 : 1;
  }
  return problems;
}

int CommandTable::resolve(const Mapping& mapping) {
  // Keeps the address, so the mapping has to stay in place until the next resolve().
  mapping_ = &mapping;
  for (std::size_t i = 0; i < COMMAND_NAMES.size(); ++i) {
    actions_[i] = ResolvedAction{};
    orphan_logged_[i] = false;
    layer_[i] = first_layer(i, NO_LAYER, true);
  }
  return problems();
}

int CommandTable::look_up_missing() {
  if (mapping_ == nullptr) return 0;
  for (std::size_t i = 0; i < COMMAND_NAMES.size(); ++i) {
    // Searches above the row in use: a command on the built-in row can move to the profile's or
    // the file's, and one on the profile's row is not looked up.
    const int found = first_layer(i, layer_[i], false);
    if (found == NO_LAYER) continue;
    layer_[i] = found;
    orphan_logged_[i] = false;
    log_.line((found < BUILTIN_LAYER ? "mapping: " : "") + std::string(COMMAND_NAMES[i]) +
              ": now in this X-Plane");
  }
  return problems();
}

// Returns a hold for the caller to start, otherwise nullptr. The pointer is into actions_, so a
// later resolve can change what it points to.
const ResolvedAction* CommandTable::carry_out(std::size_t command) {
  const std::string_view name = COMMAND_NAMES[command];
  if (actions_[command].kind == ActionKind::kToggle &&
      actions_[command].dataref != nullptr && !sim_.is_good(actions_[command].dataref)) {
    // Orphaned, it reads 0 and the toggle might undo the switch: as absent.
    const int found = first_layer(command, NO_LAYER, false);
    if (found == NO_LAYER) {
      if (!orphan_logged_[command]) {
        orphan_logged_[command] = true;
        log_.line(std::string(name) +
                  ": its \"unless\" dataref is orphaned; nothing is done until it is "
                  "good again");
      }
      return nullptr;
    }
    layer_[command] = found;
  }
  const ResolvedAction& r = actions_[command];
  if (!r.ok) return nullptr;  // logged at resolve
  const ResolvedAction* start = nullptr;
  switch (r.kind) {
    case ActionKind::kOnce: holders_.once(r.command); break;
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
      if (now_value && (*now_value >= 0.5) != want_on) holders_.once(r.command);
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
  // Comes after the switch, because a toggle without a dataref compares with the record from
  // before this call. The early returns above leave the record as it was.
  if (auto c = record_component_of(command)) {
    records_[*c] = name.ends_with("_on") ? 1.0 : 0.0;
  }
  return start;
}

}  // namespace brenlow::xplane::detail
