// Names and values that Touch Portal's user types for any X-Plane command or
// dataref, checked before anything is sent.
//
// A name is an X-Plane command path, or a dataref path with an optional
// element index: 1 to MAX_XP_PATH_BYTES bytes of A-Z a-z 0-9 _ / . - +, then,
// for a dataref, optionally "[n]" with 0 <= n < XP_INDEX_LIMIT in plain
// decimal digits without leading zeros (the rule of protocol/protocol.h,
// which brenlow.xpl follows too). Users paste names and values with spaces
// around them, so callers trim first (trim_xp_text) and check what is left.

#ifndef BRENLOW_XP_NAME_H_
#define BRENLOW_XP_NAME_H_

#include <cstddef>
#include <optional>
#include <string_view>

#include "protocol/protocol.h"

namespace brenlow {

inline constexpr std::size_t MAX_XP_PATH_BYTES = protocol::MAX_XP_PATH_BYTES;
inline constexpr unsigned XP_INDEX_LIMIT = protocol::XP_INDEX_LIMIT;

/// `text` without its leading and trailing spaces, tabs, carriage returns and
/// line feeds.
std::string_view trim_xp_text(std::string_view text);

/// True when `name` (already trimmed) is a valid dataref name: a path with an
/// optional element index.
bool valid_xp_name(std::string_view name);

/// True when `name` (already trimmed) is a valid command name: a path, no index.
bool valid_xp_command_name(std::string_view name);

/// The number that the whole of `text` (trimmed here) writes, in decimal
/// ("3", "-0.5", "+2", "1e-3"); nothing when it is empty, not a number, not
/// finite (nan, inf) or out of a double's range (1e400, 1e-400).
std::optional<double> parse_xp_value(std::string_view text);

}  // namespace brenlow

#endif  // BRENLOW_XP_NAME_H_
