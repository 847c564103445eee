// CockpitNames.

#include "xplane/core/cockpit_names.h"

#include <algorithm>
#include <optional>
#include <tuple>
#include <utility>

namespace brenlow::xplane {
namespace {

// Sorted, once each; a name with a tooltip somewhere not also without one.
void tidy(std::vector<CockpitName>& names) {
  // Comparing the tooltip second puts equal pairs side by side for the unique pass and a name's
  // empty tooltip ahead of its others.
  std::sort(names.begin(), names.end(), [](const CockpitName& a, const CockpitName& b) {
    return std::tie(a.name, a.tooltip) < std::tie(b.name, b.tooltip);
  });
  names.erase(std::unique(names.begin(), names.end(),
                          [](const CockpitName& a, const CockpitName& b) {
                            return a.name == b.name && a.tooltip == b.tooltip;
                          }),
              names.end());
  // Sorted by tooltip within a name: "" first, then the others.
  std::vector<CockpitName> kept;
  kept.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    // After the pass above a name has at most one bare entry, so a look at the next one suffices:
    // ("a", ""), ("a", "Flaps") keeps only the second, while a lone ("b", "") stays.
    const bool bare_with_others = names[i].tooltip.empty() && i + 1 < names.size() &&
                                  names[i + 1].name == names[i].name;
    if (!bare_with_others) kept.push_back(std::move(names[i]));
  }
  names = std::move(kept);
}

}  // namespace

CockpitNameLists cockpit_names_of(const std::vector<cockpit::Manipulator>& manipulators) {
  CockpitNameLists lists;
  for (const cockpit::Manipulator& m : manipulators) {
    // A manipulator with two commands and one dataref adds three entries, all with its tooltip.
    for (const std::string& name : m.commands)
      lists.commands.push_back({name, m.tooltip});
    for (const std::string& name : m.datarefs)
      lists.datarefs.push_back({name, m.tooltip});
  }
  tidy(lists.commands);
  tidy(lists.datarefs);
  return lists;
}

void CockpitNames::aircraft_loaded(std::filesystem::path acf) {
  forget_ = true;
  reader_.start(std::move(acf), limits);
}

void CockpitNames::step() {
  // Clearing comes before the take, so a reading already done by this frame is not wiped by its
  // own load's clearing.
  if (forget_) {
    forget_ = false;
    catalogue_.set_cockpit({}, {});
  }
  std::optional<cockpit::CockpitRead> read = reader_.take();
  if (!read) return;
  for (const std::string& line : read->log_lines) log_.line(line);
  CockpitNameLists lists = cockpit_names_of(read->manipulators);
  // One non-empty list is enough to hand over both; with neither, the catalogue stays as the
  // clearing left it.
  if (!lists.commands.empty() || !lists.datarefs.empty())
    catalogue_.set_cockpit(std::move(lists.commands), std::move(lists.datarefs));
}

}  // namespace brenlow::xplane
