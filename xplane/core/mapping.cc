// The mapping's names: brenlow's command and component names by index, the
// records some commands set, dataref names split, and names shown in a log
// line (declared in mapping_types.h).

#include "xplane/core/mapping_types.h"

#include <algorithm>
#include <system_error>

#include "protocol/protocol.h"

namespace brenlow::xplane {

std::optional<std::size_t> command_index(std::string_view name) {
  return protocol::index_of(COMMAND_NAMES, name);
}

std::optional<std::size_t> component_index(std::string_view name) {
  return protocol::index_of(COMPONENT_NAMES, name);
}

// The match is by prefix, so all commands that begin with "cmd_sim_map_" share the one record,
// whatever their suffix. The range check has to come before COMMAND_NAMES is indexed.
std::optional<std::size_t> record_component_of(std::size_t command) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> RECORDS =
      {{
          {"cmd_sim_map_", "sim_map_visible"},
          {"cmd_sim_atc_", "sim_atc_visible"},
          {"cmd_sim_autostop_", "sim_autostop_visible"},
      }};
  if (command >= COMMAND_NAMES.size()) return std::nullopt;
  for (const auto& [prefix, component] : RECORDS) {
    if (COMMAND_NAMES[command].starts_with(prefix)) return component_index(component);
  }
  return std::nullopt;
}

std::optional<DatarefName> parse_dataref_name(std::string_view text) {
  DatarefName out;
  auto open = text.find('[');
  if (open == std::string_view::npos) {
    if (text.empty() || text.find(']') != std::string_view::npos) return std::nullopt;
    out.name = std::string(text);
    return out;
  }
  // The index as every name of the protocol writes it: [n], n below 4096
  // without leading zeros.
  const auto index = protocol::parse_xp_index(text.substr(open));
  // "[3]" has an index but no name, so it is refused.
  if (open == 0 || !index) return std::nullopt;
  // A bracket closed before the first one opens, as in "a]b[1]", would otherwise end up in the
  // name.
  if (text.substr(0, open).find(']') != std::string_view::npos) return std::nullopt;
  out.name = std::string(text.substr(0, open));
  out.index = static_cast<int>(*index);
  return out;
}

bool valid_xp_name(std::string_view text, bool with_index) {
  return with_index ? protocol::valid_xp_dataref_name(text)
                    : protocol::valid_xp_path(text);
}

// Validation comes first and the rest leans on it: the index is dereferenced without a test of its
// own because an accepted name has a well-formed one. Without a bracket `open` is npos, so substr
// takes the whole text and the index keeps its default.
std::optional<DatarefName> parse_xp_dataref(std::string_view text) {
  if (!protocol::valid_xp_dataref_name(text)) return std::nullopt;
  const std::size_t open = text.find('[');
  DatarefName out;
  out.name = std::string(text.substr(0, open));
  if (open != std::string_view::npos) {
    out.index = static_cast<int>(*protocol::parse_xp_index(text.substr(open)));
  }
  return out;
}

std::string log_quoted(std::string_view text) {
  static constexpr std::size_t MAX_BYTES = 80;
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size() && i < MAX_BYTES; ++i) {
    const char c = text[i];
    out += (c >= 0x20 && c < 0x7f) ? c : '?';
  }
  out += '"';
  if (text.size() > MAX_BYTES) out += "...";
  return out;
}

}  // namespace brenlow::xplane
