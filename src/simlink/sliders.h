// Sliders: the host's sliders as the bridge sees them. The Flaps slider's
// memory of the flap lever, and the X-Plane dataref sliders (XpSliders): the
// ones placed, the values they write, and how they follow the aircraft.
//
// The Flaps slider: the lever is at the detent the slider last chose or the
// aircraft's flaps last moved to, whichever came later (nothing is known
// before either); the slider shows the detent of the aircraft's flaps, and is
// moved only when that changes or its last move was not taken.
//
// Threads: select_flap_detent() runs on any thread, follow_flaps() and
// follow_xp_dataref() on the worker; the X-Plane dataref sliders are learned
// and written on the event thread. The lever's detent is an atomic that both
// threads write. sliders_mutex_ guards the X-Plane dataref sliders. Lock
// order: sliders_mutex_, then whatever the host's StateSink takes (a slider
// moves under it); the watch list (WatchList) takes it to read the names. The sliders'
// catch-ups at the end of their quiet times share one steady_timer on the worker's
// io_context, armed only while a slider waits.

#ifndef BRENLOW_SIMLINK_SLIDERS_H_
#define BRENLOW_SIMLINK_SLIDERS_H_

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "simlink/xp_sliders.h"

namespace brenlow {
class StateSink;
}  // namespace brenlow

namespace brenlow::simlink {

class Sliders {
 public:
  /// Sends one X-Plane datagram to the peer (CommandLink::send_xp_datagram):
  /// true when it was handed to the network stack; a failure is logged.
  using SendXp = std::function<bool(const std::string& datagram)>;

  /// `io` runs the catch-ups (the worker's) and must outlive this. `send`
  /// sends the sliders' datagrams. `states` moves them on the host
  /// and must outlive this. A slider the user moved is not moved by its
  /// dataref for `quiet`, and then shows the dataref's latest value.
  Sliders(asio::io_context& io, SendXp send, StateSink& states,
          std::chrono::milliseconds quiet);
  Sliders(const Sliders&) = delete;
  Sliders& operator=(const Sliders&) = delete;

  /// The Flaps slider chose `detent` (an index of flap_detents()). True when
  /// the lever was at another detent, or at none known: the caller then sends
  /// the detent's command. Any thread.
  bool select_flap_detent(std::size_t detent);
  /// The aircraft reported its flaps at `detent`: that is where the lever is
  /// now, and the Flaps slider moves there when it shows another position.
  /// Worker thread.
  void follow_flaps(std::size_t detent);

  /// Learns the X-Plane dataref slider `slider` with its field texts (see
  /// XpSliders::learn). True when the sliders' watched names changed. Any
  /// thread.
  bool add_xp_slider(std::string_view slider, std::string_view name, std::string_view min,
                     std::string_view max);
  /// The user moved the X-Plane dataref slider of `fields` to `position` (0 to
  /// 100): sends {"xp_dataref": name, "set": value}. True when it was handed to
  /// the network stack. Any thread.
  bool move_xp_slider(const XpSliderFields& fields, double position);
  /// The sliders' datarefs to watch (XpSliders::watch_list). Any thread.
  std::vector<std::string> watch_names();
  /// The watched dataref `name` has `value`: its sliders follow. Worker
  /// thread.
  void follow_xp_dataref(std::string_view name, double value);
  /// Stops the catch-up timer; at shutdown. Worker thread.
  void cancel_timer();

 private:
  // REQUIRE sliders_mutex_ held.
  void want_catch_up_locked();  // any thread: arms the timer if it is not armed
  void arm_locked();            // worker thread: the timer at the next catch-up
  void on_timer();              // worker thread

  // Constant after construction.
  asio::io_context& io_;
  const SendXp send_;
  StateSink& states_;
  const std::chrono::milliseconds quiet_;

  // The Flaps slider. flap_lever_detent_ is the detent the lever is at as
  // far as the plugin knows (-1: none), written by the event thread's slider
  // and by the worker's flap reports; the other two are the worker's own: the
  // detent of the last flap report and the position last sent to the slider.
  std::atomic<int> flap_lever_detent_{-1};
  int reported_flap_detent_ = -1;   // Worker thread only.
  int flaps_slider_position_ = -1;  // Worker thread only.

  // The X-Plane dataref sliders: the event thread learns them and sends their
  // values, the worker moves them and answers xp_hello.
  std::mutex sliders_mutex_;
  XpSliders xp_sliders_;      // Guarded by sliders_mutex_.
  bool timer_armed_ = false;  // Guarded by sliders_mutex_: a wait or an arm is pending.
  asio::steady_timer timer_;  // Worker thread only.
};

}  // namespace brenlow::simlink

#endif  // BRENLOW_SIMLINK_SLIDERS_H_
