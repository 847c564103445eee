// The Flaps slider: value to detent, and onConnectorChange.

#include "host/flaps_connector.h"

#include <cmath>
#include <string>

#include "host/action_dispatch.h"
#include "logging.h"
#include "plugin.h"
#include "simlink/state_translation.h"

namespace brenlow::host {

std::optional<std::size_t> flap_detent_for_slider(const nlohmann::json& value) {
  // Numbers only: true and false, which count as numbers elsewhere, are no
  // slider position.
  if (!value.is_number()) return std::nullopt;
  const double v = value.get<double>();
  if (!(v >= 0.0 && v <= 100.0)) return std::nullopt;
  const auto detents = simlink::flap_detents();
  std::size_t nearest = 0;
  for (std::size_t i = 1; i < detents.size(); ++i) {
    // Strictly nearer: a tie keeps the lower detent.
    if (std::abs(v - detents[i].position) < std::abs(v - detents[nearest].position)) {
      nearest = i;
    }
  }
  return nearest;
}

void onConnectorChange(simlink::BrenlowPlugin& plugin, const nlohmann::json& payload) {
  auto& log = plugin_log();
  std::string connector_id;
  if (auto it = payload.find("connectorId"); it != payload.end() && it->is_string()) {
    connector_id = it->get<std::string>();
  }
  const auto value = payload.find("value");
  const nlohmann::json missing;
  const nlohmann::json& slider_value = value == payload.end() ? missing : *value;
  log.info("Debug Plugin: the connector ID sent by the user to Touch Portal:{}, value:{}",
           escape_for_log(connector_id), to_log_text(slider_value));
  if (connector_id != FLAPS_CONNECTOR_ID) return;

  const auto detent = flap_detent_for_slider(slider_value);
  if (!detent) {
    log.warn("Ignoring a Flaps slider value that is not a number from 0 to 100: {}",
             to_log_text(slider_value));
    return;
  }
  if (!plugin.select_flap_detent(*detent)) return;
  send_command_logged(plugin, simlink::flap_detents()[*detent].command);
}

}  // namespace brenlow::host
