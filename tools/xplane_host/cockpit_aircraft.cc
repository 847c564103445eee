// The made-up Acme Trainer's files.

#include "tools/xplane_host/cockpit_aircraft.h"

#include <fstream>
#include <string>

namespace brenlow::xplane_host {
namespace {

// Writes a small made-up aircraft folder to disk: one .acf and three object files, their texts
// held as constants. write_cockpit_aircraft() chooses the paths and hands each one with its text
// to write(), which makes the parent folders first. The .acf names its objects relative to
// objects/, so its entries and the paths used here must be changed together. Its third object,
// "wheel fairings.obj", gets no file.
void write(const std::filesystem::path& path, std::string_view text) {
  // Folders that exist already are no error, which the second file in objects/Panels needs. A
  // failure throws, since no error_code is passed.
  std::filesystem::create_directories(path.parent_path());
  // Binary mode keeps the line ends as the constants have them; text mode on Windows would turn CR
  // LF into CR CR LF. The temporary stream closes at the end of the statement, so the file is
  // written out before the next one begins, and an older file of that name is replaced.
  std::ofstream(path, std::ios::binary) << text;
}

// The .acf: CR LF, the cockpit as object 0 (above objects/), a panel in a
// subfolder named in another case, an object that is not there.
constexpr std::string_view ACF =
    "I\r\n1200 Version\r\nACF\r\nPROPERTIES_BEGIN\r\n"
    "P acf/_name Acme Trainer\r\n"
    "P _obja/count 3\r\n"
    "P _obja/0/_obj_flags 4096\r\n"
    "P _obja/0/_v10_att_file_stl ../Acme_Trainer_cockpit.obj\r\n"
    "P _obja/1/_v10_att_file_stl panels/glass panel.obj\r\n"
    "P _obja/2/_v10_att_file_stl wheel fairings.obj\r\n"
    "PROPERTIES_END\r\n";

// The cockpit: CR LF, fields between spaces.
constexpr std::string_view COCKPIT =
    "I\r\n800\r\nOBJ\r\n\r\nTEXTURE cockpit.png\r\nPOINT_COUNTS 8 0 0 6\r\n"
    "VT 0 0 0 0 0 1 0 0\r\n"
    "# the overhead panel\r\n"
    "ATTR_manip_command button sim/ice/pitot_heat0_tog Pitot heat\r\n"
    "TRIS 0 6\r\n"
    "ATTR_manip_command button acme/trainer/beacon_toggle Beacon light # flashing\r\n"
    "TRIS 0 6\r\n"
    "ATTR_manip_command button sim/ice/pitot_heat0_tog Pitot heat\r\n"
    "TRIS 6 6\r\n"
    "ATTR_manip_toggle hand 1 0 sim/cockpit2/electrical/battery_on[0] Battery master\r\n"
    "ATTR_manip_wheel 1\r\n"
    "ATTR_manip_command_knob rotate_small acme/trainer/hdg_up acme/trainer/hdg_dn HDG "
    "bug\r\n"
    "ATTR_manip_command_switch_up_down up_down sim/fuel/fuel_pump_1_on "
    "sim/fuel/fuel_pump_1_off "
    "Fuel pump\r\n"
    "ATTR_manip_command_switch_left_right left_right sim/magnetos/magnetos_left_1 "
    "sim/magnetos/magnetos_right_1 Magnetos\r\n"
    "ATTR_manip_command_knob2 rotate_small sim/engines/mixture_max Mixture rich\r\n"
    "ATTR_manip_command_switch_up_down2 up_down sim/systems/avionics_on Avionics\r\n"
    "ATTR_manip_command_switch_left_right2 left_right sim/operation/pause_toggle "
    "Pause\r\n"
    "ATTR_manip_command_axis hand 0 -0.1 0 sim/flight_controls/landing_gear_down "
    "sim/flight_controls/landing_gear_up Gear lever\r\n"
    "ATTR_manip_push button 1 0 acme/trainer/horn_test \r\n"
    "ATTR_manip_command button acme/trainer/horn_test \r\n"
    "ATTR_manip_drag_axis hand 0 0 -0.1 0 1 "
    "sim/cockpit2/engine/actuators/mixture_ratio_all "
    "Mixture\r\n"
    "ATTR_axis_detented 0 0.02 0 0 1 sim/cockpit2/engine/actuators/prop_ratio_all\r\n"
    "ATTR_axis_detent_range 0 0.5 0.1\r\n"
    "ATTR_manip_none\r\n"
    "ATTR_manip_noop\r\n"
    "ATTR_cockpit_region 0\r\n";

// The panel: LF, tab indentation and tab separators, an empty command as two
// tabs.
constexpr std::string_view PANEL =
    "A\n800\nOBJ\n\n"
    "\tATTR_manip_command\tbutton\t\tToggle cabin video\n"
    "\tATTR_manip_command\thand\tsim/lights/nav_lights_toggle\tNav lights\n"
    "\tATTR_manip_axis_knob\trotate_small\t0\t1\t0.1\t0.1\tacme/trainer/panel_ratio[0]\t"
    "Panel lights\n"
    "\tATTR_manip_axis_switch_up_down\tup_down\t0\t1\t1\t1\t"
    "sim/cockpit2/switches/avionics_power_on\tAvionics power\n"
    "\tATTR_manip_axis_switch_left_right\tleft_right\t0\t3\t1\t1\t"
    "sim/cockpit2/engine/actuators/ignition_key[0]\tKey\n"
    "\tATTR_manip_radio\tbutton\t2\tacme/trainer/efis_mode\tEFIS mode MAP\n"
    "\tATTR_manip_push\tbutton\t1\t0\tsim/cockpit2/switches/beacon_on\tBeacon (push)\n"
    "\tATTR_manip_delta\thand\t1\t0\t0\t1\tsim/cockpit2/controls/parking_brake_ratio\t"
    "Parking brake\n"
    "\tATTR_manip_wrap\trotate_small\t1\t5\t0\t360\t"
    "sim/cockpit2/autopilot/heading_dial_deg_mag_pilot\tHeading bug\n"
    "\tATTR_manip_drag_xy\thand\t0.1\t0.1\t0\t1\t0\t1\tsim/cockpit2/switches/"
    "taxi_light_on\t"
    "sim/cockpit2/switches/strobe_lights_on\tLight panel\n"
    "\tATTR_manip_drag_axis_pix\thand\t20\t1\t1\t0\t1\tsim/cockpit2/switches/"
    "landing_lights_on\t"
    "Landing lights\n"
    "\tATTR_manip_drag_rotate\thand\t0\t0\t0\t1\t0\t0\t0\t90\t0\t0\t1\t0\t0\t"
    "sim/cockpit2/controls/flap_handle_request_ratio\tnone\tFlap lever\n"
    "\tATTR_manip_keyframe\t0\t0\n"
    "\tATTR_manip_none\n";

// A stray copy of the panel the .acf does not name: never read.
constexpr std::string_view STRAY =
    "A\n800\nOBJ\n"
    "ATTR_manip_toggle hand 1 0 acme/trainer/stray_switch Stray switch\n";

}  // namespace

std::filesystem::path write_cockpit_aircraft(const std::filesystem::path& folder) {
  const std::filesystem::path acf = folder / std::string(COCKPIT_AIRCRAFT_FILE);
  write(acf, ACF);
  // The .acf says "../Acme_Trainer_cockpit.obj"; seen from objects/ that is the aircraft folder
  // itself, so the file goes beside the .acf.
  write(folder / "Acme_Trainer_cockpit.obj", COCKPIT);
  // The .acf spells this "panels/glass panel.obj". On a case-sensitive file system that path does
  // not open as written, so a reader has to match names without regard to case.
  write(folder / "objects" / "Panels" / "Glass Panel.obj", PANEL);
  // It lies next to the real panel, so a reader that scanned objects/ instead of following the
  // .acf would come upon acme/trainer/stray_switch.
  write(folder / "objects" / "Panels" / "Glass Panel - Copy.obj", STRAY);
  return acf;
}

}  // namespace brenlow::xplane_host
