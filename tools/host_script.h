// Host scripts: what a fake Touch Portal does to the plugin, one step a line.
//
//   press ACTION                   one "action" message (On Pressed)
//   hold ACTION MS                 "down", MS milliseconds, "up" (On Hold)
//   wait MS                        nothing, for MS milliseconds
//   expect STATE VALUE within MS   the state shows VALUE within MS milliseconds
//   slide SLIDER VALUE             one "connectorChange" of the slider, VALUE a
//                                  whole number from 0 to 100; before a
//                                  slider's first one, the short id Touch
//                                  Portal gives it (shortConnectorIdNotification)
//   expect slider SLIDER VALUE within MS
//                                  the plugin moved the slider to VALUE
//                                  (connectorUpdate) within MS milliseconds
//   page NAME                      a "broadcast" of the page change to NAME
//   expect resent STATE within MS  the plugin sent STATE again (any value)
//                                  since the last page step
//   info                           the "info" message again (a start announcement)
//   close                          "closePlugin"; the plugin must close the
//                                  connection within 2 s
//
// Any X-Plane command or dataref, by name (NAME as typed into the action's
// or the slider's data fields; MIN and MAX as typed, passed on as text):
//
//   press xp.command NAME          the "X-Plane command" action (On Pressed)
//   hold xp.command NAME MS        the same action in On Hold: down, MS, up
//   set xp.dataref NAME VALUE      the "set a dataref" action
//   toggle xp.dataref NAME         the "toggle a dataref" action
//   step xp.dataref NAME STEP MIN MAX ENDS
//                                  the "step a dataref" action (a knob), ENDS
//                                  wrap or stop
//   show xp_dataref NAME MIN MAX   a page shows a dataref slider: its short id
//                                  (shortConnectorIdNotification)
//   slide xp_dataref NAME MIN MAX VALUE
//                                  that slider moved to VALUE (0 to 100); shown
//                                  first when it was not
//   expect slider xp_dataref NAME MIN MAX VALUE within MS
//                                  the plugin moved that slider to VALUE
//   expect xp.NAME VALUE within MS the X-Plane state brenlow.state.xp.NAME
//                                  (created by the plugin) shows VALUE
//   expect xplane.FACT VALUE within MS
//                                  X-Plane's side (connected, aircraft,
//                                  profile, problems; declared in entry.tp,
//                                  shown with their defaults from the start)
//
// Picking X-Plane's names from lists, and learning them (LIST is a list's id,
// whole or without "brenlow.": "xp.pick.toggle.name"; a name list is one
// instance's, "LIST@INSTANCE"; ENTRIES are a list's entries joined by "|",
// "-" for none):
//
//   pick xp.pick.ACTION GROUP as INSTANCE
//                                  the user chose GROUP in the group list of
//                                  the pick action ACTION (command, toggle or
//                                  set) being edited as INSTANCE (listChange)
//   expect choices LIST[@INSTANCE] is ENTRIES within MS
//   expect choices LIST[@INSTANCE] has ENTRY within MS
//                                  the plugin's last choiceUpdate of the list
//                                  (for that instance) holds exactly ENTRIES /
//                                  holds ENTRY, or an entry that stands for
//                                  the name ENTRY beside its words (by the
//                                  instance's group), within MS milliseconds
//   press xp.pick.command NAME     the pick actions pressed with NAME picked
//   hold xp.pick.command NAME MS   (and its group, by the path depths brenlow.xpl
//   toggle xp.pick NAME            starts from)
//   set xp.pick NAME VALUE
//   press xp.pick.command @INSTANCE N, hold xp.pick.command @INSTANCE N MS,
//   toggle xp.pick @INSTANCE N, set xp.pick @INSTANCE N VALUE
//                                  the same with entry N (from 1) of the
//                                  instance's name list as last shown, and the
//                                  group picked for it, as Touch Portal sends
//                                  them (an entry beside its words whole)
//   press xp.learn Start|Stop      learning on or off
//   expect learn VALUE within MS, expect learned.command NAME within MS,
//   expect learned.dataref NAME within MS, expect learned.value VALUE within MS
//                                  learning's states (declared in entry.tp)
//
// GROUP and ENTRIES may hold single spaces ("(this cockpit)").
//
// ACTION, STATE and SLIDER are ids, written whole ("brenlow.beacon_lights_on",
// "brenlow.state.magnetos", "brenlow.connector.flaps") or without their prefix
// ("beacon_lights_on", "magnetos", "flaps"); they must be ones the plugin knows
// (an X-Plane state: any name of 1 to 40 characters a-z, 0-9, _). Only a
// hold-capable action (the START button, the X-Plane command) can be held, as in
// Touch Portal. MS is a whole number up to 600000. "#" starts a comment; blank
// lines are skipped.
//
// ScriptRunner runs the steps against a FakeHost, prints one line for each step
// and for each message of the plugin, and keeps the states and the sliders'
// positions as the host saw them, and the notifications the plugin showed.

#ifndef BRENLOW_TOOLS_HOST_SCRIPT_H_
#define BRENLOW_TOOLS_HOST_SCRIPT_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <istream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "testing/fake_host.h"

namespace brenlow::tools {

struct ScriptStep {
  enum class Kind {
    kPress,
    kHold,
    kWait,
    kExpect,
    kInfo,
    kClose,
    kSlide,
    kExpectSlider,
    kShow,
    kPage,
    kExpectResent,
    kPick,
    kExpectChoices
  };
  Kind kind;
  std::string action_id;  // press, hold: the full id
  std::string state_id;   // expect, expect resent: the full id
  // slide, show, expect slider: the slider's id in entry.tp, and the id of this
  // instance of it (Touch Portal's long form without "pc_brenlow_": the
  // connector id followed by "|<data id>=<value>" for each data field).
  std::string connector_id;
  std::string instance_id;
  nlohmann::json data = nlohmann::json::array();  // press, hold, slide: "data"
  std::string value;  // expect, slide, expect slider; page: the page's name
  std::chrono::milliseconds duration{0};  // hold, wait, expect
  bool exact = false;                     // expect choices: "is" (else "has")
  int entry = 0;  // a pick action pressed: its entry in instance_id's name list, from 1
  std::string text;  // the step as written, without its comment
  int line = 0;
};

struct ParsedLine {
  std::optional<ScriptStep> step;  // none for blank lines and comments
  std::string error;               // "line N: why", empty when the line is fine
};

ParsedLine parse_script_line(std::string_view line, int line_number);

/// The picking and learning steps (host_script_pick.cc): true when `words`
/// is one, with `step` filled in or `error` set.
bool parse_pick_step(const std::vector<std::string_view>& words, ScriptStep& step,
                     std::string& error);
/// Learning's states, declared in entry.tp, with their defaults.
std::span<const std::pair<std::string_view, std::string_view>> learning_states();

struct Script {
  std::vector<ScriptStep> steps;
  std::vector<std::string> errors;
};

/// Reads the whole script; any error makes it unusable.
Script parse_script(std::istream& in);

class ScriptRunner {
 public:
  using Clock = std::chrono::steady_clock;
  using Print = std::function<void(std::string_view line)>;

  struct Options {
    std::chrono::milliseconds connect_timeout{10000};
    std::chrono::milliseconds close_timeout{2000};
  };

  /// Watches `host`'s lines from now on; `host` must outlive the runner.
  /// `print` is called from the caller's thread and from the host's thread,
  /// never from both at once.
  ScriptRunner(test::FakeHost& host, Print print, Options options);
  ScriptRunner(test::FakeHost& host, Print print)
      : ScriptRunner(host, std::move(print), Options{}) {}
  ~ScriptRunner();
  ScriptRunner(const ScriptRunner&) = delete;
  ScriptRunner& operator=(const ScriptRunner&) = delete;

  /// Waits until the plugin has connected and sent "pair". False when it has not
  /// within the connect timeout.
  bool wait_for_plugin();
  /// Runs one step. False when it is an expect that did not hold, or a close the
  /// plugin did not follow.
  bool run(const ScriptStep& step);
  /// Every state the plugin can show and its value as last seen ("-" before
  /// it is declared), two columns, one line per row.
  std::vector<std::string> state_table() const;
  int failures() const { return failures_; }
  /// The notificationId of every showNotification, in order.
  std::vector<std::string> notifications() const;

 private:
  void observe(const std::string& line);  // host thread
  /// A connectorUpdate line: records and prints the slider's new position.
  /// REQUIRES: mutex_ held.
  void observe_slider_locked(const nlohmann::json& message);
  /// A choiceUpdate line: records and prints the list's new entries.
  /// REQUIRES: mutex_ held.
  void observe_choices_locked(const nlohmann::json& message);
  bool expect_choices(const ScriptStep& step);
  /// A pick action's data with the step's entry and the group picked for its
  /// instance; nothing (and a failure told) when there is no such entry.
  std::optional<nlohmann::json> picked_data(const ScriptStep& step);
  void send_list_change(const ScriptStep& step);
  /// An expect step on `values` (states or sliders) at `id`; `missing` is what
  /// a failure says of an id not seen yet.
  bool expect(const ScriptStep& step, const std::map<std::string, std::string>& values,
              const std::string& id, const std::string& name, std::string_view missing);
  void print_line(std::string_view text);
  /// The step's action as an "action", "down" or "up" message; false when
  /// the entry it picks is not there.
  bool send_action(const ScriptStep& step, std::string_view type);
  /// The slider instance's short id, the first time only.
  void show_slider(const ScriptStep& step);
  bool expect_resent(const ScriptStep& step);
  // REQUIRES: mutex_ held.
  void flush_declared_locked();
  std::string value_of(const std::string& state_id) const;

  test::FakeHost& host_;
  const Print print_;
  const Options options_;
  int failures_ = 0;  // caller's thread only

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, std::string> values_;     // Guarded by mutex_.
  std::map<std::string, std::string> sliders_;    // Guarded by mutex_: id -> position.
  std::map<std::string, std::string> short_ids_;  // Guarded by mutex_: short -> id.
  // Guarded by mutex_: the states updated since the last page step.
  std::set<std::string> resent_;
  std::vector<std::string> notifications_;  // Guarded by mutex_.
  int declared_pending_ = 0;                // Guarded by mutex_.
  bool paired_ = false;                     // Guarded by mutex_.
  // Guarded by mutex_: list id, "@" and instance when it has one -> entries.
  std::map<std::string, std::vector<std::string>> choices_;
  // Guarded by mutex_: instance -> the group picked for it.
  std::map<std::string, std::string> picked_groups_;
};

}  // namespace brenlow::tools

#endif  // BRENLOW_TOOLS_HOST_SCRIPT_H_
