// A made-up aircraft whose cockpit objects name its switches, for the tests
// and the demo: "Acme Trainer", written where it is asked (never copied from
// a real aircraft). Its objects hold every manipulator kind, in both
// separator styles (spaces, and tabs with an empty field written as two
// tabs), CR LF and LF lines, a switch without a tooltip, an object the .acf
// names that is missing, and a stray copy in objects/ that it does not name.
// Some of its names are the fake X-Plane's own (sim/...), the rest
// (acme/trainer/...) only its own plugin would make: COCKPIT_AIRCRAFT_COMMANDS
// and COCKPIT_AIRCRAFT_DATAREFS, which the host declares with it.

#ifndef BRENLOW_TOOLS_XPLANE_HOST_COCKPIT_AIRCRAFT_H_
#define BRENLOW_TOOLS_XPLANE_HOST_COCKPIT_AIRCRAFT_H_

#include <array>
#include <filesystem>
#include <string_view>

namespace brenlow::xplane_host {

inline constexpr std::string_view COCKPIT_AIRCRAFT_FILE = "Acme_Trainer.acf";
inline constexpr std::string_view COCKPIT_AIRCRAFT_ICAO = "ACMT";
/// The aircraft's own commands and datarefs (declarations as --dataref takes
/// them).
inline constexpr std::array<std::string_view, 4> COCKPIT_AIRCRAFT_COMMANDS = {
    "acme/trainer/beacon_toggle", "acme/trainer/hdg_up", "acme/trainer/hdg_dn",
    "acme/trainer/horn_test"};
inline constexpr std::array<std::string_view, 3> COCKPIT_AIRCRAFT_DATAREFS = {
    "acme/trainer/panel_ratio=floats:4", "acme/trainer/efis_mode=int",
    "acme/trainer/stray_switch=int"};

/// Writes the aircraft's folder `folder` (made if need be); returns its
/// .acf's path.
std::filesystem::path write_cockpit_aircraft(const std::filesystem::path& folder);

}  // namespace brenlow::xplane_host

#endif  // BRENLOW_TOOLS_XPLANE_HOST_COCKPIT_AIRCRAFT_H_
