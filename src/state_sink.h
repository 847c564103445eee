// StateSink: what the simulator link shows on the host, said in the
// simulator's own terms: the text of a cockpit component, an X-Plane value by
// its name, the position of a slider, what is known of X-Plane's side. It is the seam
// between the two sides: the simulator link (simlink/) writes through it without knowing
// how the host names or shows these; host::TouchPortalStates turns each call into Touch
// Portal's state ids and lines; tests record through it.
//
// Each call says whether the host took it. The sink logs what it did, the
// line naming what the host now shows or the reason it did not take it, so
// the caller logs nothing more about it and uses the result only to remember
// what the host shows.
//
// Threads: the bridge makes every call from its worker thread (tests, from one
// thread at a time). Implementations need not be thread-safe beyond that.

#ifndef BRENLOW_STATE_SINK_H_
#define BRENLOW_STATE_SINK_H_

#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace brenlow {

/// What the simulator link knows of X-Plane's side (simlink::XplaneStatus):
/// whether its peer is heard from ("Yes", "No"), the user's aircraft (its
/// .acf file), the mapping file's profile in use, the mapping's problems, and
/// the last thing either side could not do of what the pilot asked.
enum class XplaneFact { kConnected, kAircraft, kProfile, kProblems, kLastProblem };

/// The kind of X-Plane names a list holds.
enum class NameKind { kCommands, kDatarefs };

/// Where a list of names goes: the host's list and the instance of the action
/// being edited, as the host named them when it asked for the names; the
/// simulator link only hands them back.
struct NameListTarget {
  std::string list;
  std::string instance;
  bool operator==(const NameListTarget&) const = default;
};

/// What learning shows: whether it is on ("ON", "OFF", or "STARTING" while
/// brenlow.xpl takes the baseline a flip is learned against), the last command and
/// the last dataref learned, and that dataref's value.
enum class LearnFact { kLearning, kCommand, kDataref, kValue };

class StateSink {
 public:
  virtual ~StateSink() = default;

  /// The cockpit component `component`, one of protocol::COMPONENT_NAMES,
  /// shows `text`. Every call is shown, a repeated text too.
  virtual std::error_code show_component(std::string_view component,
                                         std::string_view text) = 0;

  /// The X-Plane value `name` (a valid state name, protocol::valid_state_name)
  /// is shown for the first time, with `text`. After a failure the value counts
  /// as never shown.
  virtual std::error_code declare_xp_value(std::string_view name,
                                           std::string_view text) = 0;
  /// The X-Plane value `name`, shown before, shows `text`; nothing is sent
  /// when it shows `text` already.
  virtual std::error_code show_xp_value(std::string_view name, std::string_view text) = 0;

  /// The Flaps slider moves to `position`, 0 to 100. Every call is sent:
  /// callers send only changes.
  virtual std::error_code move_flaps_slider(int position) = 0;
  /// The X-Plane dataref slider `slider` moves to `position`, 0 to 100.
  /// `slider` is the id the host gave it when it was placed
  /// (simlink::BrenlowPlugin::add_xp_slider). Every call is sent.
  virtual std::error_code move_xp_slider(std::string_view slider, int position) = 0;

  /// X-Plane's side shows `text` for `fact`. Every call is sent: callers send
  /// only changes (and everything once, after the host's start).
  virtual std::error_code show_xplane_fact(XplaneFact fact, std::string_view text) = 0;

  /// The lists of groups of names of `kind`, in every action that picks
  /// names of that kind, are `groups`, in order. Every call is sent.
  virtual std::error_code show_groups(NameKind kind,
                                      std::span<const std::string> groups) = 0;
  /// The list `target` shows `names`, in order. Every call is sent.
  virtual std::error_code show_names(const NameListTarget& target,
                                     std::span<const std::string> names) = 0;
  /// Learning shows `text` for `fact`. Every call is sent: callers send only
  /// changes (and everything once, after the host's start).
  virtual std::error_code show_learn_fact(LearnFact fact, std::string_view text) = 0;

  /// Between begin_batch() and end_batch() what the calls show may be held
  /// and handed to the host together at end_batch(), in order: for a burst of
  /// reports handled at once. end_batch() follows on the same thread, soon
  /// (use Batch).
  virtual void begin_batch() {}
  virtual void end_batch() {}

  /// begin_batch() for the scope's lifetime.
  class Batch {
   public:
    explicit Batch(StateSink& sink) : sink_(sink) { sink_.begin_batch(); }
    ~Batch() { sink_.end_batch(); }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    StateSink& sink_;
  };
};

}  // namespace brenlow

#endif  // BRENLOW_STATE_SINK_H_
