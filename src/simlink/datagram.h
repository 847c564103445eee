// The JSON texts exchanged with the simulator-side peer.
//
// Outgoing datagrams are one JSON object with one text member, written with one
// space after the colon, every character outside ASCII escaped as \uXXXX, no
// line end: {"command": "beacon_lights_on"}.

#ifndef BRENLOW_SIMLINK_DATAGRAM_H_
#define BRENLOW_SIMLINK_DATAGRAM_H_

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brenlow::simlink {

/// {"<member>": "<value>"}, pure ASCII. Invalid UTF-8 in `value` is replaced
/// by U+FFFD rather than sent.
std::string encode_datagram(std::string_view member, std::string_view value);

// The datagrams that carry out any X-Plane command or dataref by name. Names
// are checked by the caller (valid names are ASCII); they are written as the
// other texts are.

/// {"xp_command": "<name>"}: run the command once.
std::string encode_xp_command(std::string_view name);
/// {"xp_command": "<name>", "hold": true} (keep it held) or ..."hold": false}
/// (let it go).
std::string encode_xp_hold(std::string_view name, bool hold);
/// {"xp_dataref": "<name>", "set": <value>}. Whole numbers are written
/// without a decimal point, others in the shortest form that reads back as the
/// same double (0.25, 1e-07). Nothing for a value that is not finite: JSON has
/// no infinity or NaN, and neither may reach a dataref.
std::optional<std::string> encode_xp_set(std::string_view name, double value);
/// {"xp_dataref": "<name>", "step": <step>, "min": <min>, "max": <max>,
/// "wrap": true|false}, the numbers as encode_xp_set writes them. REQUIRES:
/// all finite.
std::string encode_xp_step(std::string_view name, double step, double min, double max,
                           bool wrap);
/// A finite number as encode_xp_set writes it: "1", "0.25", "1e-07".
std::string number_text(double value);
/// {"xp_dataref": "<name>", "toggle": true}.
std::string encode_xp_toggle(std::string_view name);
/// {"xp_watch": ["<name>", ...]}; an empty list is [].
std::string encode_xp_watch(std::span<const std::string> names);
/// The watch list `names` (valid dataref names) as list number `list`, in
/// parts: {"xp_watch": [...], "list": L, "part": k, "parts": n}, k from 1 to
/// n, each part as many whole names as fit in protocol::MAX_DATAGRAM_BYTES,
/// in order. An empty list is one part with [].
std::vector<std::string> encode_xp_watch_parts(std::span<const std::string> names,
                                               unsigned long long list);

}  // namespace brenlow::simlink

#endif  // BRENLOW_SIMLINK_DATAGRAM_H_
