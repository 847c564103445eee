// The plugin's sliders (Touch Portal connectors).
//
// The Flaps slider: a Touch Portal connector whose value, 0 to 100, picks the
// nearest flap detent (0, 33, 66, 100: up, 10, 20, full). Runs on the Touch
// Portal event thread.
//
// A slider sends many values while it moves; a detent's command goes out only
// when the slider picks another detent than the one the lever is at (see
// simlink::BrenlowPlugin::select_flap_detent: where the slider last put it, or
// where the aircraft's flaps last moved to). The first value after the start
// always sends its detent's command, unless the aircraft has already reported
// its flaps at that detent. brenlow ends with its Touch Portal connection, so
// a new connection starts from nothing remembered.
//
// The X-Plane dataref sliders write any dataref and follow it: see
// simlink::XpSliders. The connector brenlow.connector.xp_dataref has three
// data fields: the dataref's name, and the values at the slider's two ends,
// min (at 0) and max (at 100). Touch Portal names each placed instance in a
// short connector id notification, by the long id
//   pc_brenlow_brenlow.connector.xp_dataref|<field id>=<text>|...
// and the instance's id is that long id without "pc_brenlow_", as
// connectorUpdate addresses it.

#ifndef BRENLOW_HOST_FLAPS_CONNECTOR_H_
#define BRENLOW_HOST_FLAPS_CONNECTOR_H_

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <optional>
#include <string_view>

namespace brenlow::simlink {
class BrenlowPlugin;
}  // namespace brenlow::simlink

namespace brenlow::host {

/// The Flaps slider (a connector declared in entry.tp): the user picks a flap
/// detent with it, and it follows the aircraft's flaps.
inline constexpr std::string_view FLAPS_CONNECTOR_ID = "brenlow.connector.flaps";

/// The X-Plane dataref slider and its data fields.
inline constexpr std::string_view XP_DATAREF_CONNECTOR_ID =
    "brenlow.connector.xp_dataref";
inline constexpr std::string_view XP_SLIDER_NAME_FIELD =
    "brenlow.connector.xp_dataref.name";
inline constexpr std::string_view XP_SLIDER_MIN_FIELD =
    "brenlow.connector.xp_dataref.min";
inline constexpr std::string_view XP_SLIDER_MAX_FIELD =
    "brenlow.connector.xp_dataref.max";

/// The detent (an index of simlink::flap_detents()) nearest to the slider's
/// `value`; a value halfway between two detents picks the lower one. Nothing
/// for a value that is not a number from 0 to 100.
std::optional<std::size_t> flap_detent_for_slider(const nlohmann::json& value);

/// The handler of the connector-change event: logs the slider's value. For
/// the Flaps slider, sends the command of the detent it picks, when that
/// detent is new. For an X-Plane dataref slider (its data: name, min, max),
/// writes min + value/100 (max - min) to the dataref; a field or value that is
/// not valid gets one warning naming it, and nothing is sent. Values of other
/// connectors are logged and go no further.
void onConnectorChange(simlink::BrenlowPlugin& plugin, const nlohmann::json& payload);

/// The handler of the short-connector-id event: an X-Plane dataref slider
/// placed on a page is learned (simlink::BrenlowPlugin::add_xp_slider) by its
/// id and its data fields' texts. Other connectors' ids are ignored.
void onShortConnectorId(simlink::BrenlowPlugin& plugin, const nlohmann::json& payload);

}  // namespace brenlow::host

#endif  // BRENLOW_HOST_FLAPS_CONNECTOR_H_
