// The pilot's names for commands and components.

#include "xplane/core/pilot_names.h"

#include <algorithm>
#include <array>
#include <utility>

#include "protocol/protocol.h"

namespace brenlow::xplane {
namespace {

using protocol::COMMAND_NAMES;
using protocol::COMPONENT_NAMES;
using protocol::index_of;

/// Touch Portal's ids that differ from brenlow's names, without their prefix.
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> COMMAND_IDS = {{
    {"propeller_high", "propeller_high_rpm"},
    {"magnetos_start_press", "magnetos_start"},
}};
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> STATE_IDS = {{
    {"sim_map", "sim_map_visible"},
    {"sim_atc", "sim_atc_visible"},
    {"sim_autostart", "sim_autostart_visible"},
    {"sim_autostop", "sim_autostop_visible"},
}};

template <std::size_t N, std::size_t M>
std::optional<std::size_t> look_up(
    const std::array<std::string_view, N>& names,
    const std::array<std::pair<std::string_view, std::string_view>, M>& ids,
    std::string_view prefix, std::string_view name) {
  if (auto i = index_of(names, name)) return i;
  if (name.starts_with(prefix)) name.remove_prefix(prefix.size());
  if (auto i = index_of(names, name)) return i;
  for (const auto& [id, own] : ids) {
    if (id == name) return index_of(names, own);
  }
  return std::nullopt;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

/// Levenshtein's distance, case ignored, of texts of at most 64 bytes (the
/// names are shorter; a longer `a` is cut, which only makes a guess less
/// likely).
std::size_t distance(std::string_view a, std::string_view b) {
  constexpr std::size_t kMax = 64;
  a = a.substr(0, kMax);
  b = b.substr(0, kMax);
  std::array<std::size_t, kMax + 1> row{};
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      const std::size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + cost});
      diagonal = above;
    }
  }
  return row[b.size()];
}

/// Of `names` and Touch Portal's `ids` (names too), the nearest to `name`
/// without `prefix`.
template <std::size_t N, std::size_t M>
std::string_view nearest(
    const std::array<std::string_view, N>& names,
    const std::array<std::pair<std::string_view, std::string_view>, M>& ids,
    std::string_view prefix, std::string_view name) {
  if (name.starts_with(prefix)) name.remove_prefix(prefix.size());
  const std::size_t allowed = std::max<std::size_t>(2, name.size() / 3);
  std::string_view best;
  std::size_t best_distance = allowed + 1;
  auto consider = [&](std::string_view known) {
    const std::size_t d = distance(name, known);
    // A tie goes to the name that `name` begins ("fuel_pump_of": _off).
    if (d < best_distance ||
        (d == best_distance && known.starts_with(name) && !best.starts_with(name))) {
      best = known;
      best_distance = d;
    }
  };
  for (std::string_view known : names) consider(known);
  for (const auto& id : ids) consider(id.first);
  return best;
}

}  // namespace

std::optional<std::size_t> command_by_pilot_name(std::string_view name) {
  return look_up(COMMAND_NAMES, COMMAND_IDS, "brenlow.", name);
}

std::optional<std::size_t> component_by_pilot_name(std::string_view name) {
  return look_up(COMPONENT_NAMES, STATE_IDS, "brenlow.state.", name);
}

std::string_view nearest_command_name(std::string_view name) {
  return nearest(COMMAND_NAMES, COMMAND_IDS, "brenlow.", name);
}

std::string_view nearest_component_name(std::string_view name) {
  return nearest(COMPONENT_NAMES, STATE_IDS, "brenlow.state.", name);
}

}  // namespace brenlow::xplane
