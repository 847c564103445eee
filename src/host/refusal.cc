// Refusals: the line, and the bridge that shows them.

#include "host/refusal.h"

#include <mutex>

#include "logging.h"
#include "simlink/brenlow_plugin.h"

namespace brenlow::host {
namespace {

std::mutex refusal_mutex;
simlink::BrenlowPlugin* refusal_plugin = nullptr;  // Guarded by refusal_mutex.

}  // namespace

void refuse(std::string text) {
  plugin_log().warn("{}", text);
  std::scoped_lock lock(refusal_mutex);
  if (refusal_plugin != nullptr) refusal_plugin->show_problem(std::move(text));
}

ShowRefusals::ShowRefusals(simlink::BrenlowPlugin& plugin) {
  std::scoped_lock lock(refusal_mutex);
  refusal_plugin = &plugin;
}

ShowRefusals::~ShowRefusals() {
  std::scoped_lock lock(refusal_mutex);
  refusal_plugin = nullptr;
}

}  // namespace brenlow::host
