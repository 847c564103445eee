// The magneto START sequence of BrenlowPlugin: the START position is held, not
// set. A press sends "magnetos_start" twice, then one per repeat interval on
// each repeat chain, until release or the auto-stop sends one "magnetos_both".
//
// Threads: start and stop run on the event thread, the repeat steps and the
// auto-stop on the worker thread. magnetos_mutex_ covers the flag, the
// sequence counter and every send of the sequence, so no "magnetos_start" of a
// sequence follows its "magnetos_both".

#include <asio/dispatch.hpp>
#include <asio/post.hpp>

#include "logging.h"
#include "simlink/brenlow_plugin.h"

namespace brenlow::simlink {

void BrenlowPlugin::start_magnetos_start_sequence() {
  std::scoped_lock lock(magnetos_mutex_);
  plugin_log().info("Debug Plugin: Starting magnetos START sequence");
  magnetos_start_active = true;
  send_command_to_xplane("magnetos_start");
  repeat_step_locked();
  const std::uint64_t sequence = ++magnetos_sequence_;
  asio::post(io_, [this, sequence] {
    // The first step of this start's chain ran above; the chain goes on from
    // here, and the auto-stop of an earlier start is replaced.
    auto timer = std::make_shared<asio::steady_timer>(io_);
    timer->expires_after(config_.repeat_interval);
    timer->async_wait([this, timer](const std::error_code& ec) {
      if (!ec) send_start_commands_repeatedly(timer);
    });
    arm_auto_stop(sequence);
  });
}

void BrenlowPlugin::repeat_step_locked() {
  if (magnetos_start_active) send_command_to_xplane("magnetos_start");
}

void BrenlowPlugin::send_start_commands_repeatedly(
    std::shared_ptr<asio::steady_timer> timer) {
  {
    std::scoped_lock lock(magnetos_mutex_);
    if (!magnetos_start_active) return;  // the chain ends here
    send_command_to_xplane("magnetos_start");
  }
  // Measured from this step, so the pace drifts by the time a send takes.
  timer->expires_after(config_.repeat_interval);
  timer->async_wait([this, timer](const std::error_code& ec) {
    if (!ec) send_start_commands_repeatedly(timer);
  });
}

void BrenlowPlugin::arm_auto_stop(std::uint64_t sequence) {
  magnetos_start_timer.expires_after(config_.auto_stop_delay);
  magnetos_start_timer.async_wait([this, sequence](const std::error_code& ec) {
    if (ec) return;
    std::scoped_lock lock(magnetos_mutex_);
    // A later start owns the auto-stop now.
    if (sequence == magnetos_sequence_) stop_locked();
  });
}

void BrenlowPlugin::stop_magnetos_start_sequence() {
  std::scoped_lock lock(magnetos_mutex_);
  stop_locked();
}

void BrenlowPlugin::stop_locked() {
  if (!magnetos_start_active) return;
  plugin_log().info("Debug Plugin: Stopping magnetos START sequence");
  magnetos_start_active = false;
  asio::dispatch(io_, [this] { magnetos_start_timer.cancel(); });
  send_command_to_xplane("magnetos_both");
}

}  // namespace brenlow::simlink
