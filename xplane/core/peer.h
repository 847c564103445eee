// The X-Plane peer's core: brenlow's command datagrams in, simulator commands
// and dataref writes out, components read, converted and reported back.
// Knows nothing of XPLM: everything goes through Sim. Single-threaded: every
// call on the simulator's main thread.

#ifndef BRENLOW_XPLANE_CORE_PEER_H_
#define BRENLOW_XPLANE_CORE_PEER_H_

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "xplane/core/catalogue_types.h"
#include "xplane/core/sim.h"

namespace brenlow::xplane {

struct PeerTiming {
  // A hold (START or any command) with no repeat for this long is ended by
  // the peer.
  double hold_timeout = 0.3;
  double read_period = 0.1;  // components, states and watched datarefs
  /// After each resolve, the rows and names not found are looked for again
  /// this many seconds later (an aircraft's plugin may make its datarefs in
  /// its first flight loops, after the aircraft has loaded).
  std::array<double, 2> late_look_ups = {2.0, 10.0};
  /// X-Plane's word that datarefs were added leads to a look-up at most this
  /// often.
  double added_look_up_period = 1.0;
};

class Peer {
 public:
  /// `send` receives each datagram for brenlow (the plugin sends it to
  /// 127.0.0.1:5051). Both must outlive the Peer. `version` is brenlow.xpl's
  /// own, as hello() announces it.
  Peer(Sim& sim, std::function<void(std::string_view datagram)> send,
       PeerTiming timing = {}, std::string version = {});
  /// Ends every hold still on (see release()).
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  /// The mapping file's text: its rows over the built-in table, its "states"
  /// and its aircraft profiles, in place of an earlier file's. Every problem
  /// is one log line; the built-in row stays in force where a row is not
  /// valid. Text that is not one JSON object leaves the mapping last loaded
  /// (or the built-in table) as it is. In force from the next resolve().
  /// Returns the problems found (the log lines written).
  int load_mapping(std::string_view json_text);
  /// The mapping file is there but cannot be read: one log line, `why` and
  /// what stays in force (the mapping last loaded, or the built-in table);
  /// this counts as one problem of the load.
  void mapping_unreadable(std::string_view why);
  /// There is no mapping file (any more): the built-in table alone, from the
  /// next resolve(); no problems. Logs nothing.
  void forget_mapping();
  /// One more problem of the last load, logged as `line` (a file in a wrong
  /// place, say).
  void mapping_problem(std::string_view line);

  /// Looks up every row's commands and datarefs and picks, per command name
  /// and per component, the first alternative that exists; logs once what
  /// cannot be resolved. Then the next tick() reports all 22 components.
  /// Called in the first flight loop and after the user's aircraft loads.
  /// Ends a START hold first (what was begun is ended, whatever the new
  /// table picks). Each name takes its aircraft profile's row, else the
  /// mapping file's top-level row, else the built-in one; a file's row none
  /// of whose alternatives exists gives one log line and the next is used.
  /// Also ends every command held by name, forgets every name looked up
  /// (an aircraft's own commands and datarefs come and go with it), resolves
  /// the states and the watched datarefs again, and reports all of them at
  /// the next tick().
  void resolve();
  /// The same for the user's aircraft, its .acf file name and its ICAO code:
  /// first chooses its profile of the mapping file (choose_profile) and logs
  /// one line naming it, or none.
  void resolve(std::string_view acf_file, std::string_view icao);

  /// Looks again for what resolve() did not find: the commands, components
  /// and states not found in their first row, and the watched datarefs not
  /// found at all. What was found keeps its ref; each row now found gives
  /// one log line and is reported at the next read. tick() calls it at
  /// PeerTiming::late_look_ups after each resolve.
  void look_up_missing();
  /// X-Plane says datarefs were added (XPLM_MSG_DATAREFS_ADDED): the next
  /// tick() looks for the missing ones, at most once every
  /// PeerTiming::added_look_up_period.
  void datarefs_added();

  /// Sends {"type": "xp_hello", "version": "<version>"} now, and reports
  /// every state and every watched dataref at the next tick(). The plugin
  /// calls it when its socket is first bound after Enable and after each
  /// user aircraft load (after resolve()). From the first hello on, tick()
  /// sends the heartbeat: {"type": "xp_status", "aircraft": "<.acf file>",
  /// "icao": "<ICAO>", "profile": "<profile or empty>", "problems": <n>}, at
  /// the next tick(), whenever a resolve or a load of the mapping may have
  /// changed a field, and every protocol::STATUS_PERIOD_SECONDS (texts as
  /// status_field makes them; the aircraft's from the last resolve that
  /// named one, problems as mapping_problems()).
  void hello();

  /// One datagram from brenlow, any bytes. Carries out a known command,
  /// starts/keeps/ends the START hold, runs, holds or ends any X-Plane
  /// command by name (xp_command; one held, by name or by START, is begun
  /// once and not run once more), writes or toggles any dataref by name
  /// (xp_dataref: "set", "toggle", or "step" with "min", "max" and "wrap",
  /// in the dataref's own number type: see dataref_step.h), replaces the
  /// watched datarefs (xp_watch), asks for a full
  /// report on
  /// {"running_status": "running"}; ignores (logging once per name, with a
  /// bound on how many names it remembers) what it does not know.
  /// magnetos_off/_left/_right/_both end a START hold before they act, as
  /// turning the key from START would. Datagrams over
  /// protocol::MAX_DATAGRAM_BYTES or holding a NUL byte are dropped unread;
  /// only the first datagram not brenlow's, and the first over that size, is
  /// logged.
  ///
  /// xp_watch comes whole or in parts of a numbered list (watch_lists.h);
  /// each numbered list taken is answered {"type": "xp_watching", "list": L,
  /// "names": <count>}; a whole list without a number is not answered (it
  /// has no number to answer with).
  void handle_datagram(std::string_view bytes);
  /// A datagram arrived that the plugin's receive buffer cut short: logged
  /// once, dropped.
  void datagram_cut();

  /// Once per flight loop: ends a hold without repeat for hold_timeout;
  /// looks for the missing rows when it is time (look_up_missing());
  /// sends the heartbeat when due (see hello());
  /// every read_period reads the components, the states and the watched
  /// datarefs and sends one datagram per item whose reported value changed
  /// (all of them after resolve() or a "running" announcement). No heap
  /// allocation when nothing changed.
  void tick();

  /// Ends every held command: the START hold and every command held by name
  /// (Disable, Stop), and stops learning with every handler unregistered
  /// (xp_learning false when it was on). Idempotent.
  void release();

  /// Learning what the pilot flips (learner.h) on or off, as the menu item
  /// asks; {"xp_learn": true|false} does the same from brenlow. Each says
  /// xp_learning. tick() does its work while it is on.
  void learn(bool on);
  bool learning() const;
  /// The user's aircraft was loaded: learning stops (the catalogue is built
  /// again for the new aircraft).
  void aircraft_loaded();
  /// The user's aircraft whose .acf is `acf` (an absolute path) is loaded:
  /// its cockpit objects are read on a thread of their own, and the names
  /// they hold that X-Plane has join the catalogue (cockpit_names.h).
  /// release() and the next call end a reading under way.
  void read_cockpit(const std::filesystem::path& acf);
  /// A catalogue learning walks in place of the one the peer builds (the
  /// core's tests and fuzz target walk names of their own); nullptr: the
  /// built one. Must stay valid until replaced; another view while learning
  /// stops it.
  void set_catalogue(const CatalogueView* view);

  /// Whether the START hold is on (the fake X-Plane and tests look).
  bool holding_start() const;
  /// How many commands are held by name (xp_command with "hold": true).
  int commands_held() const;
  /// The name of the aircraft profile in force, as the file writes it; empty
  /// when none.
  const std::string& profile() const;
  /// The problems of the last load of the mapping file (each one log line),
  /// and those the last resolve found in the file's rows (names this X-Plane
  /// does not have).
  int mapping_problems() const;
  /// Sim::now() when the last datagram of brenlow's arrived; nothing before
  /// the first.
  std::optional<double> last_heard() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace brenlow::xplane

#endif  // BRENLOW_XPLANE_CORE_PEER_H_
