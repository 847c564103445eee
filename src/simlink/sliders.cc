// Sliders: the Flaps slider's lever memory and the X-Plane dataref sliders'
// sends.

#include "simlink/sliders.h"

#include <asio/post.hpp>

#include <utility>

#include "logging.h"
#include "simlink/datagram.h"
#include "simlink/state_translation.h"
#include "state_sink.h"

namespace brenlow::simlink {

Sliders::Sliders(asio::io_context& io, SendXp send, StateSink& states,
                 std::chrono::milliseconds quiet)
    : io_(io), send_(std::move(send)), states_(states), quiet_(quiet), timer_(io) {}

bool Sliders::select_flap_detent(std::size_t detent) {
  return flap_lever_detent_.exchange(static_cast<int>(detent)) !=
         static_cast<int>(detent);
}

void Sliders::follow_flaps(std::size_t detent) {
  // A change of the aircraft's detent, from whatever cause (the slider, a
  // button, the simulator's own controls), is where the lever now is: the
  // slider's next choice is compared with it. Repeated reports change nothing.
  if (static_cast<int>(detent) != reported_flap_detent_) {
    reported_flap_detent_ = static_cast<int>(detent);
    flap_lever_detent_.store(static_cast<int>(detent));
  }
  const int position = flap_detents()[detent].position;
  if (position == flaps_slider_position_) return;
  // Not remembered when the host did not take it: the next flap report tries
  // again.
  if (states_.move_flaps_slider(position)) return;
  flaps_slider_position_ = position;
}

bool Sliders::add_xp_slider(std::string_view slider, std::string_view name,
                            std::string_view min, std::string_view max) {
  std::scoped_lock lock(sliders_mutex_);
  return xp_sliders_.learn(slider, name, min, max);
}

bool Sliders::move_xp_slider(const XpSliderFields& fields, double position) {
  {
    std::scoped_lock lock(sliders_mutex_);
    xp_sliders_.moved_by_user(fields, position, XpSliders::Clock::now());
    want_catch_up_locked();
  }
  // Finite fields always give a finite value, which always encodes.
  const auto datagram = encode_xp_set(fields.name, xp_slider_value(fields, position));
  if (!datagram || !send_(*datagram)) return false;
  plugin_log().info("X-Plane dataref slider sent to Xplane: {}", *datagram);
  return true;
}

std::vector<std::string> Sliders::watch_names() {
  std::scoped_lock lock(sliders_mutex_);
  return xp_sliders_.watch_list();
}

void Sliders::follow_xp_dataref(std::string_view name, double value) {
  std::scoped_lock lock(sliders_mutex_);
  xp_sliders_.follow(name, value, XpSliders::Clock::now(), quiet_, states_);
  want_catch_up_locked();
}

void Sliders::cancel_timer() { timer_.cancel(); }

void Sliders::want_catch_up_locked() {
  if (timer_armed_ || !xp_sliders_.next_catch_up(quiet_)) return;
  timer_armed_ = true;
  asio::post(io_, [this] {
    std::scoped_lock lock(sliders_mutex_);
    arm_locked();
  });
}

void Sliders::arm_locked() {
  const auto next = xp_sliders_.next_catch_up(quiet_);
  if (!next) {
    timer_armed_ = false;
    return;
  }
  // A user who moves a slider again puts its catch-up later: the wait that
  // ends first finds it still quiet and waits again.
  timer_.expires_at(*next);
  timer_.async_wait([this](const std::error_code& ec) {
    if (!ec) on_timer();
  });
}

void Sliders::on_timer() {
  std::scoped_lock lock(sliders_mutex_);
  xp_sliders_.catch_up(XpSliders::Clock::now(), quiet_, states_);
  arm_locked();
}

}  // namespace brenlow::simlink
