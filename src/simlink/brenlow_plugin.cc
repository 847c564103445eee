// BrenlowPlugin: its parts in the order they are built, the worker thread,
// what it delegates, and shutdown.

#include "simlink/brenlow_plugin.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <asio/post.hpp>

#include <exception>
#include <utility>

#include "logging.h"
#include "simlink/bridge_config.h"
#include "simlink/command_holds.h"
#include "simlink/command_link.h"
#include "simlink/find_and_learn.h"
#include "simlink/magneto_sequence.h"
#include "simlink/sliders.h"
#include "simlink/state_listener.h"
#include "simlink/xp_values.h"
#include "simlink/xplane_status.h"

namespace brenlow::simlink {

/// The bridge's parts. io is built first so that the sockets and timers go
/// before it; the command link before the listener, so that the command
/// socket's line is logged first and the listener's sends have a socket.
struct BrenlowPlugin::Parts {
  Parts(StateSink& states, const BridgeConfig& bridge_config)
      : config(bridge_config),
        link(io, config.peer),
        holds(io, config.hold_repeat_interval, config.hold_limit,
              [this](const std::string& datagram) { return link.send(datagram); }),
        magnetos(io, link, config.repeat_interval, config.auto_stop_delay),
        sliders(
            io,
            [this](const std::string& datagram) {
              return link.send_xp_datagram(datagram);
            },
            states, config.slider_quiet),
        xp_values(states),
        xplane(io, states, config.peer_silence),
        find_learn(io, link, states, NameFinder::Config{config.find_retry}),
        listener(io, config.listen, states, magnetos, sliders, xp_values, xplane,
                 find_learn) {
    xplane.on_silence([this] { find_learn.peer_silent(); });
  }

  const BridgeConfig config;
  asio::io_context io{1};  // run by the worker thread only
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  CommandLink link;
  CommandHolds holds;
  MagnetoSequence magnetos;
  Sliders sliders;
  XpValues xp_values;
  XplaneStatus xplane;
  FindAndLearn find_learn;
  StateListener listener;
};

BrenlowPlugin::BrenlowPlugin(StateSink& states) : BrenlowPlugin(states, BridgeConfig()) {}

BrenlowPlugin::BrenlowPlugin(StateSink& states, const BridgeConfig& config)
    : parts_(std::make_unique<Parts>(states, config)) {
  worker_ = std::thread([&io = parts_->io] {
    // No exception leaves the thread: a handler that throws is logged and
    // the loop goes on.
    for (;;) {
      try {
        io.run();
        return;
      } catch (const std::exception& e) {
        plugin_log().error("Error listening for states: {}", e.what());
      }
    }
  });
}

BrenlowPlugin::~BrenlowPlugin() { shutdown(); }

bool BrenlowPlugin::send_command_to_xplane(std::string_view command) {
  return parts_->link.send_command_to_xplane(command);
}

bool BrenlowPlugin::send_xp_datagram(const std::string& datagram) {
  return parts_->link.send_xp_datagram(datagram);
}

bool BrenlowPlugin::hold_xp_command(std::string_view name) {
  return parts_->holds.down(name);
}

bool BrenlowPlugin::release_xp_command(std::string_view name) {
  return parts_->holds.up(name);
}

void BrenlowPlugin::send_running_status(std::string_view status) {
  parts_->link.send_running_status(status);
}

void BrenlowPlugin::send_version_status(std::string_view status) {
  parts_->link.send_version_status(status);
}

void BrenlowPlugin::handle_state_update(const nlohmann::json& component,
                                        const nlohmann::json& state) {
  parts_->listener.handle_state_update(component, state);
}

bool BrenlowPlugin::select_flap_detent(std::size_t detent) {
  return parts_->sliders.select_flap_detent(detent);
}

void BrenlowPlugin::handle_state_datagram(std::string_view bytes) {
  parts_->listener.handle_state_datagram(bytes);
}

void BrenlowPlugin::start_magnetos_start_sequence() { parts_->magnetos.start(); }

void BrenlowPlugin::stop_magnetos_start_sequence() { parts_->magnetos.stop(); }

void BrenlowPlugin::add_xp_slider(std::string_view slider, std::string_view name,
                                  std::string_view min, std::string_view max) {
  parts_->sliders.add_xp_slider(slider, name, min, max);
}

bool BrenlowPlugin::move_xp_slider(const XpSliderFields& fields, double position) {
  return parts_->sliders.move_xp_slider(fields, position);
}

void BrenlowPlugin::send_xp_watch() { parts_->sliders.send_xp_watch(); }

void BrenlowPlugin::show_xplane_status() { parts_->xplane.show_all(); }

void BrenlowPlugin::show_problem(std::string text) {
  parts_->xplane.show_problem(std::move(text));
}

std::optional<std::chrono::steady_clock::time_point> BrenlowPlugin::xplane_last_heard()
    const {
  return parts_->xplane.last_heard();
}

void BrenlowPlugin::ask_names(NameKind kind, std::string group, NameListTarget target) {
  parts_->find_learn.ask_names(kind, std::move(group), std::move(target));
}

void BrenlowPlugin::show_find_and_learn() { parts_->find_learn.show_all(); }

std::optional<asio::ip::udp::endpoint> BrenlowPlugin::listen_endpoint() const {
  return parts_->listener.endpoint();
}

void BrenlowPlugin::shutdown() {
  {
    std::scoped_lock lock(shutdown_mutex_);
    if (shut_down_) return;
    shut_down_ = true;
  }
  Parts& parts = *parts_;
  // A held START must not leave the switch in START: its "magnetos_both" goes
  // out while the socket is still open.
  parts.magnetos.stop();
  parts.holds.release_all();
  parts.listener.stop();
  parts.link.close();
  asio::post(parts.io, [&parts] {
    parts.listener.close();
    parts.magnetos.cancel_timer();
    parts.sliders.cancel_timer();
    parts.xplane.cancel_timer();
    parts.find_learn.cancel_timer();
    parts.io.stop();
  });
  parts.work.reset();
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) {
    worker_.join();
  }
}

}  // namespace brenlow::simlink
