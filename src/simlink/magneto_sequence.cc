// MagnetoSequence: the START sequence's sends and timers.

#include "simlink/magneto_sequence.h"

#include <asio/dispatch.hpp>
#include <asio/post.hpp>

#include "logging.h"
#include "simlink/command_link.h"

namespace brenlow::simlink {

MagnetoSequence::MagnetoSequence(asio::io_context& io, CommandLink& link,
                                 std::chrono::milliseconds repeat_interval,
                                 std::chrono::milliseconds auto_stop_delay)
    : io_(io),
      link_(link),
      repeat_interval_(repeat_interval),
      auto_stop_delay_(auto_stop_delay),
      magnetos_start_timer(io) {}

void MagnetoSequence::start() {
  std::scoped_lock lock(magnetos_mutex_);
  plugin_log().info("Debug Plugin: Starting magnetos START sequence");
  magnetos_start_active = true;
  link_.send_command_to_xplane("magnetos_start");
  repeat_step_locked();
  const std::uint64_t sequence = ++magnetos_sequence_;
  asio::post(io_, [this, sequence] {
    // The first step of this start's chain ran above; the chain goes on from
    // here, and the auto-stop of an earlier start is replaced.
    auto timer = std::make_shared<asio::steady_timer>(io_);
    timer->expires_after(repeat_interval_);
    timer->async_wait([this, timer](const std::error_code& ec) {
      if (!ec) send_start_commands_repeatedly(timer);
    });
    arm_auto_stop(sequence);
  });
}

void MagnetoSequence::repeat_step_locked() {
  if (magnetos_start_active) link_.send_command_to_xplane("magnetos_start");
}

void MagnetoSequence::send_start_commands_repeatedly(
    std::shared_ptr<asio::steady_timer> timer) {
  {
    std::scoped_lock lock(magnetos_mutex_);
    if (!magnetos_start_active) return;  // the chain ends here
    link_.send_command_to_xplane("magnetos_start");
  }
  // Measured from this step, so the pace drifts by the time a send takes.
  timer->expires_after(repeat_interval_);
  timer->async_wait([this, timer](const std::error_code& ec) {
    if (!ec) send_start_commands_repeatedly(timer);
  });
}

void MagnetoSequence::arm_auto_stop(std::uint64_t sequence) {
  magnetos_start_timer.expires_after(auto_stop_delay_);
  magnetos_start_timer.async_wait([this, sequence](const std::error_code& ec) {
    if (ec) return;
    std::scoped_lock lock(magnetos_mutex_);
    // A later start owns the auto-stop now.
    if (sequence == magnetos_sequence_) stop_locked();
  });
}

void MagnetoSequence::stop() {
  std::scoped_lock lock(magnetos_mutex_);
  stop_locked();
}

void MagnetoSequence::stop_locked() {
  if (!magnetos_start_active) return;
  plugin_log().info("Debug Plugin: Stopping magnetos START sequence");
  magnetos_start_active = false;
  asio::dispatch(io_, [this] { magnetos_start_timer.cancel(); });
  link_.send_command_to_xplane("magnetos_both");
}

void MagnetoSequence::cancel_timer() { magnetos_start_timer.cancel(); }

}  // namespace brenlow::simlink
