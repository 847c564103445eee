// The components resolved, read, converted and reported.

#include "xplane/core/component_reporter.h"

#include "xplane/core/lookup.h"
#include "xplane/core/value_format.h"

namespace brenlow::xplane::detail {
ComponentReporter::ComponentReporter(Sim& sim, BoundedLog& log) : sim_(sim), log_(log) {}

std::array<const ComponentRow*, 3> ComponentReporter::layers(std::size_t i) const {
  std::array<const ComponentRow*, 3> rows = {
      mapping_->profile_components[i] ? &*mapping_->profile_components[i] : nullptr,
      mapping_->file_components[i] ? &*mapping_->file_components[i] : nullptr,
      &mapping_->components[i]};
  // A profile's row that only sets options reads what the row beneath reads:
  // those are looked up once.
  for (std::size_t l = 1; l < rows.size(); ++l) {
    for (std::size_t before = 0; before < l && rows[l] != nullptr; ++before) {
      if (rows[before] != nullptr && rows[before]->read == rows[l]->read &&
          !rows[l]->read.empty())
        rows[l] = nullptr;
    }
  }
  return rows;
}

std::optional<ComponentReporter::Reported> ComponentReporter::resolve_row(
    const ComponentRow& row, int layer, std::string* missing) {
  Reported c;
  c.row = &row;
  c.layer = layer;
  if (row.conversion == Conversion::kRecord) return c;
  for (const DatarefName& d : row.read) {
    const FoundDataref found = find_readable(sim_, d);
    if (found.ref != nullptr) {
      c.dataref = found.ref;
      c.types = found.types;
      c.index = d.index;
      c.name = &d;
      return c;
    }
    if (missing != nullptr) add_missing(*missing, "dataref", dataref_text(d));
  }
  return std::nullopt;
}

std::optional<ComponentReporter::Reported> ComponentReporter::first_found(std::size_t i,
                                                                          int before,
                                                                          bool log) {
  const auto rows = layers(i);
  for (int l = 0; l < before; ++l) {
    const ComponentRow* row = rows[static_cast<std::size_t>(l)];
    if (row == nullptr) continue;
    std::string missing;
    if (auto c = resolve_row(*row, l, log ? &missing : nullptr)) return c;
    if (!log) continue;
    const std::string name(COMPONENT_NAMES[i]);
    if (l == BUILTIN_LAYER) {
      log_.line(name + ": not in this X-Plane: " + missing + "; not reported");
    } else {
      const bool top_level_next = l == 0 && rows[1] != nullptr;
      log_.line("mapping: " + name + ": not in this X-Plane: " + missing +
                (top_level_next ? "; the top-level row is used"
                                : "; the built-in row is used"));
    }
  }
  return std::nullopt;
}

int ComponentReporter::problems() const {
  int problems = 0;
  for (std::size_t i = 0; i < COMPONENT_NAMES.size(); ++i) {
    const auto rows = layers(i);
    for (int l = 0; l < BUILTIN_LAYER && l < components_[i].layer; ++l)
      problems += rows[static_cast<std::size_t>(l)] != nullptr ? 1 : 0;
  }
  return problems;
}

int ComponentReporter::resolve(const Mapping& mapping) {
  mapping_ = &mapping;
  for (std::size_t i = 0; i < COMPONENT_NAMES.size(); ++i)
    components_[i] = first_found(i, NO_LAYER, true).value_or(Reported{});
  all_ = true;
  return problems();
}

int ComponentReporter::look_up_missing() {
  if (mapping_ == nullptr) return 0;
  for (std::size_t i = 0; i < COMPONENT_NAMES.size(); ++i) {
    Reported& c = components_[i];
    if (c.orphaned) continue;  // recover() looks for its alternatives
    auto found = first_found(i, c.layer, false);
    if (!found) continue;
    c = *found;
    log_.line((c.layer < BUILTIN_LAYER ? "mapping: " : "") +
              std::string(COMPONENT_NAMES[i]) + ": now in this X-Plane");
  }
  return problems();
}

void ComponentReporter::log_orphaned(std::size_t i, const std::string& what_follows) {
  log_.line(std::string(COMPONENT_NAMES[i]) + ": dataref " +
            log_quoted(dataref_text(*components_[i].name)) + " is orphaned; " +
            what_follows);
}

bool ComponentReporter::fall_back(std::size_t i, double now) {
  Reported& c = components_[i];
  if (auto found = first_found(i, NO_LAYER, false)) {
    log_orphaned(i, log_quoted(dataref_text(*found->name)) + " is read instead");
    c = *found;
    return true;
  }
  log_orphaned(i, "not reported until it is good again");
  c.orphaned = true;
  c.retry_at = now + ORPHAN_RETRY_SECONDS;
  return false;
}

bool ComponentReporter::recover(std::size_t i, double now) {
  Reported& c = components_[i];
  if (sim_.is_good(c.dataref)) {
    c.orphaned = false;
    c.has_raw = false;
    return true;
  }
  if (now < c.retry_at) return false;
  c.retry_at = now + ORPHAN_RETRY_SECONDS;
  auto found = first_found(i, NO_LAYER, false);
  if (!found) return false;
  log_orphaned(i, log_quoted(dataref_text(*found->name)) + " is read instead");
  c = *found;
  return true;
}

void ComponentReporter::report(const Records& records, bool holding_start,
                               DatagramWriter& out) {
  const bool all = all_;
  all_ = false;
  const double now = sim_.now();
  for (std::size_t i = 0; i < components_.size(); ++i) {
    Reported& c = components_[i];
    if (c.row == nullptr) continue;
    if (c.orphaned && !recover(i, now)) continue;
    std::optional<double> raw = c.row->conversion == Conversion::kRecord
                                    ? std::optional<double>(records[i])
                                    : sim_.read(c.dataref, c.index, c.types);
    if (!raw) continue;
    // An orphaned dataref reads 0. Asked only when the raw value changed
    // (or all are reported): an unchanged read costs no call.
    if (c.dataref != nullptr && (all || !c.has_raw || !same_bits(*raw, c.last_raw))) {
      if (!sim_.is_good(c.dataref)) {
        if (!fall_back(i, now)) continue;
        raw = sim_.read(c.dataref, c.index, c.types);
        if (!raw) continue;
      }
      c.has_raw = true;
      c.last_raw = *raw;
    }
    const std::optional<double> value = convert(
        *c.row, *raw, holding_start && c.row->conversion == Conversion::kMagnetos);
    if (!value) continue;
    if (all || !c.reported || *value != c.last) {
      c.reported = true;
      c.last = *value;
      out.state_update(COMPONENT_NAMES[i], *value);
    }
  }
}

}  // namespace brenlow::xplane::detail
