// The components resolved, read, converted and reported.

#include "xplane/core/component_reporter.h"

#include "xplane/core/lookup.h"
#include "xplane/core/value_format.h"

namespace brenlow::xplane::detail {

// Binds each component to a dataref that exists, then on each report reads it, converts the raw
// value and sends the result if it changed. resolve() has to run first: until then every row is
// null and report() skips the component. report() calls fall_back() when a dataref has gone bad,
// which searches the same Mapping again.
ComponentReporter::ComponentReporter(Sim& sim, BoundedLog& log) : sim_(sim), log_(log) {}

std::optional<ComponentReporter::Reported> ComponentReporter::resolve_row(
    const ComponentRow& row, std::string& missing) {
  Reported c;
  c.row = &row;
  // A record is read from the Records passed to report(), so dataref and name stay null here.
  if (row.conversion == Conversion::kRecord) return c;
  for (const DatarefName& d : row.read) {
    const FoundDataref found = find_readable(sim_, d);
    c.dataref = found.ref;
    c.types = found.types;
    c.index = d.index;
    c.name = &d;
    if (c.dataref != nullptr) return c;
    add_missing(missing, "dataref", dataref_text(d));
  }
  return std::nullopt;
}

int ComponentReporter::resolve(const Mapping& mapping) {
  mapping_ = &mapping;
  int problems = 0;
  for (std::size_t i = 0; i < COMPONENT_NAMES.size(); ++i) {
    const std::string name(COMPONENT_NAMES[i]);
    std::string missing;
    std::optional<Reported> c;
    if (mapping.file_components[i]) {
      c = resolve_row(*mapping.file_components[i], missing);
      if (!c) {
        log_.line("mapping: " + name + ": not in this X-Plane: " + missing +
                  "; the built-in row is used");
        ++problems;
        // Cleared so that a failure of the built-in row names only that row's datarefs.
        missing.clear();
      }
    }
    if (!c) {
      c = resolve_row(mapping.components[i], missing);
      if (!c) log_.line(name + ": not in this X-Plane: " + missing + "; not reported");
    }
    // With nothing found, the null row makes report() skip this component.
    components_[i] = c.value_or(Reported{});
  }
  all_ = true;
  return problems;
}

bool ComponentReporter::fall_back(std::size_t i) {
  Reported& c = components_[i];
  const std::string name(COMPONENT_NAMES[i]);
  // Copied before c is replaced below, as the log line needs the old name. name is set here
  // because report() calls this only for a component with a dataref.
  const std::string was = log_quoted(dataref_text(*c.name));
  std::string missing;
  std::optional<Reported> found;
  if (mapping_->file_components[i])
    found = resolve_row(*mapping_->file_components[i], missing);
  if (!found) found = resolve_row(mapping_->components[i], missing);
  if (found) {
    log_.line(name + ": dataref " + was + " is orphaned; " +
              log_quoted(dataref_text(*found->name)) + " is read instead");
    // The fresh entry has reported false, so its value is sent even if it equals the old one.
    c = *found;
    return true;
  }
  if (!c.orphan_logged) {
    c.orphan_logged = true;
    log_.line(name + ": dataref " + was +
              " is orphaned; not reported until it is good again");
  }
  return false;
}

void ComponentReporter::report(const Records& records, bool holding_start,
                               DatagramWriter& out) {
  const bool all = all_;
  all_ = false;
  for (std::size_t i = 0; i < components_.size(); ++i) {
    Reported& c = components_[i];
    if (c.row == nullptr) continue;
    std::optional<double> raw = c.row->conversion == Conversion::kRecord
                                    ? std::optional<double>(records[i])
                                    : sim_.read(c.dataref, c.index, c.types);
    if (!raw) continue;
    // An orphaned dataref reads 0. Asked only when the raw value changed
    // (or all are reported): an unchanged read costs no call.
    if (c.dataref != nullptr && (all || !c.has_raw || !same_bits(*raw, c.last_raw))) {
      if (!sim_.is_good(c.dataref)) {
        // last_raw stays as it was, so while reads still differ from it, the next report asks
        // is_good() again.
        if (!fall_back(i)) continue;
        raw = sim_.read(c.dataref, c.index, c.types);
        if (!raw) continue;
      }
      // Lets a later orphaning be logged anew.
      c.orphan_logged = false;
      c.has_raw = true;
      c.last_raw = *raw;
    }
    // Converted even when raw is unchanged, because holding_start alone can change what the
    // magnetos show.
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
