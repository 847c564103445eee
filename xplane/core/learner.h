// Learner: learning what the pilot flips in the cockpit. While it is on,
// brenlow.xpl watches every command of the catalogue with a before-handler
// and reads every writable dataref of it in turn, and tells brenlow the name
// of what the pilot changed:
//   {"type": "xp_learned", "kind": "command", "name": "<name>"}
//   {"type": "xp_learned", "kind": "dataref", "name": "<name>", "value": <n>}
// and whether it is on: {"type": "xp_learning", "on": true|false, "ready":
// true|false}, ready from when a flip would be learned (the baseline taken),
// said again when it becomes ready.
//
// Commands: at most LearnerLimits::max_commands of the catalogue's commands
// that the simulator finds (in the catalogue's order; one log line when there
// are more), registered at most registrations_per_frame finds a frame, and
// unregistered the same way when learning stops, and before a start that
// follows a stop soon after; at Disable and Stop (stop_now, the destructor)
// everything left at once. A Begin that comes from brenlow.xpl's own command
// calls (CountedSim) is not reported; a command run more than
// MAX_REPORTS_IN_WINDOW times within noise_window_seconds (a plugin's, every
// frame) is noise from then on, as a dataref is.
//
// Datarefs: each writable one of the catalogue (scalars and elements, an
// element only below the array's size), looked up once (a find counts one
// read of the frame's budget, and an array's size another) and read in turn,
// the whole frame's reads (the peer's own included) at most reads_per_frame.
// Until baseline_seconds have passed and the values were read twice, the
// reads only take a baseline; a dataref that changes in that time is noise
// for good (the clock, the engine, the flight model) and is not read again.
// After that, a value that differs from its baseline is reported once and
// becomes the new baseline; one that would be reported more than
// MAX_REPORTS_IN_WINDOW times within noise_window_seconds becomes noise
// instead.
// A value that is not finite is noise. The entries are made once per start
// (one allocation); a frame after that allocates nothing.
//
// Another catalogue in force (move_to): learning goes on over it. What both
// hold keeps its handler, baseline and noise; what the new one lacks is no
// longer reported (its handler stays until learning stops); what only the
// new one has is registered and read as at a start, each new dataref with a
// baseline of its own (a change within baseline_seconds of being taken is
// noise). xp_learned carries the name's words when the catalogue has some.
//
// It stops after timeout_seconds on, and when the peer says so (brenlow, the
// menu, the aircraft, Disable). While off, tick() does nothing but finish
// the unregistration.
//
// X-Plane's main thread only.

#ifndef BRENLOW_XPLANE_CORE_LEARNER_H_
#define BRENLOW_XPLANE_CORE_LEARNER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "xplane/core/bounded_log.h"
#include "xplane/core/catalogue_types.h"
#include "xplane/core/counted_sim.h"
#include "xplane/core/datagram_writer.h"
#include "xplane/core/sim.h"

namespace brenlow::xplane::detail {

inline constexpr std::size_t MAX_REPORTS_IN_WINDOW = 3;

struct LearnerLimits {
  double baseline_seconds = 3;
  /// A dataref reported more than MAX_REPORTS_IN_WINDOW times within this
  /// long is noise.
  double noise_window_seconds = 10;
  double timeout_seconds = 300;
  /// Every dataref read of a frame while learning, the peer's own included,
  /// and learning's look-ups.
  int reads_per_frame = 500;
  /// Commands looked up (and registered when found), or unregistered, per
  /// frame.
  int registrations_per_frame = 250;
  std::size_t max_commands = 5000;
};

class Learner : public Sim::CommandObserver {
 public:
  /// Why learning stops, as its log line says.
  enum class Why { kBrenlow, kMenu, kTimeout, kAircraft, kCatalogue, kDisabled };

  /// All must outlive the Learner.
  Learner(CountedSim& sim, DatagramWriter& out, BoundedLog& log,
          LearnerLimits limits = {});
  /// Unregisters every handler left.
  ~Learner();
  Learner(const Learner&) = delete;
  Learner& operator=(const Learner&) = delete;

  /// Learning on (again: the timeout starts anew, nothing is registered a
  /// second time). Says xp_learning true, also when it was on already, so
  /// that brenlow's state follows. The work starts at the first tick() that
  /// has the catalogue.
  void start();
  /// Learning off: no more reports; the handlers are unregistered over the
  /// next frames. Says xp_learning false (also when it was off).
  void stop(Why why);
  /// Off, and every handler unregistered now (Disable, Stop). Says
  /// xp_learning false only when it was on.
  void stop_now(Why why);
  bool on() const { return on_; }
  /// On, with the baseline taken: a flip is learned now.
  bool ready() const { return on_ && view_ != nullptr && phase_ == Phase::kWatching; }
  /// On and still without the catalogue: the peer asks for it.
  bool wants_catalogue() const { return on_ && view_ == nullptr; }
  /// Handlers registered and not yet unregistered.
  std::size_t commands_watched() const { return watched_; }
  /// Another catalogue is in force, `view` (the one learning walked stays
  /// valid until this returns): learning moves to it.
  void move_to(const CatalogueView& view);

  /// Once per frame, last of the peer's work: `view` is the catalogue once
  /// built (nullptr until then); the reads the peer made this frame count
  /// against the budget (CountedSim::reads()).
  void tick(const CatalogueView* view);

  void command_began(std::size_t tag) override;

 private:
  struct Entry {
    Sim::Ref ref = nullptr;
    double baseline = 0;
    std::uint32_t item = 0;  // into the catalogue's datarefs
    int index = -1;
    int types = 0;
    // The last reports' times, seconds after the start, oldest first.
    std::array<float, MAX_REPORTS_IN_WINDOW> reported{};
    std::uint8_t reports = 0;
    bool noise = false;
    float since = 0;  // taken, seconds after the start
  };
  // A registered command: its entry in the catalogue, and its reports.
  struct Watched {
    std::size_t item = 0;  // into the catalogue's commands; kGone: not in it
    std::array<float, MAX_REPORTS_IN_WINDOW> reported{};
    std::uint8_t reports = 0;
    bool noise = false;
  };
  static constexpr std::size_t kGone = static_cast<std::size_t>(-1);
  enum class Phase { kBuilding, kBaseline, kWatching };

  void begin(const CatalogueView& view);
  void register_commands(int& budget);
  void unregister(std::size_t count);
  void build(int& budget);
  void scan(int& budget);
  void changed(Entry& e, double value);
  /// Whether a report at `at` makes more than MAX_REPORTS_IN_WINDOW within
  /// the window (noise); else the report is counted.
  template <typename Reported>
  bool too_often(Reported& r, float at) const;
  /// The baseline is taken: says xp_learning ready.
  void watching();
  void say(std::string_view line);

  CountedSim& sim_;
  DatagramWriter& out_;
  BoundedLog& log_;
  const LearnerLimits limits_;

  bool on_ = false;
  double started_ = 0;  // start(): the timeout
  double begun_ = 0;    // the catalogue came: the baseline
  const CatalogueView* view_ = nullptr;

  // Commands: watches_[0, watched_) are registered, each tagged with its
  // place; reserved once for max_commands, so that the simulator's pointers
  // into it stay put. watched_items_ beside them.
  std::vector<Sim::CommandWatch> watches_;
  std::vector<Sim::Ref> refs_;
  std::vector<Watched> watched_items_;
  // After a move: the catalogue's commands and datarefs learning already
  // has (1), so that only the others are taken.
  std::vector<std::uint8_t> commands_taken_;
  std::vector<std::uint8_t> datarefs_taken_;
  std::size_t watched_ = 0;
  std::size_t next_command_ = 0;  // into the catalogue's commands
  std::size_t not_found_ = 0;
  bool commands_done_ = false;
  bool bound_logged_ = false;

  // Datarefs.
  Phase phase_ = Phase::kBuilding;
  std::vector<Entry> entries_;
  std::size_t next_dataref_ = 0;  // into the catalogue's datarefs (taking)
  bool taking_ = false;           // datarefs left to take
  std::size_t cursor_ = 0;        // into entries_ (scanning)
  int passes_ = 0;
  // The last path looked up while building (an array's elements share it).
  std::string_view last_path_;
  Sim::Ref last_ref_ = nullptr;
  int last_types_ = 0;
  int last_size_ = 0;  // its elements, for an array

  int lines_ = 0;  // log lines of starts and stops, bounded
};

}  // namespace brenlow::xplane::detail

#endif  // BRENLOW_XPLANE_CORE_LEARNER_H_
