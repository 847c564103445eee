// The five entry points X-Plane looks up in brenlow.xpl; each forwards to the
// one XplPlugin and lets no exception through into X-Plane.

#include <optional>

#include "xplane/plugin/xpl_plugin.h"
#include "xplane/plugin/xplm.h"

namespace {

// Constructed at Start, destroyed at Stop: a reload starts afresh.
std::optional<brenlow::xplane::XplPlugin> plugin;

void log_failure(const char* where) {
  try {
    XPLMDebugString(where);
  } catch (...) {
  }
}

}  // namespace

PLUGIN_API int XPluginStart(char* outName, char* outSignature, char* outDescription) {
  try {
    plugin.emplace();
    if (plugin->start(outName, outSignature, outDescription)) return 1;
  } catch (...) {
  }
  log_failure("brenlow: could not start\n");
  try {
    if (plugin) plugin->stop();  // the flight loop, if it was made
  } catch (...) {
  }
  plugin.reset();
  return 0;
}

PLUGIN_API void XPluginStop(void) {
  try {
    if (plugin) plugin->stop();
  } catch (...) {
    log_failure("brenlow: error while stopping\n");
  }
  plugin.reset();
}

PLUGIN_API int XPluginEnable(void) {
  try {
    if (plugin && plugin->enable()) return 1;
  } catch (...) {
  }
  log_failure("brenlow: could not enable\n");
  try {
    if (plugin) plugin->disable();
  } catch (...) {
  }
  return 0;
}

PLUGIN_API void XPluginDisable(void) {
  try {
    if (plugin) plugin->disable();
  } catch (...) {
    log_failure("brenlow: error while disabling\n");
  }
}

PLUGIN_API void XPluginReceiveMessage(XPLMPluginID inFromWho, int inMessage,
                                      void* inParam) {
  try {
    if (plugin) plugin->receive_message(inFromWho, inMessage, inParam);
  } catch (...) {
  }
}
