// XplPlugin: brenlow.xpl's life inside X-Plane, between the five entry points
// (entry_points.cc, which only forward here and catch) and the peer's core.
//
//   brenlow --UDP 127.0.0.1:5050--> socket_ --> Peer --> XplmSim --> XPLM
//   brenlow <--UDP 127.0.0.1:5051-- socket_ <-- Peer <-- XplmSim <-- XPLM
//
// One flight loop, before the flight model (X-Plane warns against making
// resources and initialising after it), every frame: it binds the socket
// again if the port was taken (every RETRY_BIND_SECONDS), reloads the mapping
// file when asked to, resolves the mapping when asked to (first loop after
// Enable, after the user's aircraft loaded, after a reload) for the user's
// aircraft (its .acf file name and ICAO code choose the file's profile), says
// hello to brenlow ({"type": "xp_hello", ...}, Peer::hello) once the socket is
// bound after Enable and after each resolve that follows a user aircraft load
// (from the first hello on, the peer's tick sends its heartbeat, xp_status),
// hands the peer at most MAX_DATAGRAMS_PER_FRAME waiting datagrams, ticks it,
// and once a second renames the menu's status item when its text changed.
// Nothing blocks and there are no threads: every call, XPLM's included, is on
// X-Plane's main thread. The peer's clock is the flight loop's own
// (XplmSim::advance), not X-Plane's float elapsed time.
//
// X-Plane 12's word that datarefs were added (XPLM_MSG_DATAREFS_ADDED, asked
// for at Start) and the peer's own look-ups 2 s and 10 s after each resolve
// find the datarefs an aircraft's plugin makes late.
//
// The menu, Plugins > brenlow: a disabled "Status: ..." item (status.h;
// "Status: disabled" from Start to Enable, "Status: starting" from Enable to
// the first flight loop) and
// "Reload mapping.json", which runs the command brenlow/reload_mapping (so
// that the menu shows its key binding). The command's handler only asks the
// next flight loop to reload: re-read the file, choose the profile again,
// resolve, report everything.
//
// The first resolve after Enable and after each user aircraft load also
// starts the reading of the aircraft's cockpit objects, off X-Plane's thread
// (Peer::read_cockpit); Disable ends it.
//
// "Learn what I flip" turns learning (Peer::learn) on and off, checked while
// it is on, whoever turned it on; the next flight loop acts on the choice.
// The user's aircraft loading stops learning.
//
// Lifetime: constructed at XPluginStart and destroyed at XPluginStop. The peer
// and the socket live from Enable to Disable; the flight loop, the command
// handler and the menu from Start to Stop. Enable reads mapping.json from the
// plugin's folder (Resources/plugins/brenlow/, the parent of the folder
// holding the .xpl).

#ifndef BRENLOW_XPLANE_PLUGIN_XPL_PLUGIN_H_
#define BRENLOW_XPLANE_PLUGIN_XPL_PLUGIN_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "protocol/protocol.h"
#include "xplane/core/peer.h"
#include "xplane/plugin/udp_socket.h"
#include "xplane/plugin/xplm.h"
#include "xplane/plugin/xplm_sim.h"

namespace brenlow::xplane {

/// Where brenlow sends its commands, and where it listens for state updates.
inline constexpr std::uint16_t COMMAND_PORT = protocol::PEER_PORT;
inline constexpr std::uint16_t STATE_PORT = protocol::STATE_PORT;
/// A frame's share of work: datagrams waiting beyond it wait for the next
/// frame (or are dropped by the kernel when its buffer is full).
inline constexpr int MAX_DATAGRAMS_PER_FRAME = 64;
/// The receive buffer: larger than the largest datagram brenlow sends
/// (protocol::MAX_DATAGRAM_BYTES), so that one over it is seen whole and
/// logged; one larger than the buffer is cut short by the receive, and
/// logged as such.
inline constexpr std::size_t MAX_DATAGRAM_SIZE = 4 * protocol::MAX_DATAGRAM_BYTES;
inline constexpr double RETRY_BIND_SECONDS = 5.0;

inline constexpr const char* PLUGIN_NAME = "brenlow";
inline constexpr const char* PLUGIN_SIGNATURE = "brenlow.xplane";
inline constexpr const char* PLUGIN_DESCRIPTION =
    "Carries out brenlow's Touch Portal buttons and reports the switches back.";
inline constexpr const char* RELOAD_COMMAND = "brenlow/reload_mapping";
inline constexpr const char* RELOAD_DESCRIPTION = "Reload brenlow's mapping.json";
inline constexpr const char* RELOAD_ITEM = "Reload mapping.json";
inline constexpr const char* LEARN_ITEM = "Learn what I flip";
/// The status item is renamed at most this often, and only when it changed.
inline constexpr double STATUS_PERIOD_SECONDS = 1.0;

class XplPlugin {
 public:
  XplPlugin() = default;
  XplPlugin(const XplPlugin&) = delete;
  XplPlugin& operator=(const XplPlugin&) = delete;

  /// XPluginStart: fills the three buffers (256 bytes each), enables native
  /// paths, creates the flight loop (unscheduled), the reload command's
  /// handler and the menu, logs "loaded".
  bool start(char* name, char* signature, char* description);
  /// XPluginEnable: the peer (with BRENLOW_VERSION to announce), its mapping
  /// file, the socket; schedules the flight loop. Never refuses: a taken port is retried
  /// from the loop.
  bool enable();
  /// XPluginDisable: closes the socket, ends a held command, drops the peer;
  /// the status says so.
  void disable();
  /// XPluginStop: destroys the flight loop, the menu and its Plugins item,
  /// and unregisters the command's handler (disabling first if X-Plane did
  /// not).
  void stop();
  void receive_message(XPLMPluginID from, int message, void* param);

  /// The flight loop's body, `since_last_call` seconds after its last call;
  /// returns what the callback returns to X-Plane.
  float on_flight_loop(float since_last_call);
  /// brenlow/reload_mapping was run (its Begin phase).
  void ask_reload() { reload_pending_ = true; }
  /// "Learn what I flip" was chosen.
  void ask_learn() { learn_pending_ = true; }

 private:
  void bind_socket();
  void drain_socket();
  /// Reads mapping.json into the peer, or puts the built-in table back when
  /// there is none; logs where it looked and what it found.
  void load_mapping_file();
  /// Resolves for the user's aircraft as X-Plane reports it now.
  void resolve();
  void make_menu();
  void remove_menu();
  /// Renames the status item when its text is not `text`.
  void show_status(const char* text);
  void update_status();
  /// The learning item's check mark as learning is (off without a peer).
  void show_learning();

  XplmSim sim_;
  XPLMFlightLoopID flight_loop_ = nullptr;
  XPLMCommandRef reload_command_ = nullptr;
  bool handler_registered_ = false;
  XPLMMenuID plugins_menu_ = nullptr;
  int plugins_item_ = -1;  // ours in the Plugins menu
  XPLMMenuID menu_ = nullptr;
  int status_item_ = -1;
  std::array<char, 128> status_shown_{};
  double next_status_ = 0;
  bool reload_pending_ = false;
  int learn_item_ = -1;
  bool learn_checked_ = false;
  bool learn_pending_ = false;

  // From Enable to Disable.
  std::unique_ptr<Peer> peer_;
  UdpSocket socket_;
  bool resolve_pending_ = false;
  // Set at Enable and when the user's aircraft loads: the next resolve reads
  // the aircraft's cockpit objects (Peer::read_cockpit).
  bool cockpit_pending_ = false;
  // Set when the socket is bound and when the user's aircraft loads; the
  // flight loop says hello once the socket is open.
  bool hello_pending_ = false;
  // The port was taken: when to try again, and whether that was logged.
  double next_bind_attempt_ = 0;
  bool port_taken_logged_ = false;
  UdpSocket::Bound last_bind_ = UdpSocket::Bound::kOk;
  // The mapping in force came from a file (a file gone at a reload is said
  // to be gone).
  bool mapping_read_ = false;
  std::array<char, MAX_DATAGRAM_SIZE> buffer_{};
};

}  // namespace brenlow::xplane

#endif  // BRENLOW_XPLANE_PLUGIN_XPL_PLUGIN_H_
