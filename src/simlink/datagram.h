// The JSON texts exchanged with the simulator-side peer.
//
// Outgoing datagrams are one JSON object with one text member, written with one
// space after the colon, every character outside ASCII escaped as \uXXXX, no
// line end: {"command": "beacon_lights_on"}.

#ifndef BRENLOW_SIMLINK_DATAGRAM_H_
#define BRENLOW_SIMLINK_DATAGRAM_H_

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace brenlow::simlink {

/// {"<member>": "<value>"}, pure ASCII. Invalid UTF-8 in `value` is replaced
/// by U+FFFD rather than sent.
std::string encode_datagram(std::string_view member, std::string_view value);

/// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates,
/// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

/// A received value as log lines show it: text as it is (control characters
/// escaped, see printable()), anything else as JSON.
std::string to_log_text(const nlohmann::json& value);

}  // namespace brenlow::simlink

#endif  // BRENLOW_SIMLINK_DATAGRAM_H_
