// The sliders: the Flaps slider's value to detent, the X-Plane dataref
// sliders' fields, and the connector handlers.

#include "host/flaps_connector.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <string>

#include "host/action_dispatch.h"
#include "logging.h"
#include "plugin.h"
#include "simlink/brenlow_plugin.h"
#include "simlink/state_translation.h"
#include "simlink/xp_sliders.h"

namespace brenlow::host {

std::optional<std::size_t> flap_detent_for_slider(const nlohmann::json& value) {
  // Numbers only: true and false, which count as numbers elsewhere, are no
  // slider position.
  if (!value.is_number()) return std::nullopt;
  const double v = value.get<double>();
  // Written as a negated range so that NaN, which fails both comparisons, is refused too.
  if (!(v >= 0.0 && v <= 100.0)) return std::nullopt;
  const auto detents = simlink::flap_detents();
  std::size_t nearest = 0;
  // Relies on the detents being in ascending order. With 0, 33, 66 and 100, a value of 49.5 is
  // 16.5 from both 33 and 66 and stays at index 1, while 49.6 is nearer to 66 and gives index 2.
  for (std::size_t i = 1; i < detents.size(); ++i) {
    // Strictly nearer: a tie keeps the lower detent.
    if (std::abs(v - detents[i].position) < std::abs(v - detents[nearest].position)) {
      nearest = i;
    }
  }
  return nearest;
}

namespace {

/// The text of the data field `id` in a connector message's "data"; empty
/// when it is missing or not a text.
std::string_view data_text(const nlohmann::json& payload, std::string_view id) {
  const auto data = payload.find("data");
  if (data == payload.end() || !data->is_array()) return {};
  for (const auto& field : *data) {
    if (!field.is_object()) continue;
    const auto field_id = field.find("id");
    const auto value = field.find("value");
    // An entry with the right id but a value that is no text is passed over, and the search goes
    // on to the next entry.
    if (field_id != field.end() && value != field.end() && value->is_string() &&
        *field_id == id) {
      // A reference into `payload`, not a copy: the returned view stays valid only while the
      // caller's payload lives and is unchanged.
      return value->get_ref<const std::string&>();
    }
  }
  return {};
}

// Checks name, min and max first and the position last, so a message with several bad parts gets
// one warning, for the first of them.
void move_xp_slider(simlink::BrenlowPlugin& plugin, const nlohmann::json& payload,
                    const nlohmann::json& value) {
  auto& log = plugin_log();
  const std::string_view name = data_text(payload, XP_SLIDER_NAME_FIELD);
  const std::string_view min = data_text(payload, XP_SLIDER_MIN_FIELD);
  const std::string_view max = data_text(payload, XP_SLIDER_MAX_FIELD);
  simlink::XpSliderFields fields;
  if (auto bad = simlink::check_xp_slider(name, min, max, &fields); !bad.empty()) {
    const std::string_view text = bad == "name" ? name : bad == "min" ? min : max;
    log.warn("Ignoring a move of an X-Plane dataref slider: its {} is not valid: {}", bad,
             escape_for_log(text));
    return;
  }
  // Numbers only, as for the Flaps slider.
  const double position = value.is_number() ? value.get<double>() : -1.0;
  if (!(position >= 0.0 && position <= 100.0)) {
    log.warn("Ignoring a move of an X-Plane dataref slider: its {} is not valid: {}",
             "value", to_log_text(value));
    return;
  }
  plugin.move_xp_slider(fields, position);
}

}  // namespace

void onShortConnectorId(simlink::BrenlowPlugin& plugin, const nlohmann::json& payload) {
  const auto it = payload.find("connectorId");
  if (it == payload.end() || !it->is_string()) return;
  const std::string_view long_id = it->get_ref<const std::string&>();
  static const std::string kPrefix =
      "pc_" + std::string(PLUGIN_ID) + "_" + std::string(XP_DATAREF_CONNECTOR_ID);
  if (!long_id.starts_with(kPrefix)) return;
  std::string_view rest = long_id.substr(kPrefix.size());
  if (!rest.empty() && rest.front() != '|') return;  // another connector
  // Steps back over the connector id, so the slider's id keeps "brenlow.connector.xp_dataref|..."
  // and loses just "pc_brenlow_".
  const std::string_view slider =
      long_id.substr(kPrefix.size() - XP_DATAREF_CONNECTOR_ID.size());
  // The data ids and values, in the order Touch Portal wrote them.
  std::string_view name, min, max;
  // `rest` starts with '|' on each pass and loses at least that character, so the loop ends. An
  // item splits at its first '=', so a text may itself hold '='. An item without one is skipped,
  // and a repeated id keeps its last text.
  while (!rest.empty()) {
    rest.remove_prefix(1);  // '|'
    const std::string_view item = rest.substr(0, rest.find('|'));
    rest.remove_prefix(item.size());
    const auto equals = item.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view id = item.substr(0, equals), text = item.substr(equals + 1);
    if (id == XP_SLIDER_NAME_FIELD) name = text;
    if (id == XP_SLIDER_MIN_FIELD) min = text;
    if (id == XP_SLIDER_MAX_FIELD) max = text;
  }
  // A field that was not named goes on as an empty text, and the bridge judges it. The views point
  // into `payload`.
  plugin.add_xp_slider(slider, name, min, max);
}

void onConnectorChange(simlink::BrenlowPlugin& plugin, const nlohmann::json& payload) {
  auto& log = plugin_log();
  std::string connector_id;
  if (auto it = payload.find("connectorId"); it != payload.end() && it->is_string()) {
    connector_id = it->get<std::string>();
  }
  const auto value = payload.find("value");
  // Stands in for an absent "value": a null is logged and then refused like other non-numbers,
  // with no separate branch.
  const nlohmann::json missing;
  const nlohmann::json& slider_value = value == payload.end() ? missing : *value;
  log.info("Debug Plugin: the connector ID sent by the user to Touch Portal:{}, value:{}",
           escape_for_log(connector_id), to_log_text(slider_value));
  if (connector_id == XP_DATAREF_CONNECTOR_ID) {
    move_xp_slider(plugin, payload, slider_value);
    return;
  }
  if (connector_id != FLAPS_CONNECTOR_ID) return;

  const auto detent = flap_detent_for_slider(slider_value);
  if (!detent) {
    log.warn("Ignoring a Flaps slider value that is not a number from 0 to 100: {}",
             to_log_text(slider_value));
    return;
  }
  // Comes after the range check, so a refused value leaves the remembered lever position alone.
  if (!plugin.select_flap_detent(*detent)) return;
  send_command_logged(plugin, simlink::flap_detents()[*detent].command);
}

}  // namespace brenlow::host
