// XplPlugin: brenlow.xpl's life inside X-Plane, between the five entry points
// (entry_points.cc, which only forward here and catch) and the peer's core.
//
//   brenlow --UDP 127.0.0.1:5050--> socket_ --> Peer --> XplmSim --> XPLM
//   brenlow <--UDP 127.0.0.1:5051-- socket_ <-- Peer <-- XplmSim <-- XPLM
//
// One flight loop, before the flight model, every frame (X-Plane's SDK keeps
// the phase after it free of initialisation and making resources): it binds the socket
// again if the port was taken (every RETRY_BIND_SECONDS), resolves the mapping
// when asked to (first loop after Enable, after the user's aircraft loaded),
// says hello to brenlow ({"type": "xp_hello", ...}, Peer::hello) once the
// socket is bound after Enable and after each resolve that follows a user
// aircraft load, hands the peer at most MAX_DATAGRAMS_PER_FRAME waiting
// datagrams, then ticks it. Nothing blocks and there are no threads: every call, XPLM's
// included, is on X-Plane's main thread.
//
// Lifetime: constructed at XPluginStart and destroyed at XPluginStop. The peer
// and the socket live from Enable to Disable; the flight loop from Start to
// Stop. Enable reads mapping.json from the plugin's folder
// (Resources/plugins/brenlow/, the parent of the folder holding the .xpl).

#ifndef BRENLOW_XPLANE_PLUGIN_XPL_PLUGIN_H_
#define BRENLOW_XPLANE_PLUGIN_XPL_PLUGIN_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "xplane/core/peer.h"
#include "xplane/plugin/udp_socket.h"
#include "xplane/plugin/xplm.h"
#include "xplane/plugin/xplm_sim.h"

namespace brenlow::xplane {

/// Where brenlow sends its commands, and where it listens for state updates.
inline constexpr std::uint16_t COMMAND_PORT = 5050;
inline constexpr std::uint16_t STATE_PORT = 5051;
/// A frame's share of work: datagrams waiting beyond it wait for the next
/// frame (or are dropped by the kernel when its buffer is full).
inline constexpr int MAX_DATAGRAMS_PER_FRAME = 64;
/// brenlow's datagrams are well under 100 bytes; larger ones are dropped.
inline constexpr std::size_t MAX_DATAGRAM_SIZE = 2048;
inline constexpr double RETRY_BIND_SECONDS = 5.0;
/// A mapping file larger than this is not read.
inline constexpr std::size_t MAX_MAPPING_FILE_SIZE = 1 << 20;

inline constexpr const char* PLUGIN_NAME = "brenlow";
inline constexpr const char* PLUGIN_SIGNATURE = "brenlow.xplane";
inline constexpr const char* PLUGIN_DESCRIPTION =
    "Carries out brenlow's Touch Portal buttons and reports the switches back.";

class XplPlugin {
 public:
  XplPlugin() = default;
  XplPlugin(const XplPlugin&) = delete;
  XplPlugin& operator=(const XplPlugin&) = delete;

  /// XPluginStart: fills the three buffers (256 bytes each), enables native
  /// paths, creates the flight loop (unscheduled), logs "loaded".
  bool start(char* name, char* signature, char* description);
  /// XPluginEnable: the peer (with BRENLOW_VERSION to announce), its mapping
  /// file, the socket; schedules the flight loop. Never refuses: a taken port is retried
  /// from the loop.
  bool enable();
  /// XPluginDisable: closes the socket, ends a held command, drops the peer.
  void disable();
  /// XPluginStop: destroys the flight loop (disabling first if X-Plane did
  /// not).
  void stop();
  void receive_message(XPLMPluginID from, int message, void* param);

  /// The flight loop's body; returns what the callback returns to X-Plane.
  float on_flight_loop();

 private:
  void bind_socket();
  void drain_socket();
  void load_mapping_file();

  XplmSim sim_;
  XPLMFlightLoopID flight_loop_ = nullptr;

  // From Enable to Disable.
  std::unique_ptr<Peer> peer_;
  UdpSocket socket_;
  bool resolve_pending_ = false;
  // Set when the socket is bound and when the user's aircraft loads; the
  // flight loop says hello once the socket is open.
  bool hello_pending_ = false;
  // The port was taken: when to try again, and whether that was logged.
  double next_bind_attempt_ = 0;
  bool port_taken_logged_ = false;
  std::array<char, MAX_DATAGRAM_SIZE> buffer_{};
};

}  // namespace brenlow::xplane

#endif  // BRENLOW_XPLANE_PLUGIN_XPL_PLUGIN_H_
