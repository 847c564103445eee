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
// simlink::XpSliders.

#ifndef BRENLOW_HOST_FLAPS_CONNECTOR_H_
#define BRENLOW_HOST_FLAPS_CONNECTOR_H_

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <optional>

namespace brenlow::simlink {
class BrenlowPlugin;
}  // namespace brenlow::simlink

namespace brenlow::host {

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
/// placed on a page is learned (simlink::BrenlowPlugin::add_xp_slider).
void onShortConnectorId(simlink::BrenlowPlugin& plugin, const nlohmann::json& payload);

}  // namespace brenlow::host

#endif  // BRENLOW_HOST_FLAPS_CONNECTOR_H_
