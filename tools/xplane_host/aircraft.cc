// Aircraft.

#include "tools/xplane_host/aircraft.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>

#include "xplane/plugin/xplm.h"

namespace brenlow::xplane_host {
namespace {

// Simulates a piston single behind named datarefs and commands, which the constructor creates for
// the chosen X-Plane version. Beginning a command runs its callback, if it has one, and write
// takes values from outside; both change values through set, which prints a line only when a value
// really changes. advance then applies the rules once per frame: starter and key, engine stop,
// auto-start, flaps, rpm, low voltage. That order matters, since later rules read what earlier
// ones have just set. Callbacks and rules keep references into the maps, which hold because
// std::map never moves its elements.
constexpr int KEY_OFF = 0;
constexpr int KEY_LEFT = 1;
constexpr int KEY_RIGHT = 2;
constexpr int KEY_BOTH = 3;
constexpr int KEY_START = 4;

constexpr int INT = xplmType_Int;
// Both bits are set, so such a dataref offers itself as float and as double; the stored value is a
// double either way.
constexpr int FLOAT = xplmType_Float | xplmType_Double;
constexpr int INT_ARRAY = xplmType_IntArray;
constexpr int FLOAT_ARRAY = xplmType_FloatArray;

// %g keeps six significant digits and drops trailing zeros: 1.0 prints as 1, 437.5 as 437.5.
std::string shown_value(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace

// Byte data counts as an array too, one element per byte, so set prints its changes with an index.
bool Dataref::is_array() const {
  return (types & (xplmType_IntArray | xplmType_FloatArray | xplmType_Data)) != 0;
}

// Cuts the text at the first '=', then at the first comma, then the type at its colon. For
// "a/b=floats:4,ro" that gives the name a/b, type floats, size 4 and the options ",ro", so a
// read-only array of four floats.
std::optional<DatarefDeclaration> parse_dataref_declaration(std::string_view text) {
  const auto equals = text.find('=');
  if (equals == 0 || equals == std::string_view::npos) return std::nullopt;
  DatarefDeclaration d;
  d.name = std::string(text.substr(0, equals));
  text.remove_prefix(equals + 1);
  const auto comma = text.find(',');
  std::string_view type = text.substr(0, comma);
  // Keeps the leading comma, which the loop below strips once per option. A trailing comma thus
  // leaves an empty option, and the text is refused.
  std::string_view options =
      comma == std::string_view::npos ? std::string_view{} : text.substr(comma);
  std::string_view size;
  const auto colon = type.find(':');
  if (colon != std::string_view::npos) {
    size = type.substr(colon + 1);
    type = type.substr(0, colon);
  }
  const std::pair<std::string_view, int> types[] = {
      {"int", xplmType_Int},           {"float", xplmType_Float},
      {"double", xplmType_Double},     {"ints", xplmType_IntArray},
      {"floats", xplmType_FloatArray}, {"bytes", xplmType_Data},
  };
  const auto known = std::find_if(std::begin(types), std::end(types),
                                  [type](const auto& t) { return t.first == type; });
  if (known == std::end(types)) return std::nullopt;
  d.types = known->second;
  if ((d.types & (xplmType_IntArray | xplmType_FloatArray | xplmType_Data)) != 0) {
    d.size = 8;
    if (colon != std::string_view::npos) {
      int n = 0;
      const auto [end, error] =
          std::from_chars(size.data(), size.data() + size.size(), n);
      // The number must use up the whole size text: "8x" stops early, an empty size is an error,
      // and a number too large for int is reported as out of range.
      if (error != std::errc{} || end != size.data() + size.size() || n < 1 || n > 4096)
        return std::nullopt;
      d.size = n;
    }
  } else if (colon != std::string_view::npos) {
    return std::nullopt;  // a size for a scalar
  }
  while (!options.empty()) {
    options.remove_prefix(1);  // the comma
    const auto next = options.find(',');
    const std::string_view option = options.substr(0, next);
    if (option == "ro") {
      d.writable = false;
    } else if (option == "orphaned") {
      d.orphaned = true;
    } else {
      return std::nullopt;
    }
    options = next == std::string_view::npos ? std::string_view{} : options.substr(next);
  }
  return d;
}

// Every pointer the rules use is set here, since advance follows them unchecked; only starter_hit_
// and flap_request_ may stay null, on version 11, and are tested there. Nothing is printed while
// the table is built.
Aircraft::Aircraft(int xplane_version, Print print)
    : version_(xplane_version), print_(std::move(print)) {
  const bool v12 = version_ >= 12;
  const int engines = v12 ? 16 : 8;

  // Switches and lights, and the once-commands that move them.
  const std::pair<const char*, const char*> lights[] = {
      {"beacon", "sim/cockpit2/switches/beacon_on"},
      {"landing", "sim/cockpit2/switches/landing_lights_on"},
      {"taxi", "sim/cockpit2/switches/taxi_light_on"},
      {"nav", "sim/cockpit2/switches/navigation_lights_on"},
      {"strobe", "sim/cockpit2/switches/strobe_lights_on"},
  };
  for (const auto& [light, name] : lights) {
    const std::string prefix = std::string("sim/lights/") + light + "_lights_";
    add_switch(prefix + "on", prefix + "off", prefix + "toggle",
               add_dataref(name, INT, true), 0);
  }
  add_switch("sim/ice/pitot_heat0_on", "sim/ice/pitot_heat0_off",
             "sim/ice/pitot_heat0_tog",
             add_dataref("sim/cockpit2/ice/ice_pitot_heat_on_pilot", INT, true), 0);
  fuel_pump_ = &add_dataref("sim/cockpit2/engine/actuators/fuel_pump_on", INT_ARRAY, true,
                            engines);
  // Both pumps share one array: pump 1 is element 0 and pump 2 element 1.
  add_switch("sim/fuel/fuel_pump_1_on", "sim/fuel/fuel_pump_1_off",
             "sim/fuel/fuel_pump_1_tog", *fuel_pump_, 0);
  add_switch("sim/fuel/fuel_pump_2_on", "sim/fuel/fuel_pump_2_off",
             "sim/fuel/fuel_pump_2_tog", *fuel_pump_, 1);
  // battery_on and generator_on stayed at 8 in X-Plane 12.
  battery_ = &add_dataref("sim/cockpit2/electrical/battery_on", INT_ARRAY, true, 8);
  // The empty toggle name means no toggle command is made, only on and off.
  add_switch("sim/electrical/battery_1_on", "sim/electrical/battery_1_off", "", *battery_,
             0);
  add_switch("sim/electrical/battery_2_on", "sim/electrical/battery_2_off", "", *battery_,
             1);
  generator_ = &add_dataref("sim/cockpit2/electrical/generator_on", INT_ARRAY, true, 8);
  add_switch("sim/electrical/generator_1_on", "sim/electrical/generator_1_off", "",
             *generator_, 0);
  low_voltage_ = &add_dataref("sim/cockpit2/annunciators/low_voltage", INT, false);
  add_switch("sim/systems/avionics_on", "sim/systems/avionics_off", "",
             add_dataref("sim/cockpit2/switches/avionics_power_on", INT, true), 0);

  // Magnetos, starter and engine.
  key_ = &add_dataref("sim/cockpit2/engine/actuators/ignition_key", INT_ARRAY, true,
                      engines);
  running_ =
      &add_dataref("sim/flightmodel/engine/ENGN_running", INT_ARRAY, false, engines);
  rpm_ = &add_dataref("sim/cockpit2/engine/indicators/engine_speed_rpm", FLOAT_ARRAY,
                      false, engines);
  if (v12) {
    starter_hit_ = &add_dataref("sim/cockpit2/engine/actuators/starter_hit", INT_ARRAY,
                                false, engines);
  }
  const std::pair<const char*, int> magnetos[] = {
      {"sim/magnetos/magnetos_off_1", KEY_OFF},
      {"sim/magnetos/magnetos_left_1", KEY_LEFT},
      {"sim/magnetos/magnetos_right_1", KEY_RIGHT},
      {"sim/magnetos/magnetos_both_1", KEY_BOTH},
  };
  for (const auto& [name, key] : magnetos) {
    // The key position is copied into the callback, which outlives the local array it comes from.
    add_command(name, [this, key = key] { set(*key_, 0, key); });
  }
  // Has no callback: advance looks at its held count each frame instead, so cranking lasts as long
  // as the command is held.
  starter_ = &add_command("sim/starters/engage_starter_1", nullptr);
  starter_->duration = true;
  mixture_ = &add_dataref("sim/cockpit2/engine/actuators/mixture_ratio_all", FLOAT, true);
  add_command("sim/engines/mixture_max", [this] { set(*mixture_, 0, 1.0); });
  add_dataref("sim/cockpit2/engine/actuators/prop_ratio_all", FLOAT, true);
  // The heading bug: a knob with no command of its own in many aircraft.
  add_dataref("sim/cockpit2/autopilot/heading_dial_deg_mag_pilot", FLOAT, true);
  auto_start_ = &add_dataref("sim/flightmodel2/misc/auto_start_in_progress", INT, false);
  // Only starts the countdown; advance does the rest. Beginning it again while it runs sets the
  // full time again.
  add_command("sim/operation/auto_start", [this] {
    auto_start_left_ = AUTO_START_SECONDS;
    set(*auto_start_, 0, 1);
  });
  add_command("sim/starters/shut_down", [this] {
    set(*mixture_, 0, 0.0);
    set(*key_, 0, KEY_OFF);
  });

  // Controls.
  Dataref& brake = add_dataref("sim/cockpit2/controls/parking_brake_ratio", FLOAT, true);
  // Assigned directly rather than through set, so the starting state is not reported as a change.
  brake.values[0] = 1.0;  // cold and dark, on the ramp
  if (v12) {
    add_command("sim/flight_controls/park_brake_set",
                [this, &brake] { set(brake, 0, 1.0); });
    add_command("sim/flight_controls/park_brake_release",
                [this, &brake] { set(brake, 0, 0.0); });
  }
  Dataref& gear = add_dataref("sim/cockpit2/controls/gear_handle_down", INT, true);
  add_command("sim/flight_controls/landing_gear_down",
              [this, &gear] { set(gear, 0, 1); });
  add_command("sim/flight_controls/landing_gear_up", [this, &gear] { set(gear, 0, 0); });
  if (v12) {
    flap_request_ =
        &add_dataref("sim/cockpit2/controls/flap_handle_request_ratio", FLOAT, true);
  }
  flap_ratio_ = &add_dataref("sim/cockpit2/controls/flap_ratio", FLOAT, true);

  // The simulator: pause, views, map, ATC.
  Dataref& paused = add_dataref("sim/time/paused", INT, false);
  if (v12) {
    add_command("sim/operation/pause_on", [this, &paused] { set(paused, 0, 1); });
    add_command("sim/operation/pause_off", [this, &paused] { set(paused, 0, 0); });
  }
  add_command("sim/operation/pause_toggle",
              [this, &paused] { set(paused, 0, paused.values[0] != 0 ? 0 : 1); });
  Dataref& external = add_dataref("sim/graphics/view/view_is_external", INT, false);
  Dataref& view_type = add_dataref("sim/graphics/view/view_type", INT, false);
  view_type.values[0] = 1026;
  const std::pair<const char*, int> views[] = {
      {"sim/view/chase", 1017},
      {"sim/view/3d_cockpit_cmnd_look", 1026},
      {"sim/view/wingman", 1032},  // 12 only
  };
  for (const auto& [name, type] : views) {
    if (!v12 && type == 1032) continue;
    // Only 1026, the cockpit view, counts as internal; the other views set view_is_external to 1.
    add_command(name, [this, &external, &view_type, type = type] {
      set(external, 0, type == 1026 ? 0 : 1);
      set(view_type, 0, type);
    });
  }
  Dataref& map = add_dataref("xplane_host/map_open", INT, false);
  add_command("sim/map/show_current",
              [this, &map] { set(map, 0, map.values[0] != 0 ? 0 : 1); });
  Dataref& atc = add_dataref("xplane_host/atc_window_open", INT, false);
  add_command("sim/operation/contact_atc", [this, &atc] { set(atc, 0, 1); });
  add_command("sim/operation/close_windows", [this, &atc] { set(atc, 0, 0); });

  // The aircraft's ICAO code, as text (the fake X-Plane fills it in).
  add_dataref("sim/aircraft/view/acf_ICAO", xplmType_Data, false, 40);
}

// The map's std::less<> lets a string_view be looked up without building a std::string.
Dataref* Aircraft::find_dataref(std::string_view name) {
  const auto it = datarefs_.find(name);
  return it == datarefs_.end() ? nullptr : &it->second;
}

Command* Aircraft::find_command(std::string_view name) {
  const auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

std::vector<Command*> Aircraft::held_commands() {
  std::vector<Command*> held;
  for (auto& [name, command] : commands_) {
    if (command.held > 0) held.push_back(&command);
  }
  return held;
}

// held goes up first, because advance reads it to see that the starter is engaged. A command begun
// twice stays held until it has ended twice.
void Aircraft::begin(Command& command) {
  ++command.held;
  if (command.on_begin) command.on_begin();
  // Zero seconds runs the rules without adding cranking time.
  if (&command == starter_) advance(0);  // the key shows START at once
}

// An end without a begin leaves the count at 0. The key does not spring back here but in the next
// advance.
void Aircraft::end(Command& command) {
  if (command.held > 0) --command.held;
}

// The checks apply to outside writes only; commands and rules call set directly and so can change
// read-only datarefs.
bool Aircraft::write(Dataref& dataref, int index, double value) {
  if (!dataref.writable || dataref.orphaned || index < 0 ||
      index >= static_cast<int>(dataref.values.size())) {
    return false;
  }
  // Integer datarefs drop the fraction toward zero, so 2.7 is stored as 2. This comes before the
  // key test, which therefore sees the value that will be stored.
  if ((dataref.types & (xplmType_Int | xplmType_IntArray)) != 0)
    value = static_cast<int>(value);
  // Noted separately because set ignores an unchanged value: writing 4 while the key already shows
  // 4 must still crank for another frame.
  if (&dataref == key_ && index == 0 && value == KEY_START) key_start_written_ = true;
  set(dataref, index, value);
  return true;
}

void Aircraft::advance(double dt) {
  const bool cranking = starter_->held > 0 || key_start_written_;
  // Used up by this frame, so one write cranks once.
  key_start_written_ = false;
  if (cranking) {
    set(*key_, 0, KEY_START);
    if (starter_hit_ != nullptr) set(*starter_hit_, 0, 1);
    // Counts cranking without a break. With frames of 0.25 s the engine can start on the fourth;
    // if battery or pump is still off then, it starts in the first cranking frame after both are
    // on.
    cranking_ += dt;
    if (cranking_ >= ENGINE_START_CRANKING && battery_->values[0] != 0 &&
        fuel_pump_->values[0] >= 1 && running_->values[0] == 0) {
      print_("host: engine started");
      set(*running_, 0, 1);
    }
  } else {
    // Releasing the starter loses the time gathered so far.
    cranking_ = 0;
    if (starter_hit_ != nullptr) set(*starter_hit_, 0, 0);
    if (key_->values[0] == KEY_START) {
      print_("host: starter released, the key springs back to both");
      set(*key_, 0, KEY_BOTH);
    }
  }
  // Also how shut_down stops the engine: it turns the key off, and the next frame acts on it.
  // While cranking the key shows START, so this cannot apply.
  if (key_->values[0] == KEY_OFF && running_->values[0] != 0) {
    print_("host: engine stopped");
    set(*running_, 0, 0);
  }

  if (auto_start_left_ >= 0) {
    auto_start_left_ -= dt;
    // Fires only below zero, not at it: with frames of 0.5 s the 2 seconds reach 0 on the fourth
    // frame and finish on the fifth. The negative rest then keeps this rule idle. The key must go
    // to both along with running, or the next frame would stop the engine again.
    if (auto_start_left_ < 0) {
      set(*battery_, 0, 1);
      set(*fuel_pump_, 0, 1);
      set(*mixture_, 0, 1.0);
      set(*key_, 0, KEY_BOTH);
      set(*running_, 0, 1);
      set(*auto_start_, 0, 0);
    }
  }
  // On version 12 this replaces anything written to flap_ratio at every frame; on 11 a written
  // value stays.
  if (flap_request_ != nullptr) set(*flap_ratio_, 0, flap_request_->values[0]);

  const double rpm = rpm_->values[0];
  // Climbs from at least CRANKING_RPM, so an auto-start from 0 begins there too: at 250 rpm, a
  // frame of 0.5 s gives 437.5. std::min makes it settle on exactly IDLE_RPM.
  if (running_->values[0] != 0) {
    set(*rpm_, 0, std::min(IDLE_RPM, std::max(rpm, CRANKING_RPM) + RPM_PER_SECOND * dt));
  } else if (cranking) {
    set(*rpm_, 0, CRANKING_RPM);
  } else {
    set(*rpm_, 0, std::max(0.0, rpm - RPM_PER_SECOND * dt));
  }
  // Either of the first two batteries counts, but only the first generator. Worked out last, so it
  // uses this frame's engine state.
  const bool battery = battery_->values[0] != 0 || battery_->values[1] != 0;
  const bool charging = generator_->values[0] != 0 && running_->values[0] != 0;
  set(*low_voltage_, 0, battery && !charging ? 1 : 0);
}

double Aircraft::value(std::string_view name_and_index) {
  int index = 0;
  std::string_view name = name_and_index;
  if (const auto open = name.find('['); open != std::string_view::npos) {
    // std::stoi reads the digits and stops at the closing bracket; it throws if no number follows
    // the opening one.
    index = std::stoi(std::string(name.substr(open + 1)));
    name = name.substr(0, open);
  }
  const Dataref* dataref = find_dataref(name);
  if (dataref == nullptr || index < 0 ||
      index >= static_cast<int>(dataref->values.size()))
    return 0;
  return dataref->values[static_cast<std::size_t>(index)];
}

bool Aircraft::declare_dataref(const DatarefDeclaration& declaration) {
  // Checked first because add_dataref would reset an existing entry, and with it a dataref the
  // rules depend on.
  if (find_dataref(declaration.name) != nullptr) return false;
  add_dataref(declaration.name, declaration.types, declaration.writable, declaration.size)
      .orphaned = declaration.orphaned;
  return true;
}

bool Aircraft::declare_command(const std::string& name) {
  if (find_command(name) != nullptr) return false;
  // With no callback, beginning it only raises its held count.
  add_command(name, nullptr);
  return true;
}

// Needs a size of at least 1 for datarefs the rules read, as they use element 0 directly. All
// elements start at 0.
Dataref& Aircraft::add_dataref(const std::string& name, int types, bool writable,
                               int size) {
  Dataref& dataref = datarefs_[name];
  dataref.name = name;
  dataref.types = types;
  dataref.writable = writable;
  dataref.values.assign(static_cast<std::size_t>(size), 0.0);
  // The set accepts an address once, so a dataref is listed once, in order of creation rather than
  // the map's order by name.
  if (handles_.insert(&dataref).second) listed_.push_back(&dataref);
  return dataref;
}

Command& Aircraft::add_command(const std::string& name, std::function<void()> on_begin) {
  Command& command = commands_[name];
  command.name = name;
  command.on_begin = std::move(on_begin);
  handles_.insert(&command);
  return command;
}

// Does not check the index; callers must pass one within the values.
void Aircraft::set(Dataref& dataref, int index, double value) {
  double& slot = dataref.values[static_cast<std::size_t>(index)];
  // Lets the rules set the same value every frame without printing a line each time.
  if (slot == value) return;
  slot = value;
  std::string line = "  " + dataref.name;
  if (dataref.is_array()) line.append("[").append(std::to_string(index)).append("]");
  print_(line + " = " + shown_value(value));
}

// The callbacks keep a reference to the dataref, so it must be one stored in datarefs_, not a
// temporary.
void Aircraft::add_switch(const std::string& on, const std::string& off,
                          const std::string& toggle, Dataref& dataref, int index) {
  const auto i = static_cast<std::size_t>(index);
  add_command(on, [this, &dataref, index] { set(dataref, index, 1); });
  add_command(off, [this, &dataref, index] { set(dataref, index, 0); });
  if (!toggle.empty()) {
    add_command(toggle, [this, &dataref, index, i] {
      set(dataref, index, dataref.values[i] != 0 ? 0 : 1);
    });
  }
}

}  // namespace brenlow::xplane_host
