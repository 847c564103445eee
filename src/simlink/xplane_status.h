// XplaneStatus: X-Plane's side at a glance, as the host shows it: whether the
// peer is heard from ("Yes" while any of its datagrams came within the
// silence window, BridgeConfig::peer_silence, else "No"; "No" at start), and
// what its heartbeat ({"type": "xp_status", ...}, sent by brenlow.xpl every
// 2 s) says: the user's aircraft (its .acf file, "" while unknown), the
// mapping file's profile in use ("none") and the count of the mapping's
// problems ("0"). A peer that sends no xp_status, as any peer that speaks
// only the design's datagrams, still shows "Yes" while it reports. When the
// peer falls silent the aircraft, profile and problems go back to what they
// are at start: they were the silent peer's.
//
// The last problem is the last thing either side could not do of what the
// pilot asked: what brenlow.xpl said it refused (xp_problem) or brenlow's own
// refusal of a pressed action, cut to MAX_SHOWN_PROBLEM_BYTES on a character
// boundary; "" at start and again at each xp_hello. It outlasts a silence: it
// is what the pilot needs to read then.
//
// Nothing is shown before show_all() (the host's answer to Touch Portal's
// "info" comes first); then all five, and from then on each that changes
// (StateSink::show_xplane_fact). An xp_status whose texts are not valid
// UTF-8 of at most 64 bytes, or whose problems are not a whole number from 0,
// is dropped whole with one warning, said once per cause and field until a
// good one arrives.
//
// Threads: heard(), take(), peer_hello(), problem() and the silence timer on
// the bridge's worker (or, for tests and fuzzers, from the thread that feeds
// the listener); show_all(), show_problem() and last_heard() from any thread
// (show_all() and show_problem() are carried out on the worker). mutex_
// covers the facts, the timer and each call to the StateSink; it comes
// before FindAndLearn's (the silence calls on_silence's function with it
// held) and before anything the sink takes. The timer
// is armed only while the peer is heard from, and once per silence window,
// not per datagram.

#ifndef BRENLOW_SIMLINK_XPLANE_STATUS_H_
#define BRENLOW_SIMLINK_XPLANE_STATUS_H_

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "state_sink.h"

namespace brenlow {
class JsonScan;
}  // namespace brenlow

namespace brenlow::simlink {

class XplaneStatus {
 public:
  using Clock = std::chrono::steady_clock;
  /// The most bytes of the last problem shown.
  static constexpr std::size_t MAX_SHOWN_PROBLEM_BYTES = 128;

  /// `io` runs the timer and show_all(); `states` shows the facts. Both must
  /// outlive this.
  XplaneStatus(asio::io_context& io, StateSink& states,
               std::chrono::milliseconds silence);
  XplaneStatus(const XplaneStatus&) = delete;
  XplaneStatus& operator=(const XplaneStatus&) = delete;

  /// A datagram came from the peer, now. Worker thread.
  void heard();
  /// The heartbeat `datagram` (a scanned xp_status); false when it was
  /// dropped. Worker thread.
  bool take(const JsonScan& datagram);
  /// The peer said hello: the last problem is emptied. Worker thread.
  void peer_hello();
  /// `text` (valid UTF-8) is the last problem. Worker thread.
  void problem(std::string_view text);
  /// problem(text), on the worker. Any thread.
  void show_problem(std::string text);
  /// Shows all five facts, on the worker, and every change from then on.
  /// Any thread.
  void show_all();
  /// When the peer was last heard from; nothing before the first time. Any
  /// thread.
  std::optional<Clock::time_point> last_heard() const;
  /// Ends the timer (shutdown). Worker thread.
  void cancel_timer();
  /// `silent` is called on the worker, with mutex_ held, each time the peer
  /// falls silent. Before the first datagram.
  void on_silence(std::function<void()> silent) { silent_ = std::move(silent); }

 private:
  // REQUIRES: mutex_ held, for each of these.
  void arm(Clock::time_point at);
  void on_timer();
  void show(XplaneFact fact, const std::string& text);
  /// Sets `value` to `text` and shows it when it changed.
  void update(XplaneFact fact, std::string& value, std::string_view text);
  /// The warning for `cause` of `field` (0-3), unless it was said since the
  /// last good heartbeat.
  void warn_once(int field, int cause, std::string_view why);

  asio::io_context& io_;
  StateSink& states_;
  const std::chrono::milliseconds silence_;
  // Clock ticks since its epoch of the last datagram; 0: never.
  std::atomic<Clock::rep> last_heard_{0};

  // Guarded by mutex_.
  std::mutex mutex_;
  asio::steady_timer timer_;
  bool timer_armed_ = false;
  bool shown_ = false;  // show_all() has run
  bool connected_ = false;
  std::string aircraft_;
  std::string profile_ = "none";
  std::string problems_ = "0";
  std::string last_problem_;
  std::uint32_t warned_ = 0;  // one bit per field and cause
  std::function<void()> silent_;
};

}  // namespace brenlow::simlink

#endif  // BRENLOW_SIMLINK_XPLANE_STATUS_H_
