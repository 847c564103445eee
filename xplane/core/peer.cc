// The X-Plane peer's core: datagrams, the resolved table, the START hold and
// the component reports. Single-threaded: every call comes on the simulator's
// main thread, and no exception leaves a public member.

#include "xplane/core/peer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "protocol/protocol.h"
#include "xplane/core/bounded_log.h"
#include "xplane/core/command_table.h"
#include "xplane/core/datagram_parser.h"
#include "xplane/core/datagram_writer.h"
#include "xplane/core/held_commands.h"
#include "xplane/core/lookup.h"
#include "xplane/core/mapping.h"
#include "xplane/core/name_cache.h"
#include "xplane/core/start_hold.h"

namespace brenlow::xplane {
namespace {

using detail::LogCause;

using detail::add_missing;
using detail::dataref_text;
using detail::FoundDataref;

constexpr std::size_t MAX_WATCHED = protocol::MAX_WATCHED;

/// Whether `a` and `b` are the same double to the bit: the same raw value
/// gives the same text (0 and -0 need not).
bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

/// A dataref on brenlow's xp_watch list.
struct Watched {
  std::string text;  // as brenlow gave it, "name" or "name[i]"
  DatarefName name;
  Sim::Ref ref = nullptr;  // nullptr: not in this X-Plane, not reported
  int types = 0;
  int index = -1;
  bool reported = false;
  double last = 0;  // the value last reported
};

/// A state of the mapping file's "states" section, resolved.
struct ReportedState {
  const StateRow* row = nullptr;      // into State::mapping; nullptr: not reported
  const DatarefName* name = nullptr;  // the alternative read, in row
  bool orphan_logged = false;
  Sim::Ref ref = nullptr;
  int types = 0;
  int index = -1;
  bool reported = false;
  // The raw value whose text is `last`: a read giving it again is not
  // formatted.
  double last_raw = 0;
  std::size_t last_size = 0;
  std::array<char, MAX_STATE_TEXT> last{};
};

struct ReportedComponent {
  const ComponentRow* row = nullptr;  // into State::mapping; nullptr: not reported
  const DatarefName* name = nullptr;  // the alternative read, in row
  Sim::Ref dataref = nullptr;
  int types = 0;  // the dataref's
  int index = -1;
  bool reported = false;
  double last = 0;
  // The raw value last read from a good dataref: a read giving it again is
  // not asked whether its dataref is still good.
  bool has_raw = false;
  double last_raw = 0;
  bool orphan_logged = false;
};

}  // namespace

struct Peer::State {
  State(Sim& s, std::function<void(std::string_view)> f, PeerTiming t, std::string v)
      : sim(s),
        timing(t),
        version(std::move(v)),
        bounded(s),
        out(std::move(f)),
        names(s, bounded),
        holds(s, names, bounded),
        start(s),
        commands(s, bounded) {}

  // Constant after construction.
  Sim& sim;
  const PeerTiming timing;
  const std::string version;

  detail::BoundedLog bounded;
  detail::DatagramWriter out;

  // The mapping file as last loaded (with its profiles), and the mapping in
  // force: that file with the user's aircraft's profile laid over it.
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

  std::array<ReportedComponent, COMPONENT_NAMES.size()> components{};
  bool full_report = false;
  double next_read = -std::numeric_limits<double>::infinity();

  std::array<Watched, MAX_WATCHED> watched;
  std::size_t watched_count = 0;
  std::array<ReportedState, MAX_STATES> states{};
  bool full_states = false;
  bool full_watched = false;

  void log(std::string_view line) { bounded.line(line); }

  /// The row's first dataref that exists, or nothing; records need none.
  std::optional<ReportedComponent> resolve_component(const ComponentRow& row,
                                                     std::string& missing) {
    ReportedComponent c;
    c.row = &row;
    if (row.conversion == Conversion::kRecord) return c;
    for (const DatarefName& d : row.read) {
      const FoundDataref found = detail::find_readable(sim, d);
      c.dataref = found.ref;
      c.types = found.types;
      c.index = d.index;
      c.name = &d;
      if (c.dataref != nullptr) return c;
      add_missing(missing, "dataref", dataref_text(d));
    }
    return std::nullopt;
  }

  void load(std::string_view text) {
    Mapping fresh = builtin_mapping();
    int problems = 0;
    const bool whole = apply_mapping_file(
        fresh, text,
        [this, &problems](std::string_view line) {
          ++problems;
          log(line);
        },
        file_loaded ? "the last good mapping stays" : "the built-in table is used");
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
        line += "no profile";
      }
      log(line);
    }
    mapping = with_profile(file, chosen);
    profile = chosen != nullptr ? chosen->name : std::string();
  }

  void resolve() {
    start.end();
    holds.end_all();
    resolve_problems = 0;
    names.clear();
    resolve_problems += commands.resolve(mapping);
    for (std::size_t i = 0; i < COMPONENT_NAMES.size(); ++i) {
      const std::string name(COMPONENT_NAMES[i]);
      std::string missing;
      std::optional<ReportedComponent> c;
      if (mapping.file_components[i]) {
        c = resolve_component(*mapping.file_components[i], missing);
        if (!c) {
          log("mapping: " + name + ": not in this X-Plane: " + missing +
              "; the built-in row is used");
          ++resolve_problems;
          missing.clear();
        }
      }
      if (!c) {
        c = resolve_component(mapping.components[i], missing);
        if (!c) log(name + ": not in this X-Plane: " + missing + "; not reported");
      }
      components[i] = c.value_or(ReportedComponent{});
    }
    full_report = true;
    resolve_states();
    for (std::size_t i = 0; i < watched_count; ++i) look_up_watched(watched[i]);
    full_states = true;
    full_watched = true;
  }

  void resolve_states() {
    for (std::size_t i = 0; i < states.size(); ++i) {
      states[i] = ReportedState{};
      if (i >= mapping.states.size()) continue;
      const StateRow& row = mapping.states[i];
      std::string missing;
      for (const DatarefName& d : row.read) {
        if (auto found = detail::find_number(sim, d)) {
          states[i].row = &row;
          states[i].name = &d;
          states[i].ref = found->dataref.ref;
          states[i].types = found->dataref.types;
          states[i].index = found->index;
          break;
        }
        add_missing(missing, "dataref", dataref_text(d));
      }
      if (states[i].row == nullptr) {
        log("mapping: state " + row.name + ": not in this X-Plane: " + missing +
            "; not reported");
        ++resolve_problems;
      }
    }
  }

  void look_up_watched(Watched& w) {
    w.ref = nullptr;
    w.reported = false;
    const FoundDataref found = names.dataref(w.name.name, w.text);
    if (found.ref == nullptr) return;
    if (auto index = names.usable_index(found, w.name.index, w.text)) {
      w.ref = found.ref;
      w.types = found.types;
      w.index = *index;
    }
  }

  /// Writes `value` (set), or 1 or 0 against what it reads (toggle).
  void write_dataref(const DatarefName& d, std::string_view text,
                     std::optional<double> value) {
    const FoundDataref found = names.dataref(d.name, text);
    Sim::Ref ref = found.ref;
    if (ref == nullptr) return;
    const auto index = names.usable_index(found, d.index, text);
    if (!index) return;
    if (!sim.can_write(ref)) {
      bounded.xp_name("read-only", text, "dataref ", " is not writable (ignored)");
      return;
    }
    if (!value) {
      const auto now_value = sim.read(ref, *index, found.types);
      if (!now_value || !std::isfinite(*now_value)) {
        bounded.xp_name("unreadable", text, "dataref ",
                        " cannot be read to toggle it (ignored)");
        return;
      }
      value = *now_value < 0.5 ? 1.0 : 0.0;
    }
    sim.write(ref, *index, *value);
  }

  void set_watched(std::vector<std::string> list) {
    watched_count = 0;
    for (auto& name : list) {
      Watched& w = watched[watched_count++];
      w.name = *parse_dataref_name(name);
      w.text = std::move(name);
      look_up_watched(w);
    }
    full_watched = true;
  }

  void carry_out(std::size_t command) {
    const std::string_view name = COMMAND_NAMES[command];
    // Any other key position ends a START hold, BOTH included.
    if (name.starts_with("magnetos_") && name != "magnetos_start") start.end();
    if (const detail::ResolvedAction* hold = commands.carry_out(command))
      start.press(*hold);
  }

  void note_junk() {
    bounded.once(LogCause::kNotBrenlows,
                 "ignored a datagram that is not one of brenlow's (further ones are not "
                 "logged)");
  }

  /// Carries out what the datagram asks, member by member: "command",
  /// "xp_command", "xp_dataref", "xp_watch", then "running_status".
  void handle_datagram(std::string_view bytes) {
    std::optional<detail::Datagram> d = detail::parse_datagram(bytes);
    if (!d) {
      note_junk();
      return;
    }
    last_heard = sim.now();
    bounded.once(LogCause::kFirstDatagram, "first datagram from brenlow");
    if (d->command == detail::Datagram::Command::kNotText) {
      note_junk();
    } else if (d->command == detail::Datagram::Command::kName) {
      if (auto index = command_index(d->command_name)) {
        carry_out(*index);
      } else {
        bounded.unknown_command(d->command_name);
      }
    }
    if (d->xp_command) {
      const detail::XpCommandRequest& r = *d->xp_command;
      if (r.problem) {
        bounded.once(r.problem->cause, r.problem->line);
      } else if (!r.hold) {
        if (Sim::Ref ref = names.command(r.name)) sim.command_once(ref);
      } else {
        holds.hold(r.name, *r.hold);
      }
    }
    if (d->xp_dataref) {
      const detail::XpDatarefRequest& r = *d->xp_dataref;
      if (r.problem) {
        bounded.once(r.problem->cause, r.problem->line);
      } else {
        write_dataref(r.name, r.text, r.set);
      }
    }
    if (d->xp_watch) {
      detail::XpWatchRequest& r = *d->xp_watch;
      for (const auto& problem : r.problems) bounded.once(problem.cause, problem.line);
      if (r.is_list) set_watched(std::move(r.names));
    }
    // Touch Portal was (re)started and shows its defaults.
    if (d->running) {
      full_report = true;
      full_states = true;
      full_watched = true;
    }
  }

  void hello() {
    full_states = true;
    full_watched = true;
    out.xp_hello(version);
  }

  void tick() {
    const double now = sim.now();
    start.tick(now, timing.hold_timeout);
    holds.expire(now, timing.hold_timeout);
    const bool due = now >= next_read;
    if (!full_report && !full_states && !full_watched && !due) return;
    if (due) {
      // A steady cadence: one period after the read was due, not after the
      // frame that ran it, or every period would stretch to a whole number of
      // frames. The first read, and one after a stall, start afresh.
      next_read += timing.read_period;
      if (next_read <= now) next_read = now + timing.read_period;
    }
    if (due || full_report) report_components();
    if (due || full_states) report_states();
    if (due || full_watched) report_watched();
  }

  void report_states() {
    const bool all = full_states;
    full_states = false;
    std::array<char, MAX_STATE_TEXT> text;
    for (ReportedState& st : states) {
      if (st.row == nullptr) continue;
      std::optional<double> raw = sim.read(st.ref, st.index, st.types);
      if (!raw) continue;
      // The value shown already: nothing to format.
      if (!all && st.reported && same_bits(*raw, st.last_raw)) continue;
      // An orphaned dataref reads 0 and is never reported: the row's next
      // alternative takes over when one is good. Asked only here: a read
      // equal to the last one reports nothing anyway.
      if (!sim.is_good(st.ref)) {
        if (!fall_back(st)) continue;
        raw = sim.read(st.ref, st.index, st.types);
        if (!raw) continue;
      }
      st.orphan_logged = false;
      const auto size = format_state(*st.row, *raw, text.data());
      if (!size) continue;
      st.last_raw = *raw;
      if (all || !st.reported || *size != st.last_size ||
          std::memcmp(text.data(), st.last.data(), *size) != 0) {
        st.reported = true;
        st.last_size = *size;
        std::memcpy(st.last.data(), text.data(), *size);
        out.xp_value(st.row->name, std::string_view(text.data(), *size));
      }
    }
  }

  void report_watched() {
    const bool all = full_watched;
    full_watched = false;
    for (std::size_t i = 0; i < watched_count; ++i) {
      Watched& w = watched[i];
      if (w.ref == nullptr) continue;
      const std::optional<double> value = sim.read(w.ref, w.index, w.types);
      if (!value || (!all && w.reported && *value == w.last)) continue;
      // Orphaned, it reads 0 and is never reported (as for the states).
      if (!sim.is_good(w.ref) || !std::isfinite(*value)) continue;
      w.reported = true;
      w.last = *value;
      out.xp_dataref(w.text, *value);
    }
  }

  /// `st`'s dataref is orphaned: the first alternative of its row that is
  /// good takes over (true), or none is (false, logged once until it is good
  /// again).
  bool fall_back(ReportedState& st) {
    const std::string was = log_quoted(dataref_text(*st.name));
    for (const DatarefName& d : st.row->read) {
      if (auto found = detail::find_number(sim, d)) {
        log("state " + st.row->name + ": dataref " + was + " is orphaned; " +
            log_quoted(dataref_text(d)) + " is read instead");
        st.name = &d;
        st.ref = found->dataref.ref;
        st.types = found->dataref.types;
        st.index = found->index;
        st.reported = false;
        st.orphan_logged = false;
        return true;
      }
    }
    if (!st.orphan_logged) {
      st.orphan_logged = true;
      log("state " + st.row->name + ": dataref " + was +
          " is orphaned; not reported until it is good again");
    }
    return false;
  }

  /// Component `i`'s dataref is orphaned: the first good alternative of its
  /// file row, else of its built-in row, takes over (true), or none is
  /// (false, logged once until it is good again).
  bool fall_back(std::size_t i) {
    ReportedComponent& c = components[i];
    const std::string name(COMPONENT_NAMES[i]);
    const std::string was = log_quoted(dataref_text(*c.name));
    std::string missing;
    std::optional<ReportedComponent> found;
    if (mapping.file_components[i])
      found = resolve_component(*mapping.file_components[i], missing);
    if (!found) found = resolve_component(mapping.components[i], missing);
    if (found) {
      log(name + ": dataref " + was + " is orphaned; " +
          log_quoted(dataref_text(*found->name)) + " is read instead");
      c = *found;
      return true;
    }
    if (!c.orphan_logged) {
      c.orphan_logged = true;
      log(name + ": dataref " + was +
          " is orphaned; not reported until it is good again");
    }
    return false;
  }

  void report_components() {
    const bool all = full_report;
    full_report = false;
    for (std::size_t i = 0; i < components.size(); ++i) {
      ReportedComponent& c = components[i];
      if (c.row == nullptr) continue;
      std::optional<double> raw = c.row->conversion == Conversion::kRecord
                                      ? std::optional<double>(commands.records()[i])
                                      : sim.read(c.dataref, c.index, c.types);
      if (!raw) continue;
      // An orphaned dataref reads 0. Asked only when the raw value changed
      // (or all are reported): an unchanged read costs no call.
      if (c.dataref != nullptr && (all || !c.has_raw || !same_bits(*raw, c.last_raw))) {
        if (!sim.is_good(c.dataref)) {
          if (!fall_back(i)) continue;
          raw = sim.read(c.dataref, c.index, c.types);
          if (!raw) continue;
        }
        c.orphan_logged = false;
        c.has_raw = true;
        c.last_raw = *raw;
      }
      const std::optional<double> value =
          convert(*c.row, *raw, start.on() && c.row->conversion == Conversion::kMagnetos);
      if (!value) continue;
      if (all || !c.reported || *value != c.last) {
        c.reported = true;
        c.last = *value;
        out.state_update(COMPONENT_NAMES[i], *value);
      }
    }
  }
};

Peer::Peer(Sim& sim, std::function<void(std::string_view datagram)> send,
           PeerTiming timing, std::string version)
    : state_(std::make_unique<State>(sim, std::move(send), timing, std::move(version))) {}

Peer::~Peer() { release(); }

// Each entry point catches everything: the simulator must never see an
// exception (only memory exhaustion could raise one here).

void Peer::load_mapping(std::string_view json_text) {
  try {
    state_->load(json_text);
  } catch (...) {
    state_->log("mapping: cannot be read (out of memory)");
  }
}

void Peer::mapping_unreadable(std::string_view line) {
  try {
    state_->log(line);
  } catch (...) {
  }
  state_->load_problems = 1;
}

void Peer::resolve() {
  try {
    state_->choose(std::nullopt);
    state_->resolve();
  } catch (...) {
    state_->log("resolve failed (out of memory)");
  }
}

void Peer::resolve(std::string_view acf_file, std::string_view icao) {
  try {
    state_->choose(std::pair{acf_file, icao});
    state_->resolve();
  } catch (...) {
    state_->log("resolve failed (out of memory)");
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
    state_->start.end();
    state_->holds.end_all();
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
