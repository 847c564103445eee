// The start announcement: BrenlowPlugin::init_tp_run and the version file.
// Runs on the Touch Portal event thread.

#include "host/start_announcement.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "logging.h"
#include "simlink/brenlow_plugin.h"

namespace brenlow::host {

nlohmann::json read_versions(const std::string& path) {
  std::error_code exists_error;
  if (!std::filesystem::exists(path, exists_error)) return nlohmann::json::object();
  auto fail = [&path](std::string_view error) {
    print_line("[Versions] Error reading " + path + ": " + std::string(error));
    return nlohmann::json::object();
  };
  try {
    std::ifstream file(path, std::ios::binary);
    if (!file) return fail("the file cannot be opened");
    // Reading a directory throws from the stream buffer.
    const std::string text{std::istreambuf_iterator<char>(file), {}};
    if (file.bad()) return fail("the file cannot be read");
    auto versions = nlohmann::json::parse(text);
    if (!versions.is_object()) return fail("the file does not hold a JSON object");
    return versions;
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

std::string version_text(const nlohmann::json& versions) {
  auto it = versions.find("touchportal_plugin");
  if (it == versions.end()) return "None";
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number()) return it->dump();
  return "None";
}

}  // namespace brenlow::host

namespace brenlow::simlink {

void BrenlowPlugin::init_tp_run() {
  auto& log = plugin_log();
  // Touch Portal is told before the peer. A failing stateUpdate means the
  // connection has ended, and the announcement ends with it.
  if (auto ec = states_.stateUpdate("brenlow.state.running_status", "running")) {
    log.error("[AT START] Error updating Touch Portal state: {}", ec.message());
    return;
  }
  log.info("[AT START] STATE UPDATE init running_status: running");
  const std::string version =
      host::version_text(host::read_versions(config_.version_path));
  if (auto ec = states_.stateUpdate("brenlow.state.version_status", version)) {
    log.error("[AT START] Error updating Touch Portal state: {}", ec.message());
    return;
  }
  log.info("[AT START] STATE UPDATE init version_status: {}", version);
  send_running_status("running");
  send_version_status(version);
}

}  // namespace brenlow::simlink
