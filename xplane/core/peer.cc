// The X-Plane peer's core: datagrams, the resolved table, the START hold and
// the component reports. Single-threaded: every call comes on the simulator's
// main thread, and no exception leaves a public member.

#include "xplane/core/peer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "xplane/core/mapping.h"

namespace brenlow::xplane {
namespace {

/// brenlow's datagrams are a few dozen bytes; anything far larger is not one
/// of them and is dropped before it is parsed.
constexpr std::size_t MAX_DATAGRAM_BYTES = 4096;
/// Unknown command names are logged once each, up to this many names.
constexpr std::size_t MAX_UNKNOWN_NAMES = 32;

/// One alternative as found in the running simulator.
struct Resolved {
  bool ok = false;
  ActionKind kind = ActionKind::kNothing;
  Sim::Ref command = nullptr;
  Sim::Ref dataref = nullptr;
  int index = -1;
  double value = 0;
  std::optional<double> release_value;
};

struct ReportedComponent {
  const ComponentRow* row = nullptr;  // into State::mapping; nullptr: not reported
  Sim::Ref dataref = nullptr;
  int index = -1;
  bool reported = false;
  double last = 0;
};

/// Appends `text` to `out` as the inside of a JSON string.
void append_json_text(std::string& out, std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      out += "\\u00";
      out += HEX[u >> 4];
      out += HEX[u & 15];
    } else {
      out += c;
    }
  }
}

std::string dataref_text(const DatarefName& d) {
  return d.index < 0 ? d.name : d.name + "[" + std::to_string(d.index) + "]";
}

}  // namespace

struct Peer::State {
  State(Sim& s, std::function<void(std::string_view)> f, PeerTiming t, std::string v)
      : sim(s), send(std::move(f)), timing(t), version(std::move(v)) {
    unknown_names.reserve(MAX_UNKNOWN_NAMES);
  }

  // Constant after construction.
  Sim& sim;
  const std::function<void(std::string_view)> send;
  const PeerTiming timing;
  const std::string version;

  Mapping mapping = builtin_mapping();
  std::array<Resolved, COMMAND_NAMES.size()> actions{};
  std::array<bool, COMMAND_NAMES.size()> no_effect_logged{};
  std::array<ReportedComponent, COMPONENT_NAMES.size()> components{};
  // The peer's own record of the last on/off of cmd_sim_map/atc/autostop, by
  // component; the other entries stay 0.
  std::array<double, COMPONENT_NAMES.size()> records{};

  // The START hold: what was begun, so that exactly that is ended even when a
  // later resolve() has picked something else.
  bool holding = false;
  Resolved held;
  double last_repeat = 0;

  bool full_report = false;
  double next_read = -std::numeric_limits<double>::infinity();

  bool first_datagram_logged = false;
  bool junk_logged = false;
  std::vector<std::string> unknown_names;  // at most MAX_UNKNOWN_NAMES
  bool further_unknown_logged = false;

  // The datagram being written: no allocation per report.
  std::array<char, 160> out{};

  void log(std::string_view line) { sim.log(line); }

  /// Whether `d` exists and can be read; its ref when it does.
  Sim::Ref find_readable(const DatarefName& d) {
    Sim::Ref ref = sim.find_dataref(d.name.c_str());
    if (ref == nullptr || !sim.read(ref, d.index)) return nullptr;
    return ref;
  }

  /// `a` in the simulator; ok is false (and `missing` names what is absent)
  /// when a command or dataref it needs does not exist.
  Resolved resolve_action(const Action& a, std::string& missing) {
    Resolved r;
    r.kind = a.kind;
    r.index = a.dataref.index;
    r.value = a.value;
    r.release_value = a.release_value;
    bool ok = true;
    if (!a.command.empty()) {
      r.command = sim.find_command(a.command.c_str());
      if (r.command == nullptr) {
        ok = false;
        missing += (missing.empty() ? "command " : ", command ") + log_quoted(a.command);
      }
    }
    if (!a.dataref.name.empty()) {
      r.dataref = find_readable(a.dataref);
      if (r.dataref == nullptr) {
        ok = false;
        missing += (missing.empty() ? "dataref " : ", dataref ") +
                   log_quoted(dataref_text(a.dataref));
      }
    }
    r.ok = ok;
    return r;
  }

  Resolved first_that_exists(const std::vector<Action>& alternatives,
                             std::string& missing) {
    for (const Action& a : alternatives) {
      Resolved r = resolve_action(a, missing);
      if (r.ok) return r;
    }
    return {};
  }

  /// The row's first dataref that exists, or nothing; records need none.
  std::optional<ReportedComponent> resolve_component(const ComponentRow& row,
                                                     std::string& missing) {
    ReportedComponent c;
    c.row = &row;
    if (row.conversion == Conversion::kRecord) return c;
    for (const DatarefName& d : row.read) {
      c.dataref = find_readable(d);
      c.index = d.index;
      if (c.dataref != nullptr) return c;
      missing +=
          (missing.empty() ? "dataref " : ", dataref ") + log_quoted(dataref_text(d));
    }
    return std::nullopt;
  }

  void resolve() {
    end_hold();
    for (std::size_t i = 0; i < COMMAND_NAMES.size(); ++i) {
      const std::string name(COMMAND_NAMES[i]);
      std::string missing;
      Resolved r;
      if (!mapping.file_commands[i].empty()) {
        r = first_that_exists(mapping.file_commands[i], missing);
        if (!r.ok) {
          log("mapping: " + name + ": not in this X-Plane: " + missing +
              "; the built-in row is used");
          missing.clear();
        }
      }
      if (!r.ok) {
        r = first_that_exists(mapping.commands[i], missing);
        if (!r.ok) log(name + ": not in this X-Plane: " + missing + "; it does nothing");
      }
      actions[i] = r;
    }
    for (std::size_t i = 0; i < COMPONENT_NAMES.size(); ++i) {
      const std::string name(COMPONENT_NAMES[i]);
      std::string missing;
      std::optional<ReportedComponent> c;
      if (mapping.file_components[i]) {
        c = resolve_component(*mapping.file_components[i], missing);
        if (!c) {
          log("mapping: " + name + ": not in this X-Plane: " + missing +
              "; the built-in row is used");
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
  }

  void begin_hold(const Resolved& r) {
    held = r;
    holding = true;
    last_repeat = sim.now();
    if (held.kind == ActionKind::kHold) {
      sim.command_begin(held.command);
    } else {
      sim.write(held.dataref, held.index, held.value);
    }
  }

  void end_hold() {
    if (!holding) return;
    holding = false;
    if (held.kind == ActionKind::kHold) {
      sim.command_end(held.command);
    } else if (held.release_value) {
      sim.write(held.dataref, held.index, *held.release_value);
    }
  }

  void carry_out(std::size_t command) {
    const std::string_view name = COMMAND_NAMES[command];
    // Any other key position ends a START hold, BOTH included.
    if (name.starts_with("magnetos_") && name != "magnetos_start") end_hold();
    const Resolved& r = actions[command];
    if (!r.ok) return;  // logged at resolve
    switch (r.kind) {
      case ActionKind::kOnce: sim.command_once(r.command); break;
      case ActionKind::kWrite: sim.write(r.dataref, r.index, r.value); break;
      case ActionKind::kToggle: {
        const bool want_on = r.value >= 0.5;
        std::optional<double> now_value;
        if (r.dataref != nullptr) {
          now_value = sim.read(r.dataref, r.index);
        } else if (auto c = record_component_of(command)) {
          now_value = records[*c];
        }
        // Unreadable: the state is unknown, and a toggle might undo it.
        if (now_value && (*now_value >= 0.5) != want_on) sim.command_once(r.command);
        break;
      }
      case ActionKind::kRecord: break;
      case ActionKind::kNothing:
        if (!no_effect_logged[command]) {
          no_effect_logged[command] = true;
          log(std::string(name) + " has no effect in X-Plane");
        }
        break;
      case ActionKind::kHold:
      case ActionKind::kHoldWrite:
        if (holding) {
          last_repeat = sim.now();
        } else {
          begin_hold(r);
        }
        break;
    }
    if (auto c = record_component_of(command)) {
      records[*c] = name.ends_with("_on") ? 1.0 : 0.0;
    }
  }

  void note_unknown(std::string_view name) {
    for (const auto& known : unknown_names) {
      if (known == name) return;
    }
    if (unknown_names.size() < MAX_UNKNOWN_NAMES) {
      unknown_names.emplace_back(name);
      log("unknown command " + log_quoted(name) + " (ignored)");
    } else if (!further_unknown_logged) {
      further_unknown_logged = true;
      log("further unknown names are not logged");
    }
  }

  void note_junk() {
    if (junk_logged) return;
    junk_logged = true;
    log("ignored a datagram that is not one of brenlow's (further ones are not logged)");
  }

  void handle_datagram(std::string_view bytes) {
    // The JSON reader would take a NUL for the end of the text; brenlow never
    // sends one.
    if (bytes.size() > MAX_DATAGRAM_BYTES || bytes.find('\0') != std::string_view::npos) {
      note_junk();
      return;
    }
    const nlohmann::json message =
        nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!message.is_object()) {  // a discarded parse is no object either
      note_junk();
      return;
    }
    const auto command = message.find("command");
    const auto running = message.find("running_status");
    const bool version_status = message.contains("version_status");
    if (command == message.end() && running == message.end() && !version_status) {
      note_junk();
      return;
    }
    if (!first_datagram_logged) {
      first_datagram_logged = true;
      log("first datagram from brenlow");
    }
    if (command != message.end()) {
      if (!command->is_string()) {
        note_junk();
      } else {
        const auto& name = command->get_ref<const std::string&>();
        if (auto index = command_index(name)) {
          carry_out(*index);
        } else {
          note_unknown(name);
        }
      }
    }
    // Touch Portal was (re)started and shows its defaults.
    if (running != message.end() && *running == "running") full_report = true;
  }

  /// Writes {"type": "state_update", "component": "<name>", "state": <value>}
  /// into `out` and sends it.
  void send_update(std::string_view component, double value) {
    char* p = out.data();
    char* const end = out.data() + out.size();
    auto put = [&p](std::string_view text) {
      std::memcpy(p, text.data(), text.size());
      p += text.size();
    };
    put(R"({"type": "state_update", "component": ")");
    put(component);
    put(R"(", "state": )");
    // Whole numbers without a decimal point, others in their shortest form
    // (a flap of 0.33 is "0.33").
    std::to_chars_result result;
    if (value == std::trunc(value) && std::fabs(value) < 1e15) {
      result = std::to_chars(p, end - 1, static_cast<long long>(value));
    } else {
      result = std::to_chars(p, end - 1, value);
    }
    if (result.ec != std::errc()) return;
    p = result.ptr;
    *p++ = '}';
    if (send)
      send(std::string_view(out.data(), static_cast<std::size_t>(p - out.data())));
  }

  void hello() {
    std::string d = R"({"type": "xp_hello", "version": ")";
    append_json_text(d, version);
    d += "\"}";
    if (send) send(d);
  }

  void tick() {
    const double now = sim.now();
    if (holding) {
      if (now - last_repeat >= timing.hold_timeout) {
        end_hold();  // brenlow gone, or its repeats lost
      } else if (held.kind == ActionKind::kHoldWrite) {
        sim.write(held.dataref, held.index, held.value);
      }
    }
    const bool due = now >= next_read;
    if (!full_report && !due) return;
    if (due) {
      // A steady cadence: one period after the read was due, not after the
      // frame that ran it, or every period would stretch to a whole number of
      // frames. The first read, and one after a stall, start afresh.
      next_read += timing.read_period;
      if (next_read <= now) next_read = now + timing.read_period;
    }
    const bool all = full_report;
    full_report = false;
    for (std::size_t i = 0; i < components.size(); ++i) {
      ReportedComponent& c = components[i];
      if (c.row == nullptr) continue;
      const std::optional<double> raw = c.row->conversion == Conversion::kRecord
                                            ? std::optional<double>(records[i])
                                            : sim.read(c.dataref, c.index);
      if (!raw) continue;
      const std::optional<double> value =
          convert(*c.row, *raw, holding && c.row->conversion == Conversion::kMagnetos);
      if (!value) continue;
      if (all || !c.reported || *value != c.last) {
        c.reported = true;
        c.last = *value;
        send_update(COMPONENT_NAMES[i], *value);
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
    apply_mapping_file(state_->mapping, json_text,
                       [this](std::string_view line) { state_->log(line); });
  } catch (...) {
    state_->log("mapping: cannot be read (out of memory)");
  }
}

void Peer::resolve() {
  try {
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
    state_->end_hold();
  } catch (...) {
  }
}

bool Peer::holding_start() const { return state_->holding; }

}  // namespace brenlow::xplane
