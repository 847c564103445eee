// The start announcement.

#include "host/start_announcement.h"

#include <nlohmann/json.hpp>

#include "host/touch_portal_sink.h"
#include "logging.h"
#include "simlink/brenlow_plugin.h"
#include "version_file.h"

namespace brenlow::host {

// Announces the run in two stages: two Touch Portal updates, then two datagrams to the peer, sent
// only if both updates succeeded. A single version string serves both sides, so they are told the
// same version.
void init_tp_run(TouchPortalSink& states, simlink::BrenlowPlugin& plugin,
                 const std::string& version_path) {
  auto& log = plugin_log();
  // Touch Portal is told before the peer.
  if (auto ec = states.stateUpdate("brenlow.state.running_status", "running")) {
    log.error("[AT START] Error updating Touch Portal state: {}", ec.message());
    return;
  }
  log.info("[AT START] STATE UPDATE init running_status: running");
  // Read once the first update has succeeded, so a failure there skips the file. A missing file
  // gives the text "None".
  const std::string version = version_text(read_versions(version_path));
  if (auto ec = states.stateUpdate("brenlow.state.version_status", version)) {
    log.error("[AT START] Error updating Touch Portal state: {}", ec.message());
    return;
  }
  log.info("[AT START] STATE UPDATE init version_status: {}", version);
  plugin.send_running_status("running");
  plugin.send_version_status(version);
}

}  // namespace brenlow::host
