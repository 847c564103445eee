// WatchList: the datarefs brenlow asks brenlow.xpl to report raw
// (xp_dataref), sent in numbered parts and confirmed.
//
// The names are the X-Plane dataref sliders' and the value states'
// datarefs, distinct, the sliders' first, at most protocol::MAX_WATCHED
// (merge(); the first cut is logged once). A list sent is the list as it is
// then, under a new number L, from 1, as
// {"xp_watch": [...], "list": L, "part": k, "parts": n}
// (encode_xp_watch_parts): at once after Touch Portal's info, after each
// xp_hello and when X-Plane is heard again after a silence (send_now()); after
// a change (send_new()) at once too, unless the latest list is still on its
// way: then the change waits, and the list as it is then goes when that one
// is confirmed or its retry time comes. So a burst of changes (a page of 100
// sliders shown) sends a few lists, not one per change, which the peer's
// socket could not hold. Nothing is sent while there never were names. brenlow.xpl
// answers
// {"type": "xp_watching", "list": L, "names": c}; when no answer for the
// latest list came within `retry`, its parts are sent again, at most
// `retries` times, then one warning. An xp_watching that is not a list number
// and a count, or is for a list never sent, is dropped with one log line per
// cause (until a good one); one for an earlier list is ignored.
//
// Threads: send_new() from any thread; take_watching() and the timer on the
// worker (or, for tests and fuzzers, from the thread that feeds the
// listener). mutex_ covers everything, the timer and the sends under it; it
// comes after XplaneStatus's (a peer heard again sends a new list) and before
// the names' own locks (the sliders', the value states') and the command
// link's.

#ifndef BRENLOW_SIMLINK_WATCH_LIST_H_
#define BRENLOW_SIMLINK_WATCH_LIST_H_

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace brenlow {
class JsonScan;
}  // namespace brenlow

namespace brenlow::simlink {

class WatchList {
 public:
  using Send = std::function<bool(const std::string& datagram)>;
  /// The sliders' names and the value states' datarefs, in that order.
  using Names = std::function<void(std::vector<std::string>* sliders,
                                   std::vector<std::string>* values)>;

  /// `io` runs the timer and the sends and must outlive this.
  WatchList(asio::io_context& io, Send send, Names names, std::chrono::milliseconds retry,
            int retries);
  WatchList(const WatchList&) = delete;
  WatchList& operator=(const WatchList&) = delete;

  /// The watched names: `sliders`, then the `values` not among them,
  /// distinct, at most protocol::MAX_WATCHED. `*cut` (when given) is set when
  /// some were left out.
  static std::vector<std::string> merge(std::span<const std::string> sliders,
                                        std::span<const std::string> values,
                                        bool* cut = nullptr);

  /// The names changed: sends the list as it is now under a new number, or,
  /// while the latest list is on its way, once that one is answered or its
  /// retry time comes. Any thread.
  void send_new();
  /// Sends the list as it is now under a new number, at once. Any thread.
  void send_now();
  /// An xp_watching from the peer.
  void take_watching(const JsonScan& datagram);
  /// Ends the timer (shutdown). Worker thread.
  void cancel_timer();

 private:
  // REQUIRES: mutex_ held.
  void send_new_locked();
  void send_parts_locked();
  void arm_locked();
  void on_timer();
  void drop(int cause, std::string_view why);

  const Send send_;
  const Names names_;
  const std::chrono::milliseconds retry_;
  const int retries_;

  // Guarded by mutex_.
  std::mutex mutex_;
  asio::steady_timer timer_;
  std::uint64_t list_ = 0;  // the latest list's number; 0 before the first
  std::vector<std::string> parts_;
  std::size_t count_ = 0;  // its names
  bool confirmed_ = true;
  bool given_up_ = false;  // no answer after every retry
  bool pending_ = false;   // a change waits for the list on its way
  int tries_ = 0;
  bool warned_cut_ = false;
  unsigned dropped_ = 0;  // one bit per cause logged since the last good answer
};

}  // namespace brenlow::simlink

#endif  // BRENLOW_SIMLINK_WATCH_LIST_H_
