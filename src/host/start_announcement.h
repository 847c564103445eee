// The start announcement: once Touch Portal has paired (its "info"), the
// plugin shows on Touch Portal that it runs and which version it is, then
// tells the simulator-side peer the same in its two status datagrams. The
// version is read afresh from the version file each time. Runs on the Touch
// Portal event thread.

#ifndef BRENLOW_HOST_START_ANNOUNCEMENT_H_
#define BRENLOW_HOST_START_ANNOUNCEMENT_H_

#include <string>

namespace brenlow::simlink {
class BrenlowPlugin;
}  // namespace brenlow::simlink

namespace brenlow::host {

class TouchPortalSink;

/// Sets brenlow.state.running_status to "running" and
/// brenlow.state.version_status to the version in `version_path` on `states`,
/// then sends both through `plugin`. A failing stateUpdate means the
/// connection has ended: it is logged and the announcement ends there.
void init_tp_run(TouchPortalSink& states, simlink::BrenlowPlugin& plugin,
                 const std::string& version_path = "version.json");

}  // namespace brenlow::host

#endif  // BRENLOW_HOST_START_ANNOUNCEMENT_H_
