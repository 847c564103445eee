// SimWatch: the watch list's parts and the watched values' reports.

#include "tools/sim_watch.h"

#include <fmt/format.h>

#include <algorithm>

namespace brenlow::tools {

// Keeps the last value written to each dataref and the names being watched, and turns watch lists
// and writes into the JSON datagrams to send back. take_watch() puts an unnumbered list in force
// at once and stores a numbered one part by part until it is complete. Both ways end in
// in_force(), which replaces the watched names and reports each one. take_set() stores a value
// even when its name is not watched, so a later watch reports it.
std::vector<std::string> SimWatch::report(const std::string& name) const {
  const auto it = values_.find(name);
  const double value = it == values_.end() ? 0.0 : it->second;
  return {fmt::format(R"({{"type": "xp_dataref", "name": {}, "value": {}}})",
                      nlohmann::json(name).dump(), nlohmann::json(value).dump())};
}

std::vector<std::string> SimWatch::in_force(std::vector<std::string> names) {
  watched_.clear();
  for (auto& name : names) {
    // A repeated name is kept once: a, b, a gives two reports.
    if (std::find(watched_.begin(), watched_.end(), name) == watched_.end())
      watched_.push_back(std::move(name));
  }
  std::vector<std::string> out;
  for (const auto& name : watched_) {
    auto one = report(name);
    out.insert(out.end(), one.begin(), one.end());
  }
  return out;
}

std::vector<std::string> SimWatch::take_watch(const nlohmann::json& message) {
  const auto& list = message["xp_watch"];
  if (!list.is_array()) return {};
  std::vector<std::string> names;
  for (const auto& name : list) {
    if (name.is_string()) names.push_back(name.get<std::string>());
  }
  const auto number = [&](const char* key) -> std::uint64_t {
    const auto it = message.find(key);
    return it != message.end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : 0;
  };
  if (!message.contains("list")) return in_force(std::move(names));
  const std::uint64_t l = number("list"), part = number("part"), parts = number("parts");
  // number() gives 0 for a field that is absent or not unsigned, so such a message is dropped
  // here.
  if (l == 0 || part == 0 || parts == 0 || part > parts || l < list_) return {};
  if (l == list_) {
    return {fmt::format(R"({{"type": "xp_watching", "list": {}, "names": {}}})", l,
                        watched_.size())};
  }
  if (l != assembling_ || parts != parts_) {
    // A newer list (or another count of parts) starts afresh.
    if (l < assembling_) return {};
    assembling_ = l;
    parts_ = parts;
    received_.clear();
  }
  // A part sent twice replaces its first copy, so size() counts distinct parts: 1, 3, 1 of 3
  // leaves it at 2.
  received_[part] = std::move(names);
  if (received_.size() < parts_) return {};
  std::vector<std::string> all;
  // The map is ordered by part number, so names join in that order however the parts arrived.
  for (auto& [k, some] : received_) all.insert(all.end(), some.begin(), some.end());
  received_.clear();
  list_ = l;
  std::vector<std::string> out = in_force(std::move(all));
  out.insert(out.begin(),
             fmt::format(R"({{"type": "xp_watching", "list": {}, "names": {}}})", l,
                         watched_.size()));
  return out;
}

void SimWatch::renumber() {
  list_ = 0;
  assembling_ = 0;
  received_.clear();
}

std::vector<std::string> SimWatch::take_set(const std::string& name, double value) {
  values_[name] = value;
  if (std::find(watched_.begin(), watched_.end(), name) == watched_.end()) return {};
  return report(name);
}

}  // namespace brenlow::tools
