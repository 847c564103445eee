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

#include "xplane/core/bounded_log.h"
#include "xplane/core/builtin_table.h"
#include "xplane/core/command_table.h"
#include "xplane/core/component_reporter.h"
#include "xplane/core/datagram_parser.h"
#include "xplane/core/datagram_writer.h"
#include "xplane/core/held_commands.h"
#include "xplane/core/lookup.h"
#include "xplane/core/mapping_file.h"
#include "xplane/core/mapping_types.h"
#include "xplane/core/name_cache.h"
#include "xplane/core/profiles.h"
#include "xplane/core/start_hold.h"
#include "xplane/core/state_reporter.h"
#include "xplane/core/watch_reporter.h"

namespace brenlow::xplane {

using detail::Datagram;
using detail::LogCause;

struct Peer::State {
  State(Sim& s, std::function<void(std::string_view)> send, PeerTiming t, std::string v)
      : sim(s),
        timing(t),
        version(std::move(v)),
        log(s),
        out(std::move(send)),
        names(s, log),
        holds(s, names, log),
        start(s),
        commands(s, log),
        components(s, log),
        states(s, log),
        watched(s, names) {}

  // Constant after construction.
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
  std::optional<double> last_heard;

  detail::NameCache names;
  detail::HeldCommands holds;
  detail::StartHold start;
  detail::CommandTable commands;
  detail::ComponentReporter components;
  detail::StateReporter states;
  detail::WatchReporter watched;
  double next_read = -std::numeric_limits<double>::infinity();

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
  }

  /// Writes `value` (set), or 1 or 0 against what it reads (toggle).
  void write_dataref(const DatarefName& d, std::string_view text,
                     std::optional<double> value) {
    const detail::FoundDataref found = names.dataref(d.name, text);
    Sim::Ref ref = found.ref;
    if (ref == nullptr) return;
    const auto index = names.usable_index(found, d.index, text);
    if (!index) return;
    if (!sim.can_write(ref)) {
      log.xp_name("read-only", text, "dataref ", " is not writable (ignored)");
      return;
    }
    if (!value) {
      const auto now_value = sim.read(ref, *index, found.types);
      if (!now_value || !std::isfinite(*now_value)) {
        log.xp_name("unreadable", text, "dataref ",
                    " cannot be read to toggle it (ignored)");
        return;
      }
      value = *now_value < 0.5 ? 1.0 : 0.0;
    }
    sim.write(ref, *index, *value);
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
        if (Sim::Ref ref = names.command(r.name)) sim.command_once(ref);
      } else {
        holds.hold(r.name, *r.hold);
      }
    }
    if (d->xp_dataref) {
      const detail::XpDatarefRequest& r = *d->xp_dataref;
      if (r.problem) {
        log.once(r.problem->cause, r.problem->line);
      } else {
        write_dataref(r.name, r.text, r.set);
      }
    }
    if (d->xp_watch) {
      detail::XpWatchRequest& r = *d->xp_watch;
      for (const auto& problem : r.problems) log.once(problem.cause, problem.line);
      if (r.is_list) watched.set(std::move(r.names));
    }
    // Touch Portal was (re)started and shows its defaults.
    if (d->running) {
      components.report_all();
      states.report_all();
      watched.report_all();
    }
  }

  void hello() {
    states.report_all();
    watched.report_all();
    out.xp_hello(version);
  }

  /// The holds first, then, when a read is due (or a full report pending),
  /// the components, the states and the watched datarefs. Allocates nothing
  /// when nothing changed.
  void tick() {
    const double now = sim.now();
    start.tick(now, timing.hold_timeout);
    holds.expire(now, timing.hold_timeout);
    const bool due = now >= next_read;
    if (!components.all_pending() && !states.all_pending() && !watched.all_pending() &&
        !due) {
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
    if (due || watched.all_pending()) watched.report(out);
  }

  void release() {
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
}

void Peer::mapping_problem(std::string_view line) {
  try {
    state_->log.line(line);
  } catch (...) {
  }
  ++state_->load_problems;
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

void Peer::tick() {
  try {
    state_->tick();
  } catch (...) {
  }
}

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
