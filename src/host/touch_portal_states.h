// TouchPortalStates: the simulator link's states and sliders as Touch Portal
// shows them; the host's StateSink.
//
// A cockpit component's text becomes a stateUpdate of its state in the
// catalogue (brenlow.state.<name>, state_catalogue.h). An X-Plane value
// `name` is the state brenlow.state.xp.<name>, "X-Plane: <name>", listed
// under "X-Plane values": declared with its first text (createState), then
// updated when its text changes. The Flaps slider and the X-Plane dataref
// sliders move by connectorUpdate of their connectors (flaps_connector.h).
// What is known of X-Plane's side is the five states that entry.tp declares
// in its category "X-Plane: status" (xplane_state_id), updated by
// stateUpdate; so are learning's four (learn_state_id, pick_actions.h). A
// kind's groups fill the group list of each pick action of that kind, for
// every instance, and a group's names the name list of the one instance
// being edited (choiceUpdate).
// Each is logged with the id Touch Portal knows it by, or with the reason
// Touch Portal did not take it.
//
// Every state line goes through a StateMemory in front of the client, and so
// do the catalogue's declarations and the start announcement (touch_portal()),
// so that show_states_again() can send them all again at a page change.
//
// Threads: the StateSink calls come from the bridge's worker thread, one at a
// time; touch_portal() and show_states_again() from any thread. The memory's
// lock is held only around the client's own.

#ifndef BRENLOW_HOST_TOUCH_PORTAL_STATES_H_
#define BRENLOW_HOST_TOUCH_PORTAL_STATES_H_

#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "host/state_memory.h"
#include "host/touch_portal_sink.h"
#include "state_sink.h"

namespace brenlow::host {

/// The X-Plane values' states: the id's start, and the group they are listed
/// under.
inline constexpr std::string_view XP_STATE_PREFIX = "brenlow.state.xp.";
inline constexpr std::string_view XP_STATE_GROUP = "X-Plane values";

/// The state that shows the cockpit component `component`, or an empty view
/// when it is not one of protocol::COMPONENT_NAMES.
std::string_view component_state_id(std::string_view component);

/// The state, declared in entry.tp, that shows `fact`:
/// brenlow.state.xplane.connected, .aircraft, .profile, .problems,
/// .last_problem.
std::string_view xplane_state_id(XplaneFact fact);

class TouchPortalStates : public StateSink {
 public:
  /// `client` receives every line and must outlive this.
  explicit TouchPortalStates(TouchPortalSink& client) : memory_(client) {}
  TouchPortalStates(const TouchPortalStates&) = delete;
  TouchPortalStates& operator=(const TouchPortalStates&) = delete;

  std::error_code show_component(std::string_view component,
                                 std::string_view text) override;
  std::error_code declare_xp_value(std::string_view name, std::string_view text) override;
  std::error_code show_xp_value(std::string_view name, std::string_view text) override;
  std::error_code move_flaps_slider(int position) override;
  std::error_code move_xp_slider(std::string_view slider, int position) override;
  std::error_code show_xplane_fact(XplaneFact fact, std::string_view text) override;
  std::error_code show_groups(NameKind kind,
                              std::span<const std::string> groups) override;
  std::error_code show_names(const NameListTarget& target,
                             std::span<const std::string> names) override;
  std::error_code show_learn_fact(LearnFact fact, std::string_view text) override;
  void begin_batch() override { memory_.begin_batch(); }
  void end_batch() override { memory_.end_batch(); }

  /// Touch Portal, every state line remembered: for the catalogue's
  /// declarations and the start announcement. Any thread.
  TouchPortalSink& touch_portal() { return memory_; }

  /// Sends the last value of every state shown so far, in one batch (Touch
  /// Portal's page change); a failure is logged. Any thread.
  void show_states_again();

 private:
  std::error_code move_slider(std::string_view connector_id, int position);
  /// Updates the state `id` declared in entry.tp (X-Plane's side, learning)
  /// and logs it.
  std::error_code show_declared(std::string_view id, std::string_view text);
  /// xp_id_ set to the state id of the X-Plane value `name`.
  const std::string& xp_id(std::string_view name);

  StateMemory memory_;  // thread-safe
  std::string xp_id_;   // its storage is reused; worker thread only
};

}  // namespace brenlow::host

#endif  // BRENLOW_HOST_TOUCH_PORTAL_STATES_H_
