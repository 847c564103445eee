// The X-Plane peer's core: the order of things. Resolving the mapping, the
// tick's schedule and the dispatch of brenlow's datagrams are here; the
// parts they drive each own their state (see their headers). Single-threaded:
// every call comes on the simulator's main thread, and no exception leaves a
// public member.

#include "xplane/core/peer.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "protocol/protocol.h"
#include "xplane/core/bounded_log.h"
#include "xplane/core/builtin_table.h"
#include "xplane/core/catalogue.h"
#include "xplane/core/catalogue_learning.h"
#include "xplane/core/cockpit_names.h"
#include "xplane/core/command_holders.h"
#include "xplane/core/command_table.h"
#include "xplane/core/component_reporter.h"
#include "xplane/core/counted_sim.h"
#include "xplane/core/datagram_parser.h"
#include "xplane/core/datagram_writer.h"
#include "xplane/core/dataref_step.h"
#include "xplane/core/finder.h"
#include "xplane/core/held_commands.h"
#include "xplane/core/learner.h"
#include "xplane/core/lookup.h"
#include "xplane/core/mapping_file.h"
#include "xplane/core/mapping_types.h"
#include "xplane/core/name_cache.h"
#include "xplane/core/profiles.h"
#include "xplane/core/start_hold.h"
#include "xplane/core/state_reporter.h"
#include "xplane/core/status.h"
#include "xplane/core/watch_lists.h"
#include "xplane/core/watch_reporter.h"

namespace brenlow::xplane {

using detail::Datagram;
using detail::LogCause;

struct Peer::State {
  State(Sim& s, std::function<void(std::string_view)> send, PeerTiming t, std::string v)
      : counted(s),
        sim(counted),
        timing(t),
        version(std::move(v)),
        log(counted),
        out(std::move(send)),
        names(counted, log),
        holders(counted),
        holds(counted, names, holders, log),
        start(counted, holders),
        commands(counted, holders, log),
        components(counted, log),
        states(counted, log),
        watched(counted, names),
        lists(log),
        catalogue(counted, log),
        cockpit(log, catalogue),
        finder(catalogue, log, out),
        learner(counted, out, log),
        learning(catalogue, learner) {
    log.send_problems(&out);
  }

  // Constant after construction. Every part sees the simulator through
  // `counted` (learning tells the peer's own commands and reads apart).
  detail::CountedSim counted;
  Sim& sim;
  const PeerTiming timing;
  const std::string version;

  detail::BoundedLog log;
  detail::DatagramWriter out;

  // The mapping file as last loaded (with its profiles), and the mapping in
  // force: that file with the user's aircraft's profile laid over it. The
  // parts' resolved rows point into `mapping`.
  Mapping file = builtin_mapping();
  bool file_loaded = false;
  Mapping mapping = builtin_mapping();
  std::string profile;
  int load_problems = 0;
  int resolve_problems = 0;
  // The count of Log.txt's last line on the mapping's problems (the
  // plugin's "mapping.json read: ..." after a load says the load's): the
  // heartbeat and the menu never count otherwise.
  int said_problems = 0;
  std::optional<double> last_heard;

  // The heartbeat (xp_status): its texts as sent, from the first hello() on;
  // sent when due (a field may have changed) or every STATUS_PERIOD_SECONDS.
  std::string status_aircraft;
  std::string status_icao;
  std::string status_profile;
  bool status_on = false;
  bool status_due = false;
  bool status_learning = false;  // as the last heartbeat said
  double next_status = 0;

  detail::NameCache names;
  detail::CommandHolders holders;
  detail::HeldCommands holds;
  detail::StartHold start;
  detail::CommandTable commands;
  detail::ComponentReporter components;
  detail::StateReporter states;
  detail::WatchReporter watched;
  detail::WatchLists lists;
  // The names brenlow.xpl lists, and brenlow's requests for them.
  Catalogue catalogue;
  // The loaded aircraft's own switches, read off the frame.
  CockpitNames cockpit;
  Finder finder;
  detail::Learner learner;
  detail::CatalogueLearning learning;
  double next_read = -std::numeric_limits<double>::infinity();
  // The look-ups for what the last resolve did not find: when it ran, and
  // how many of timing.late_look_ups are done.
  double resolved_at = 0;
  std::size_t late_done = timing.late_look_ups.size();
  bool added_pending = false;
  double last_look_up = -std::numeric_limits<double>::infinity();

  /// What stays in force when a file cannot be used.
  const char* otherwise() const {
    return file_loaded ? "the last good mapping stays" : "the built-in table is used";
  }

  void load(std::string_view text) {
    Mapping fresh = builtin_mapping();
    int problems = 0;
    const bool whole = apply_mapping_file(
        fresh, text,
        [this, &problems](std::string_view line) {
          ++problems;
          log.line(line);
        },
        otherwise());
    load_problems = problems;
    said_problems = problems;  // the plugin's "mapping.json read: ..." line
    status_due = true;
    if (!whole) return;
    file = std::move(fresh);
    file_loaded = true;
  }

  /// Puts the loaded file, with the profile of the aircraft when one is
  /// given, in force.
  void choose(std::optional<std::pair<std::string_view, std::string_view>> aircraft) {
    const Profile* chosen = nullptr;
    if (aircraft) {
      const auto [acf_file, icao] = *aircraft;
      std::optional<std::size_t> passed_over;
      const auto index = choose_profile(file.profiles, acf_file, icao, &passed_over);
      std::string line =
          "aircraft " + log_quoted(acf_file) + " (ICAO " + log_quoted(icao) + "): ";
      if (index) {
        chosen = &file.profiles[*index];
        line += "profile " + log_quoted(chosen->name);
        if (passed_over) {
          line += " (its file name wins over " +
                  log_quoted(file.profiles[*passed_over].name) + ")";
        }
      } else {
        line += file_loaded ? "no aircraft profile (mapping.json's rows for all aircraft)"
                            : "no aircraft profile (built-in mapping)";
      }
      log.line(line);
    }
    mapping = with_profile(file, chosen);
    profile = chosen != nullptr ? chosen->name : std::string();
    if (aircraft) {
      status_aircraft = status_field(aircraft->first);
      status_icao = status_field(aircraft->second);
    }
    status_profile = status_field(profile);
    status_due = true;
  }

  /// What was begun is ended and the names looked up are forgotten before
  /// the commands, the components, the states and the watched datarefs are
  /// looked up again, in that order (the order of their log lines).
  void resolve() {
    start.end();
    holds.end_all();
    resolve_problems = 0;
    names.clear();
    resolve_problems += commands.resolve(mapping);
    resolve_problems += components.resolve(mapping);
    resolve_problems += states.resolve(mapping);
    watched.look_up_again();
    catalogue.aircraft_loaded(mapping);
    resolved_at = sim.now();
    late_done = 0;
    say_problems();
  }

  /// One line with the mapping's problems in all whenever their count
  /// changed since Log.txt last said it: the count the status shows.
  void say_problems() {
    const int all = load_problems + resolve_problems;
    if (all == said_problems) return;
    said_problems = all;
    log.line(all == 0   ? std::string("mapping: no problems now")
             : all == 1 ? std::string("mapping: 1 problem in all (above)")
                        : "mapping: " + std::to_string(all) + " problems in all (above)");
  }

  void look_up_missing() {
    last_look_up = sim.now();
    added_pending = false;
    const int before = resolve_problems;
    resolve_problems = commands.look_up_missing() + components.look_up_missing() +
                       states.look_up_missing();
    watched.look_up_missing();
    catalogue.look_again();  // the names X-Plane may have by now
    if (resolve_problems != before) {
      status_due = true;  // the heartbeat's count
      say_problems();
    }
  }

  /// Writes the value asked for (set), 1 or 0 against what it reads
  /// (toggle), or what it reads plus the step (step).
  void write_dataref(const detail::XpDatarefRequest& r) {
    const detail::FoundDataref found = names.dataref(r.name.name, r.text);
    Sim::Ref ref = found.ref;
    if (ref == nullptr) return;
    const auto index = names.usable_index(found, r.name.index, r.text);
    if (!index) return;
    if (!sim.can_write(ref)) {
      log.xp_name("read-only", r.text, "dataref ", " is not writable (ignored)");
      return;
    }
    double value = 0;
    if (r.set) {
      value = *r.set;
    } else {
      const auto now_value = sim.read(ref, *index, found.types);
      if (!now_value || !std::isfinite(*now_value)) {
        log.xp_name("unreadable", r.text, "dataref ",
                    r.step ? " cannot be read to step it (ignored)"
                           : " cannot be read to toggle it (ignored)");
        return;
      }
      value = r.step ? detail::stepped(*now_value, *r.step,
                                       detail::written_kind(found.types, *index))
                     : (*now_value < 0.5 ? 1.0 : 0.0);
    }
    if (!detail::fits(detail::written_as(found.types, *index), value)) {
      log.xp_name("range", r.text, "dataref ",
                  " is a float: the value is beyond its range (ignored)");
      return;
    }
    sim.write(ref, *index, value);
  }

  void carry_out(std::size_t command) {
    const std::string_view name = COMMAND_NAMES[command];
    // Any other key position ends a START hold, BOTH included.
    if (name.starts_with("magnetos_") && name != "magnetos_start") start.end();
    if (const detail::ResolvedAction* hold = commands.carry_out(command))
      start.press(*hold);
  }

  void not_brenlows() {
    log.once(LogCause::kNotBrenlows,
             "ignored a datagram that is not one of brenlow's (further ones are not "
             "logged)");
  }

  /// Carries out what the datagram asks, member by member: "command",
  /// "xp_command", "xp_dataref", "xp_watch", then "running_status".
  void handle_datagram(std::string_view bytes) {
    if (bytes.size() > protocol::MAX_DATAGRAM_BYTES) {
      log.once(LogCause::kDatagramTooLong,
               "ignored a datagram of " + std::to_string(bytes.size()) +
                   " bytes, over the 1024 bytes brenlow sends (further ones are not "
                   "logged)");
      return;
    }
    std::optional<Datagram> d = detail::parse_datagram(bytes);
    if (!d) {
      not_brenlows();
      return;
    }
    last_heard = sim.now();
    log.once(LogCause::kFirstDatagram,
             "first message from brenlow's Touch Portal plugin");
    switch (d->command) {
      case Datagram::Command::kAbsent: break;
      case Datagram::Command::kKnown: carry_out(d->command_index); break;
      case Datagram::Command::kUnknown: log.unknown_command(d->unknown_name); break;
      case Datagram::Command::kNotText: not_brenlows(); break;
    }
    if (d->xp_command) {
      const detail::XpCommandRequest& r = *d->xp_command;
      if (r.problem) {
        log.once(r.problem->cause, r.problem->line);
      } else if (!r.hold) {
        if (Sim::Ref ref = names.command(r.name)) holders.once(ref);
      } else {
        holds.hold(r.name, *r.hold);
      }
    }
    if (d->xp_dataref) {
      const detail::XpDatarefRequest& r = *d->xp_dataref;
      if (r.problem && r.problem_per_name) {
        log.xp_name(r.problem->cause == LogCause::kBadStep ? "step fields" : "step range",
                    r.text, "xp_dataref ", r.problem->line);
      } else if (r.problem) {
        log.once(r.problem->cause, r.problem->line);
      } else {
        write_dataref(r);
      }
    }
    if (d->xp_watch) {
      detail::XpWatchRequest& r = *d->xp_watch;
      for (const auto& problem : r.problems) log.once(problem.cause, problem.line);
      detail::WatchLists::Outcome taken = lists.take(std::move(r));
      if (taken.names) watched.set(std::move(*taken.names));
      if (taken.answer) out.xp_watching(*taken.answer, watched.count());
    }
    if (d->xp_find) finder.request(std::move(*d->xp_find));
    if (d->xp_learn_problem)
      log.once(d->xp_learn_problem->cause, d->xp_learn_problem->line);
    learning.asked(d->xp_learn);
    // Touch Portal was (re)started and shows its defaults.
    if (d->running) {
      lists.renumber();
      components.report_all();
      states.report_all();
      watched.report_all();
    }
  }

  void hello() {
    states.report_all();
    watched.report_all();
    out.xp_hello(version);
    status_on = true;
    status_due = true;
  }

  void send_status(double now) {
    status_due = false;
    status_learning = learner.on();
    next_status = now + protocol::STATUS_PERIOD_SECONDS;
    out.xp_status(status_aircraft, status_icao, status_profile,
                  load_problems + resolve_problems, learner.on());
  }

  /// The holds first, then, when a read is due (or a full report pending),
  /// the components, the states and the watched datarefs. Allocates nothing
  /// when nothing changed.
  void tick() {
    const double now = sim.now();
    start.tick(now, timing.hold_timeout);
    holds.expire(now, timing.hold_timeout);
    if (late_done < timing.late_look_ups.size() &&
        now >= resolved_at + timing.late_look_ups[late_done]) {
      ++late_done;
      look_up_missing();
    } else if (added_pending && now >= last_look_up + timing.added_look_up_period) {
      look_up_missing();
    }
    if (learner.on() != status_learning) status_due = true;
    if (status_on && (status_due || now >= next_status)) send_status(now);
    cockpit.step();
    catalogue.step();
    finder.tick();
    learning.guard();
    const bool due = now >= next_read;
    if (!components.all_pending() && !states.all_pending() && !watched.busy() && !due) {
      return;
    }
    if (due) {
      // A steady cadence: one period after the read was due, not after the
      // frame that ran it, or every period would stretch to a whole number of
      // frames. The first read, and one after a stall, start afresh.
      next_read += timing.read_period;
      if (next_read <= now) next_read = now + timing.read_period;
    }
    if (due || components.all_pending()) {
      components.report(commands.records(), start.on(), out);
    }
    if (due || states.all_pending()) states.report(out);
    // The watched values a frame's share at a time, read and reported over
    // the next frames.
    if (due) watched.read_all();
    if (watched.busy()) watched.step(out);
  }

  void release() {
    cockpit.stop();
    learner.stop_now(detail::Learner::Why::kDisabled);
    start.end();
    holds.end_all();
  }
};

Peer::Peer(Sim& sim, std::function<void(std::string_view datagram)> send,
           PeerTiming timing, std::string version)
    : state_(std::make_unique<State>(sim, std::move(send), timing, std::move(version))) {}

Peer::~Peer() { release(); }

// Each entry point catches everything: the simulator must never see an
// exception (only memory exhaustion could raise one here).

int Peer::load_mapping(std::string_view json_text) {
  try {
    state_->load(json_text);
  } catch (...) {
    state_->log.line("mapping: cannot be read (out of memory)");
  }
  return state_->load_problems;
}

void Peer::mapping_unreadable(std::string_view why) {
  try {
    state_->log.line(std::string(why) + "; " + state_->otherwise());
  } catch (...) {
  }
  state_->load_problems = 1;
  state_->status_due = true;
}

void Peer::forget_mapping() {
  try {
    state_->file = builtin_mapping();
  } catch (...) {
    // Out of memory: the file's rows stay, as after a failed load.
    return;
  }
  state_->file_loaded = false;
  state_->load_problems = 0;
  state_->status_due = true;
}

void Peer::mapping_problem(std::string_view line) {
  try {
    state_->log.line(line);
  } catch (...) {
  }
  ++state_->load_problems;
  state_->status_due = true;
}

void Peer::resolve() {
  try {
    state_->choose(std::nullopt);
    state_->resolve();
  } catch (...) {
    state_->log.line("resolve failed (out of memory)");
  }
}

void Peer::resolve(std::string_view acf_file, std::string_view icao) {
  try {
    state_->choose(std::pair{acf_file, icao});
    state_->resolve();
  } catch (...) {
    state_->log.line("resolve failed (out of memory)");
  }
}

void Peer::look_up_missing() {
  try {
    state_->look_up_missing();
  } catch (...) {
    state_->log.line("looking again failed (out of memory)");
  }
}

void Peer::datarefs_added() {
  state_->added_pending = true;
  state_->catalogue.datarefs_added();
}

void Peer::hello() {
  try {
    state_->hello();
  } catch (...) {
  }
}

void Peer::handle_datagram(std::string_view bytes) {
  try {
    state_->handle_datagram(bytes);
  } catch (...) {
    // A datagram too large for the memory left: dropped like any other.
  }
}

void Peer::datagram_cut() {
  try {
    state_->log.once(LogCause::kDatagramCut,
                     "ignored a datagram cut short: larger than the receive buffer, far "
                     "over the 1024 bytes brenlow sends (further ones are not logged)");
  } catch (...) {
  }
}

void Peer::tick() {
  try {
    state_->tick();
    // Learning's share last; the next frame's reads are counted from here.
    state_->learning.tick();
    state_->counted.reset_reads();
  } catch (...) {
  }
}

void Peer::learn(bool on) { state_->learning.turn(on, detail::Learner::Why::kMenu); }

bool Peer::learning() const { return state_->learner.on(); }

void Peer::aircraft_loaded() {
  if (state_->learner.on()) state_->learning.turn(false, detail::Learner::Why::kAircraft);
}

void Peer::read_cockpit(const std::filesystem::path& acf) {
  try {
    state_->cockpit.aircraft_loaded(acf);
  } catch (...) {
    state_->log.line("cockpit: not read (out of memory)");
  }
}

void Peer::set_catalogue(const CatalogueView* view) { state_->learning.give(view); }

void Peer::release() {
  try {
    state_->release();
  } catch (...) {
  }
}

bool Peer::holding_start() const { return state_->start.on(); }

int Peer::commands_held() const { return static_cast<int>(state_->holds.count()); }

const std::string& Peer::profile() const { return state_->profile; }

int Peer::mapping_problems() const {
  return state_->load_problems + state_->resolve_problems;
}

std::optional<double> Peer::last_heard() const { return state_->last_heard; }

}  // namespace brenlow::xplane
