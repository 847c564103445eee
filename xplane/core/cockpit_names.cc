// CockpitNames.

#include "xplane/core/cockpit_names.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "protocol/protocol.h"

namespace brenlow::xplane {
namespace {

constexpr int NUMERIC_TYPES = Sim::kTypeInt | Sim::kTypeFloat | Sim::kTypeDouble |
                              Sim::kTypeFloatArray | Sim::kTypeIntArray;
constexpr int ARRAY_TYPES = Sim::kTypeFloatArray | Sim::kTypeIntArray;

std::string folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Tooltips first, by their letters whatever their case, then by bytes, then
// by name; the names without a tooltip after, by name.
void sort_entries(std::vector<CockpitEntry>& entries) {
  std::vector<std::pair<std::string, CockpitEntry>> keyed;
  keyed.reserve(entries.size());
  for (auto& e : entries) keyed.emplace_back(folded(e.tooltip), std::move(e));
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    const bool a_bare = a.second.tooltip.empty();
    const bool b_bare = b.second.tooltip.empty();
    return std::tie(a_bare, a.first, a.second.tooltip, a.second.name) <
           std::tie(b_bare, b.first, b.second.tooltip, b.second.name);
  });
  entries.clear();
  for (auto& [key, e] : keyed) {
    if (!entries.empty() && entries.back().name == e.name && entries.back().tooltip == e.tooltip)
      continue;
    entries.push_back(std::move(e));
  }
}

bool same(const std::vector<CockpitEntry>& a, const std::vector<CockpitEntry>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.name == y.name && x.tooltip == y.tooltip && x.writable == y.writable;
  });
}

std::size_t runs_of(std::size_t entries) {
  return (entries + MAX_GROUP_ENTRIES - 1) / MAX_GROUP_ENTRIES;
}

std::string run_name(std::size_t run) {
  return std::string(protocol::COCKPIT_GROUP) + " (" + std::to_string(run) + ")";
}

}  // namespace

std::string CockpitEntry::text() const {
  if (tooltip.empty()) return name;
  std::string out = tooltip;
  out += protocol::WORDS_SEPARATOR;
  out += name;
  return out;
}

std::vector<std::string> CockpitFound::groups(bool commands_kind) const {
  const std::size_t n = (commands_kind ? commands : datarefs).size();
  std::vector<std::string> out;
  if (n == 0) return out;
  if (n <= MAX_GROUP_ENTRIES) {
    out.emplace_back(protocol::COCKPIT_GROUP);
    return out;
  }
  for (std::size_t run = 1; run <= runs_of(n); ++run) out.push_back(run_name(run));
  return out;
}

std::vector<const CockpitEntry*> CockpitFound::entries(bool commands_kind,
                                                      std::string_view group) const {
  const std::vector<CockpitEntry>& all = commands_kind ? commands : datarefs;
  std::vector<const CockpitEntry*> out;
  std::size_t first = 0;
  std::size_t end = 0;
  if (group == protocol::COCKPIT_GROUP && all.size() <= MAX_GROUP_ENTRIES) {
    end = all.size();
  } else {
    for (std::size_t run = 1; all.size() > MAX_GROUP_ENTRIES && run <= runs_of(all.size());
         ++run) {
      if (group != run_name(run)) continue;
      first = (run - 1) * MAX_GROUP_ENTRIES;
      end = std::min(all.size(), first + MAX_GROUP_ENTRIES);
      break;
    }
  }
  for (std::size_t i = first; i < end; ++i) out.push_back(&all[i]);
  return out;
}

void CockpitNames::aircraft_loaded(std::filesystem::path acf) {
  stop();
  loaded_at_ = sim_.now();
  late_done_ = 0;
  reader_.start(std::move(acf), limits);
}

void CockpitNames::stop() {
  reader_.stop();
  read_ = false;
  names_.clear();
  next_name_ = 0;
  if (!found_.commands.empty() || !found_.datarefs.empty()) {
    found_ = {};
    ++generation_;
  }
}

void CockpitNames::take(cockpit::CockpitRead read) {
  for (const std::string& line : read.log_lines) log_.line(line);
  // One entry per name, with every tooltip it carries.
  std::vector<Named> names;
  for (const cockpit::Manipulator& m : read.manipulators) {
    for (const auto* list : {&m.commands, &m.datarefs}) {
      for (const std::string& name : *list) {
        Named n;
        n.name = name;
        n.command = list == &m.commands;
        n.tooltips.push_back(m.tooltip);
        names.push_back(std::move(n));
      }
    }
  }
  std::sort(names.begin(), names.end(), [](const Named& a, const Named& b) {
    return std::tie(a.command, a.name) < std::tie(b.command, b.name);
  });
  for (Named& n : names) {
    if (!names_.empty() && names_.back().command == n.command && names_.back().name == n.name) {
      auto& tips = names_.back().tooltips;
      if (std::find(tips.begin(), tips.end(), n.tooltips[0]) == tips.end())
        tips.push_back(std::move(n.tooltips[0]));
    } else {
      names_.push_back(std::move(n));
    }
  }
  // A name that has words somewhere needs no entry without them.
  for (Named& n : names_) {
    if (n.tooltips.size() > 1)
      n.tooltips.erase(std::remove(n.tooltips.begin(), n.tooltips.end(), std::string()),
                       n.tooltips.end());
  }
  next_name_ = 0;
  const double since = sim_.now() - loaded_at_;
  while (late_done_ < COCKPIT_LOOK_UPS.size() && since >= COCKPIT_LOOK_UPS[late_done_])
    ++late_done_;
}

void CockpitNames::look_up(Named& n) {
  n.found = false;
  n.writable = false;
  n.listed = n.name;
  if (n.command) {
    n.found = sim_.find_command(n.name.c_str()) != nullptr;
    return;
  }
  const std::size_t open = n.name.find('[');
  const std::string path = n.name.substr(0, open);
  Sim::Ref ref = sim_.find_dataref(path.c_str());
  if (ref == nullptr || !sim_.is_good(ref)) return;
  const int types = sim_.dataref_types(ref);
  if ((types & NUMERIC_TYPES) == 0) return;
  if (open != std::string::npos) {
    const auto index = protocol::parse_xp_index(std::string_view(n.name).substr(open));
    if (!index || (types & ARRAY_TYPES) == 0 ||
        static_cast<int>(*index) >= sim_.array_size(ref, types))
      return;
  } else if ((types & (Sim::kTypeInt | Sim::kTypeFloat | Sim::kTypeDouble)) == 0) {
    if (sim_.array_size(ref, types) < 1) return;
    n.listed += "[0]";
  }
  n.found = true;
  n.writable = sim_.can_write(ref);
}

void CockpitNames::finish_pass() {
  CockpitFound fresh;
  for (const Named& n : names_) {
    if (!n.found) continue;
    auto& list = n.command ? fresh.commands : fresh.datarefs;
    for (const std::string& tip : n.tooltips) list.push_back({n.listed, tip, n.writable});
  }
  sort_entries(fresh.commands);
  sort_entries(fresh.datarefs);
  if (same(fresh.commands, found_.commands) && same(fresh.datarefs, found_.datarefs)) return;
  found_ = std::move(fresh);
  ++generation_;
}

bool CockpitNames::step() {
  if (!read_) {
    std::optional<cockpit::CockpitRead> read = reader_.take();
    if (!read) return told();
    read_ = true;
    take(std::move(*read));
  } else if (next_name_ >= names_.size() && late_done_ < COCKPIT_LOOK_UPS.size() &&
             sim_.now() - loaded_at_ >= COCKPIT_LOOK_UPS[late_done_]) {
    ++late_done_;
    next_name_ = 0;
  }
  if (next_name_ < names_.size()) {
    const std::size_t end = std::min(names_.size(), next_name_ + COCKPIT_LOOK_UPS_PER_FRAME);
    for (; next_name_ < end; ++next_name_) look_up(names_[next_name_]);
    if (next_name_ == names_.size()) finish_pass();
  }
  return told();
}

bool CockpitNames::told() {
  const bool changed = generation_ != told_generation_;
  told_generation_ = generation_;
  return changed;
}

}  // namespace brenlow::xplane
