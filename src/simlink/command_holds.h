// CommandHolds: X-Plane commands held from Touch Portal buttons (an action in a
// button's On Hold list).
//
// A held command is sent as {"xp_command": "<name>", "hold": true} at its down
// and again every repeat interval until its up, which sends ..."hold": false}.
// The peer keeps the command held for as long as the repeats come, so a lost
// datagram or a brenlow that died lets it go by itself; a lost up must not
// crank a starter forever either: after the hold limit the repeat stops, with
// a warning, and "hold": false is sent. At most MAX_HELD commands are held at
// once; holds are keyed by command name, and a down for a name already held
// holds it afresh (its limit starts again). release_all(), at shutdown, lets
// every held command go before the command socket closes.
//
// Threads: down, up and release_all run on any thread but the worker (the
// Touch Portal event thread); the repeats run on the worker thread that runs
// `io`. One steady_timer serves every hold; it is armed only while at least
// one command is held, for the earliest repeat due. mutex_ covers the holds
// and every send of theirs, so no "hold": true of a command follows its
// "hold": false.

#ifndef BRENLOW_SIMLINK_COMMAND_HOLDS_H_
#define BRENLOW_SIMLINK_COMMAND_HOLDS_H_

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>
#include "protocol/protocol.h"

namespace brenlow::simlink {

class CommandHolds {
 public:
  using Clock = std::chrono::steady_clock;
  /// Sends one datagram to the peer; the error when it could not.
  using Send = std::function<std::error_code(const std::string& datagram)>;

  static constexpr std::size_t MAX_HELD = protocol::MAX_HELD_COMMANDS;

  /// `io` runs the repeats and must outlive this; `send` is called with
  /// mutex_ held, so it must not call back into this.
  CommandHolds(asio::io_context& io, std::chrono::milliseconds repeat_interval,
               std::chrono::milliseconds hold_limit, Send send);
  CommandHolds(const CommandHolds&) = delete;
  CommandHolds& operator=(const CommandHolds&) = delete;

  /// Holds command `name` (a valid command name) and sends "hold": true at
  /// once. False, with a warning, when MAX_HELD other commands are held; false
  /// after release_all().
  bool down(std::string_view name);
  /// Lets command `name` go: "hold": false. False when it was not held (its
  /// up came after the limit, or without a down).
  bool up(std::string_view name);
  /// Lets every held command go, and holds nothing from then on.
  void release_all();

  /// The commands held now.
  std::size_t held() const;

 private:
  struct Hold {
    std::string name;
    Clock::time_point since;     // the down, or the latest down of a held name
    Clock::time_point next_due;  // the next repeat
    bool send_failed = false;    // a repeat's send error is logged once
  };

  // REQUIRE mutex_ held.
  void send_locked(Hold& hold, bool on, bool repeat);
  void arm_locked();  // posts arm() when the timer is not armed yet
  void arm();         // worker thread: the timer at the earliest repeat due
  void on_timer();    // worker thread: the repeats due, the limits reached

  asio::io_context& io_;
  const std::chrono::milliseconds repeat_interval_;
  const std::chrono::milliseconds hold_limit_;
  const Send send_;

  asio::steady_timer timer_;  // Worker thread only.

  mutable std::mutex mutex_;
  std::vector<Hold> holds_;   // Guarded by mutex_; at most MAX_HELD.
  bool timer_armed_ = false;  // Guarded by mutex_: a wait or an arm() is pending.
  bool closed_ = false;       // Guarded by mutex_: after release_all().
};

}  // namespace brenlow::simlink

#endif  // BRENLOW_SIMLINK_COMMAND_HOLDS_H_
