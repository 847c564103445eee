// Aircraft: the fake X-Plane's datarefs and commands, with a piston single's
// rules behind them. It knows the stock names the plugin's default mapping
// uses, as X-Plane 11 or 12 has them (11 lacks flap_handle_request_ratio,
// starter_hit, park_brake_set/_release, pause_on/_off and view/wingman; its
// engine arrays hold 8 elements, 12's 16).
//
// Its rules:
// - The once-commands act when they begin: lights, pitot heat, fuel pump,
//   batteries, generator, avionics, magnetos, mixture, parking brake, gear,
//   pause, views, the map and the ATC window (the last two have no X-Plane
//   dataref, so the fake keeps its own: xplane_host/map_open,
//   xplane_host/atc_window_open).
// - sim/starters/engage_starter_1 is a duration command: the starter turns only
//   while it is held; ignition_key[0] shows 4 then, and springs back to 3
//   (both) at the frame after it is released. Writing 4 to ignition_key[0]
//   cranks for one frame (X-Plane 12: keep setting it to keep cranking).
// - The engine (ENGN_running[0]) starts after ENGINE_START_CRANKING seconds of
//   cranking with battery_on[0] and fuel_pump_on[0] on; the key at 0 stops it.
// - auto_start brings it to a running engine over AUTO_START_SECONDS;
//   shut_down pulls mixture and magnetos.
// - From X-Plane 12, flap_ratio follows flap_handle_request_ratio.
// - sim/cockpit2/engine/indicators/engine_speed_rpm[0] (a read-only float
//   array as long as the engine arrays): 0 while the engine is stopped,
//   CRANKING_RPM while the starter turns it, then from the start it rises by
//   RPM_PER_SECOND to exactly IDLE_RPM and stays there; it falls back to 0 by
//   RPM_PER_SECOND when the engine stops.
// - A second electric fuel pump: fuel_pump_on[1], moved by
//   sim/fuel/fuel_pump_2_on, _off and _tog (the engine needs pump 1).
// - sim/cockpit2/annunciators/low_voltage (int, read-only): 1 while a battery
//   is on and the generator does not charge (generator_on[0] off or the
//   engine not running), else 0.
//
// Beside these, a user of the fake may declare datarefs (any type, read-only
// or not, orphaned or not) and commands that have no rule behind them:
// declare_dataref, declare_command. An orphaned dataref is one whose plugin
// has unloaded: X-Plane still finds it, XPLMIsDataRefGood gives 0, reads give
// 0 and writes do nothing.
//
// Every change it makes to a dataref is reported through `print` as
// "  name[i] = value". Single-threaded.

#ifndef BRENLOW_TOOLS_XPLANE_HOST_AIRCRAFT_H_
#define BRENLOW_TOOLS_XPLANE_HOST_AIRCRAFT_H_

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace brenlow::xplane_host {

inline constexpr double ENGINE_START_CRANKING = 1.0;
inline constexpr double AUTO_START_SECONDS = 2.0;
inline constexpr double CRANKING_RPM = 250;
inline constexpr double IDLE_RPM = 1000;
inline constexpr double RPM_PER_SECOND = 375;  // from cranking to idle in 2 s

struct Dataref {
  std::string name;
  int types = 0;  // XPLMDataTypeID bits
  bool writable = false;
  bool orphaned = false;
  std::vector<double> values;  // one for a scalar
  bool is_array() const;
};

/// A dataref declared by the fake's user: "NAME=TYPE[:SIZE][,ro][,orphaned]",
/// TYPE one of int, float, double, ints, floats, bytes; SIZE (arrays only,
/// 1 to 4096) defaults to 8; ro: read-only.
struct DatarefDeclaration {
  std::string name;
  int types = 0;
  int size = 1;
  bool writable = true;
  bool orphaned = false;
};
/// nullopt when `text` is not of that form.
std::optional<DatarefDeclaration> parse_dataref_declaration(std::string_view text);

struct Command {
  std::string name;
  // Carried out when the command begins (once-commands), or while it is held
  // (duration commands: `duration` true, `on_begin` unset).
  std::function<void()> on_begin;
  bool duration = false;
  int held = 0;  // begun and not yet ended
};

class Aircraft {
 public:
  using Print = std::function<void(std::string_view line)>;

  /// Cold and dark. `xplane_version` is 11 or 12.
  Aircraft(int xplane_version, Print print);
  Aircraft(const Aircraft&) = delete;
  Aircraft& operator=(const Aircraft&) = delete;

  /// nullptr when this X-Plane has no such name. The pointers stay valid for
  /// the Aircraft's life.
  Dataref* find_dataref(std::string_view name);
  Command* find_command(std::string_view name);

  /// Whether the handle is one of this aircraft's (a handle X-Plane never gave
  /// out is never dereferenced).
  bool owns(const Dataref* dataref) const { return handles_.contains(dataref); }
  bool owns(const Command* command) const { return handles_.contains(command); }
  /// Every dataref in the order it was made (X-Plane 12's dataref list):
  /// one made later comes after the others.
  const std::vector<Dataref*>& listed_datarefs() const { return listed_; }
  /// The commands begun and not yet ended.
  std::vector<Command*> held_commands();

  void begin(Command& command);
  void end(Command& command);
  /// Writes `value` into element `index` as the plugin would (nothing when
  /// read-only); returns whether it was taken.
  bool write(Dataref& dataref, int index, double value);

  /// Adds a dataref or a command without rules; false when the name exists.
  bool declare_dataref(const DatarefDeclaration& declaration);
  bool declare_command(const std::string& name);

  /// One frame of `dt` seconds of the aircraft's rules.
  void advance(double dt);

  /// The value of `name` or `name[i]`; 0 when absent (for tests and the
  /// summary).
  double value(std::string_view name_and_index);

 private:
  Dataref& add_dataref(const std::string& name, int types, bool writable, int size = 1);
  Command& add_command(const std::string& name, std::function<void()> on_begin);
  // Sets element `index` and prints the change.
  void set(Dataref& dataref, int index, double value);
  void add_switch(const std::string& on, const std::string& off,
                  const std::string& toggle, Dataref& dataref, int index);

  const int version_;
  const Print print_;
  std::map<std::string, Dataref, std::less<>> datarefs_;
  std::map<std::string, Command, std::less<>> commands_;
  // Asked at every XPLM call with a handle: a hash set keeps the fake's
  // answers cheap beside the plugin's own work (xplane_bench times both).
  std::unordered_set<const void*> handles_;
  std::vector<Dataref*> listed_;

  // Rules' state.
  Command* starter_ = nullptr;
  bool key_start_written_ = false;
  double cranking_ = 0;
  double auto_start_left_ = -1;  // < 0: no auto-start under way
  // Datarefs the rules use.
  Dataref* battery_ = nullptr;
  Dataref* fuel_pump_ = nullptr;
  Dataref* key_ = nullptr;
  Dataref* running_ = nullptr;
  Dataref* starter_hit_ = nullptr;  // 12 only
  Dataref* mixture_ = nullptr;
  Dataref* flap_request_ = nullptr;  // 12 only
  Dataref* flap_ratio_ = nullptr;
  Dataref* auto_start_ = nullptr;
  Dataref* rpm_ = nullptr;
  Dataref* generator_ = nullptr;
  Dataref* low_voltage_ = nullptr;
};

}  // namespace brenlow::xplane_host

#endif  // BRENLOW_TOOLS_XPLANE_HOST_AIRCRAFT_H_
