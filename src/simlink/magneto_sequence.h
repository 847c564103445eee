// MagnetoSequence: the magneto START position, which is held, not set. A
// press sends "magnetos_start" twice, then one per repeat interval on each
// repeat chain, until the release or the auto-stop sends one "magnetos_both".
// A second press while holding adds a chain and moves the auto-stop; a
// release without a press sends nothing. While the switch is held, the
// peer's magneto reports other than START are not shown (active()).
//
// It owns the START flag (magnetos_start_active), the count of starts and the
// auto-stop timer; the repeat chains each own a timer of their own. Every
// datagram goes through the command link.
//
// Threads: start() and stop() run on any thread but the worker (the Touch
// Portal event thread, shutdown); the repeat steps, the auto-stop and
// cancel_timer() on the worker thread that runs `io`. magnetos_mutex_ covers
// the flag's writes, the count and every send of the sequence, so no
// "magnetos_start" of a sequence follows its "magnetos_both"; a stale timer
// compares the count (asio's check_deadline) before it stops anything. Lock
// order: magnetos_mutex_, then the command link's socket lock; never together
// with the held commands' lock.

#ifndef BRENLOW_SIMLINK_MAGNETO_SEQUENCE_H_
#define BRENLOW_SIMLINK_MAGNETO_SEQUENCE_H_

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

namespace brenlow::simlink {

class CommandLink;

class MagnetoSequence {
 public:
  /// `io` runs the timers and `link` sends; both must outlive this.
  MagnetoSequence(asio::io_context& io, CommandLink& link,
                  std::chrono::milliseconds repeat_interval,
                  std::chrono::milliseconds auto_stop_delay);
  MagnetoSequence(const MagnetoSequence&) = delete;
  MagnetoSequence& operator=(const MagnetoSequence&) = delete;

  /// The held START position: start at button down, stop at button up.
  void start();
  void stop();

  /// True while the switch is held in START. Any thread, without the lock.
  bool active() const { return magnetos_start_active; }

  /// Cancels the auto-stop. Worker thread: at shutdown, after stop().
  void cancel_timer();

 private:
  // The *_locked ones REQUIRE magnetos_mutex_ held.
  void repeat_step_locked();
  void stop_locked();
  void send_start_commands_repeatedly(std::shared_ptr<asio::steady_timer> timer);
  void arm_auto_stop(std::uint64_t sequence);  // worker thread

  // Constant after construction.
  asio::io_context& io_;
  CommandLink& link_;
  const std::chrono::milliseconds repeat_interval_;
  const std::chrono::milliseconds auto_stop_delay_;

  asio::steady_timer magnetos_start_timer;  // Worker thread only.

  // Written under magnetos_mutex_; magnetos_start_active is also read without it.
  std::mutex magnetos_mutex_;
  std::atomic<bool> magnetos_start_active{false};
  std::uint64_t magnetos_sequence_ = 0;  // counts starts; stale timers compare it
};

}  // namespace brenlow::simlink

#endif  // BRENLOW_SIMLINK_MAGNETO_SEQUENCE_H_
