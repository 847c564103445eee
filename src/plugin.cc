// The brenlow process: creates the Touch Portal client and the simulator
// bridge, wires the host's events to the plugin, and runs the connection on
// the main thread until Touch Portal ends it.
//
// Exit status: 0 after the connection ended (closePlugin, or Touch Portal
// closing it); 1 when the client cannot be created or Touch Portal cannot be
// reached.

#include "plugin.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "host/action_dispatch.h"
#include "host/flaps_connector.h"
#include "host/pick_actions.h"
#include "host/refusal.h"
#include "host/silence_notice.h"
#include "host/start_announcement.h"
#include "host/state_catalogue.h"
#include "host/touch_portal_states.h"
#include "host/tp_client.h"
#include "host/xp_actions.h"
#include "logging.h"
#include "simlink/brenlow_plugin.h"

namespace {

using brenlow::host::TouchPortalStates;
using brenlow::host::TPClient;
using brenlow::simlink::BrenlowPlugin;

void on_connect(TouchPortalStates& states) {
  brenlow::root_log().info("Connected to Touch Portal");
  // Through the states' memory, which remembers the initial values to show
  // them again at a page change.
  if (auto ec = brenlow::host::setup_plugin(states.touch_portal())) {
    brenlow::plugin_log().error("Error creating Touch Portal states: {}", ec.message());
  }
}

void on_start(TouchPortalStates& states, BrenlowPlugin& plugin) {
  brenlow::host::init_tp_run(states.touch_portal(), plugin);
  brenlow::print_line("[ON_START] Init Running status");
  plugin.send_xp_watch();
  // X-Plane's side, the pick actions' groups and learning, after the design's
  // answer to info.
  plugin.show_xplane_status();
  plugin.show_find_and_learn();
}

/// An action or hold that sends to X-Plane: the notice when X-Plane's side
/// has been silent (SilenceNotice).
void on_xplane_action(brenlow::host::SilenceNotice& notice, const BrenlowPlugin& plugin,
                      const nlohmann::json& payload) {
  // While X-Plane answers, nothing more than the time and one load.
  const auto now = std::chrono::steady_clock::now();
  const auto last_heard = plugin.xplane_last_heard();
  if (!notice.due(now, last_heard)) return;
  const auto id = payload.find("actionId");
  if (id == payload.end() || !id->is_string() ||
      !brenlow::host::sends_to_xplane(id->get_ref<const std::string&>())) {
    return;
  }
  notice.pressed(now, last_heard);
}

void on_shutdown(TPClient& client, BrenlowPlugin& plugin) {
  brenlow::print_line("Debug Plugin: got Shutdown Message! Shutting Down the Plugin!");
  plugin.shutdown();
  client.disconnect();
}

}  // namespace

int main() {
  std::unique_ptr<TPClient> client;
  try {
    client = std::make_unique<TPClient>(std::string(brenlow::PLUGIN_ID), "Plugin BRENLOW",
                                        "INFO", "plugin.log");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Could not create TP Client, exiting. Error was:\n%s\n",
                 e.what());
    return 1;
  }

  // What the simulator reports goes to Touch Portal through `states`, which
  // outlives the bridge that writes to it.
  TouchPortalStates states(*client);
  BrenlowPlugin plugin(states);
  // What brenlow refuses of a pressed action is shown beside what X-Plane
  // refused.
  brenlow::host::ShowRefusals refusals(plugin);

  brenlow::host::SilenceNotice notice([&client] {
    using namespace brenlow::host;
    return client->showNotification(SILENCE_NOTIFICATION_ID, SILENCE_TITLE,
                                    SILENCE_MESSAGE, SILENCE_OPTION_ID,
                                    SILENCE_OPTION_TITLE);
  });

  using Event = TPClient::Event;
  client->on(Event::kConnect, [&](const auto&) { on_connect(states); });
  client->on(Event::kInfo, [&](const auto&) { on_start(states, plugin); });
  client->on(Event::kAction, [&](const auto& payload) {
    brenlow::host::onAction(plugin, payload);
    on_xplane_action(notice, plugin, payload);
  });
  client->on(Event::kConnectorChange, [&](const auto& payload) {
    brenlow::host::onConnectorChange(plugin, payload);
  });
  client->on(Event::kHold, [&](const nlohmann::json& payload) {
    brenlow::host::onHold(plugin, payload);
    // Of the held actions, only the X-Plane commands' down sends.
    const auto type = payload.find("type");
    const auto id = payload.find("actionId");
    if (type != payload.end() && *type == "down" && id != payload.end() &&
        id->is_string() &&
        brenlow::host::holds_xp_command(id->get_ref<const std::string&>())) {
      on_xplane_action(notice, plugin, payload);
    }
  });
  client->on(Event::kBroadcast,
             [&](const auto& payload) { brenlow::host::onBroadcast(states, payload); });
  client->on(Event::kShortConnectorId, [&](const auto& payload) {
    brenlow::host::onShortConnectorId(plugin, payload);
  });
  client->on(Event::kListChange,
             [&](const auto& payload) { brenlow::host::onListChange(plugin, payload); });
  client->on(Event::kShutdown, [&](const auto&) { on_shutdown(*client, plugin); });
  // One held button drives the START sequence: its down and up become the
  // press and release actions.
  client->map_hold(std::string(brenlow::host::MAGNETOS_START_PRESS),
                   std::string(brenlow::host::MAGNETOS_START_PRESS),
                   std::string(brenlow::host::MAGNETOS_START_RELEASE));

  brenlow::plugin_log().info("Debug Plugin: Touch Portal Plugin Connect started");
  const auto ec = client->connect();
  plugin.shutdown();
  return ec ? 1 : 0;
}
