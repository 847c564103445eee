// The JSON texts exchanged with the simulator-side peer.
//
// Outgoing datagrams are one JSON object with one text member, written with one
// space after the colon, every character outside ASCII escaped as \uXXXX, no
// line end: {"command": "beacon_lights_on"}.

#ifndef BRENLOW_SIMLINK_DATAGRAM_H_
#define BRENLOW_SIMLINK_DATAGRAM_H_

#include <string>
#include <string_view>

namespace brenlow::simlink {

/// {"<member>": "<value>"}, pure ASCII. Invalid UTF-8 in `value` is replaced
/// by U+FFFD rather than sent.
std::string encode_datagram(std::string_view member, std::string_view value);

}  // namespace brenlow::simlink

#endif  // BRENLOW_SIMLINK_DATAGRAM_H_
