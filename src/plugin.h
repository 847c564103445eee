// Constants of the brenlow plugin process.
//
// brenlow turns Touch Portal button presses into cockpit commands for a
// simulator-side peer (UDP datagrams to XPLANE_HOST:XPLANE_PORT) and shows the
// switch positions that the peer reports (UDP on XPLANE_HOST:STATE_LISTEN_PORT)
// as Touch Portal states. None of these is configurable at run time.

#ifndef BRENLOW_PLUGIN_H_
#define BRENLOW_PLUGIN_H_

#include <cstdint>
#include <string_view>

#include "protocol/protocol.h"

namespace brenlow {

/// Address of the simulator-side peer, and the address the state listener binds.
inline constexpr std::string_view XPLANE_HOST = protocol::LOOPBACK_HOST;
/// UDP port of the simulator-side peer; every outgoing datagram goes there.
inline constexpr std::uint16_t XPLANE_PORT = protocol::PEER_PORT;
/// UDP port on which state-update datagrams are received.
inline constexpr std::uint16_t STATE_LISTEN_PORT = protocol::STATE_PORT;
/// The plugin's identifier on Touch Portal; the first part of every state and
/// action id.
inline constexpr std::string_view PLUGIN_ID = "brenlow";

/// Where Touch Portal listens for plugins.
inline constexpr std::string_view TP_HOST = "127.0.0.1";
inline constexpr std::uint16_t TP_PORT = 12136;

}  // namespace brenlow

#endif  // BRENLOW_PLUGIN_H_
