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
#include "protocol/protocol.h"
#include "simlink/bridge_config.h"
#include "simlink/command_holds.h"
#include "simlink/command_link.h"
#include "simlink/find_and_learn.h"
#include "simlink/magneto_sequence.h"
#include "simlink/sliders.h"
#include "simlink/state_listener.h"
#include "simlink/value_states.h"
#include "simlink/watch_list.h"
#include "simlink/xp_values.h"
#include "simlink/xplane_status.h"
#include "state_sink.h"

namespace brenlow::simlink {

/// The bridge's parts. io is built first so that the sockets and timers go
/// before it; the command link before the listener, so that the command
/// socket's line is logged first and the listener's sends have a socket.
struct BrenlowPlugin::Parts {
  // Members are built in the order they are declared below, whatever the order of this list, so a
  // part may use only those declared above it. The lambdas keep `this` and reach link, sliders and
  // values through it, which ties them to this one Parts object.
  Parts(StateSink& state_sink, const BridgeConfig& bridge_config)
      : states(state_sink),
        config(bridge_config),
        link(io, config.peer),
        holds(io, config.hold_repeat_interval, config.hold_limit,
              [this](const std::string& datagram) { return link.send(datagram); }),
        magnetos(io, link, config.repeat_interval, config.auto_stop_delay),
        sliders(
            io,
            [this](const std::string& datagram) {
              return link.send_xp_datagram(datagram);
            },
            state_sink, config.slider_quiet),
        values(state_sink, config.settings_folder),
        xp_values(state_sink,
                  [this](std::string_view name) { return values.defines(name); }),
        xplane(io, state_sink, config.peer_silence),
        find_learn(io, link, state_sink, NameFinder::Config{config.find_retry}),
        watch(
            io,
            [this](const std::string& datagram) {
              return link.send_xp_datagram(datagram);
            },
            [this](std::vector<std::string>* slider_names,
                   std::vector<std::string>* value_names) {
              *slider_names = sliders.watch_names();
              *value_names = values.datarefs();
            },
            config.watch_retry, protocol::WATCH_RETRIES),
        listener(io, config.listen, state_sink, magnetos, sliders, xp_values, xplane,
                 find_learn, values, watch) {
    // Both callbacks are set here in the body, when every part they touch has been built.
    xplane.on_silence([this] {
      find_learn.peer_silent();
      // The batch lives until the lambda returns, so it spans the updates of both kinds of value;
      // find_learn has been told before it opens.
      StateSink::Batch batch(this->states);
      values.peer_silent();
      xp_values.peer_silent();
    });
    // Fresh reports of every watched value: what was shown went blank.
    xplane.on_heard_again([this] { watch.send_now(); });
  }

  StateSink& states;
  // A copy, so the caller's config may be a temporary, as in the one-argument constructor. It
  // stands above the parts because their initializers read it.
  const BridgeConfig config;
  asio::io_context io{1};  // run by the worker thread only
  // Keeps io.run() from returning while no handler is pending; shutdown() resets it.
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  CommandLink link;
  CommandHolds holds;
  MagnetoSequence magnetos;
  Sliders sliders;
  ValueStates values;
  XpValues xp_values;
  XplaneStatus xplane;
  FindAndLearn find_learn;
  WatchList watch;
  // Takes references to the parts above, so it is declared last: built after them and destroyed
  // before them.
  StateListener listener;
};

BrenlowPlugin::BrenlowPlugin(StateSink& states) : BrenlowPlugin(states, BridgeConfig()) {}

// The thread starts in the body, after Parts is complete, so no handler can run on a half-built
// part. It holds a reference to io, which is why shutdown() joins it before parts_ goes.
BrenlowPlugin::BrenlowPlugin(StateSink& states, const BridgeConfig& config)
    : parts_(std::make_unique<Parts>(states, config)) {
  worker_ = std::thread([&io = parts_->io] {
    // No exception leaves the thread: a handler that throws is logged and
    // the loop goes on.
    for (;;) {
      try {
        // Returns normally once io is stopped or has no work left, and that ends the thread. After
        // a handler's exception run() may be called again without restart(), and handlers still
        // queued get their turn.
        io.run();
        return;
      } catch (const std::exception& e) {
        plugin_log().error("Error listening for states: {}", e.what());
      }
    }
  });
}

// Destroying a std::thread that is still joinable would terminate the process, so the join must
// have happened before the members go.
BrenlowPlugin::~BrenlowPlugin() { shutdown(); }

// Like the other forwarding methods, this runs on the caller's thread, not the worker's. A part
// reached this way can be called while the worker is running its handlers.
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
  // The watch list sends only when Sliders returns true; on false nothing goes out.
  if (parts_->sliders.add_xp_slider(slider, name, min, max)) parts_->watch.send_new();
}

bool BrenlowPlugin::move_xp_slider(const XpSliderFields& fields, double position) {
  return parts_->sliders.move_xp_slider(fields, position);
}

void BrenlowPlugin::send_xp_watch() { parts_->watch.send_now(); }

ValueStates::Defined BrenlowPlugin::define_value(const ValueDef& def) {
  // The list is compared before and after, so X-Plane's side is asked only when the watched
  // datarefs changed. Going from {a} to {a, b} sends; a new definition that leaves {a} as it was
  // does not.
  const std::vector<std::string> before = parts_->values.datarefs();
  const ValueStates::Defined defined = parts_->values.define(def);
  if (parts_->values.datarefs() != before) parts_->watch.send_new();
  return defined;
}

bool BrenlowPlugin::remove_value(std::string_view state) {
  const std::vector<std::string> before = parts_->values.datarefs();
  // An unknown state ends here, before xp_values or the watch list is touched.
  if (!parts_->values.remove(state)) return false;
  // mapping.json's state of that name, if any, is declared again at its next
  // value.
  asio::post(parts_->io, [&parts = *parts_, name = std::string(state)] {
    parts.xp_values.forget(name);
  });
  if (parts_->values.datarefs() != before) parts_->watch.send_new();
  return true;
}

std::string BrenlowPlugin::value_name_for(std::string_view dataref) const {
  return parts_->values.name_for(dataref);
}

void BrenlowPlugin::show_values() { parts_->values.show_all(); }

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

// Runs its steps once, though it is called from the host's shutdown event, after the connection
// ends and from the destructor. Later calls return at once. The steps go from last datagrams, to
// closing the link, to closing the rest on the worker, to the join.
void BrenlowPlugin::shutdown() {
  {
    // The lock covers only the flag and is released before the slow steps, so nobody holds the
    // mutex during the join.
    std::scoped_lock lock(shutdown_mutex_);
    if (shut_down_) return;
    shut_down_ = true;
  }
  Parts& parts = *parts_;
  // A held START must not leave the switch in START: its "magnetos_both" goes
  // out while the socket is still open.
  parts.magnetos.stop();
  // Held commands are released through link.send(), so this too has to come before link.close().
  parts.holds.release_all();
  parts.listener.stop();
  parts.link.close();
  // The sockets and timers are closed on the worker, where their handlers run, so none is closed
  // in the middle of a handler. io.stop() comes last: after it the loop starts no further handler,
  // so cleanup posted separately might never run.
  asio::post(parts.io, [&parts] {
    parts.listener.close();
    parts.magnetos.cancel_timer();
    parts.sliders.cancel_timer();
    parts.xplane.cancel_timer();
    parts.find_learn.cancel_timer();
    parts.watch.cancel_timer();
    parts.io.stop();
  });
  parts.work.reset();
  // A thread cannot join itself, so a call made from one of the worker's own handlers skips the
  // join. For other callers, the closing handler above has finished once join() returns.
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) {
    worker_.join();
  }
}

}  // namespace brenlow::simlink
