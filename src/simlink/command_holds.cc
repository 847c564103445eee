// CommandHolds: the held commands and their one repeat timer.

#include "simlink/command_holds.h"

#include <asio/post.hpp>

#include <algorithm>
#include <utility>

#include "logging.h"
#include "platform.h"
#include "simlink/datagram.h"

namespace brenlow::simlink {

CommandHolds::CommandHolds(asio::io_context& io,
                           std::chrono::milliseconds repeat_interval,
                           std::chrono::milliseconds hold_limit, Send send)
    : io_(io),
      repeat_interval_(repeat_interval),
      hold_limit_(hold_limit),
      send_(std::move(send)),
      timer_(io) {}

bool CommandHolds::down(std::string_view name) {
  auto& log = plugin_log();
  std::scoped_lock lock(mutex_);
  if (closed_) return false;
  const auto now = Clock::now();
  auto it = std::find_if(holds_.begin(), holds_.end(),
                         [name](const Hold& h) { return h.name == name; });
  if (it != holds_.end()) {
    it->since = now;
    it->next_due = now + repeat_interval_;
    log.info("Debug Plugin: X-Plane command held again: {}", name);
    send_locked(*it, true, false);
    return true;
  }
  if (holds_.size() >= MAX_HELD) {
    log.warn(
        "Ignoring brenlow.xp.command down for {}: {} X-Plane commands are held already",
        name, MAX_HELD);
    return false;
  }
  holds_.push_back({std::string(name), now, now + repeat_interval_});
  log.info("Debug Plugin: X-Plane command held: {}", name);
  send_locked(holds_.back(), true, false);
  arm_locked();
  return true;
}

bool CommandHolds::up(std::string_view name) {
  std::scoped_lock lock(mutex_);
  auto it = std::find_if(holds_.begin(), holds_.end(),
                         [name](const Hold& h) { return h.name == name; });
  if (it == holds_.end()) {
    plugin_log().info("Debug Plugin: X-Plane command not held, nothing to release: {}",
                      name);
    return false;
  }
  plugin_log().info("Debug Plugin: X-Plane command released: {}", name);
  send_locked(*it, false, false);
  holds_.erase(it);
  // The timer goes on until its next expiry and then stops; cancel it now so
  // that nothing wakes while none is held.
  if (holds_.empty()) {
    asio::post(io_, [this] {
      std::scoped_lock worker_lock(mutex_);
      if (!holds_.empty()) return;
      timer_.cancel();
      timer_armed_ = false;
    });
  }
  return true;
}

void CommandHolds::release_all() {
  std::scoped_lock lock(mutex_);
  closed_ = true;
  for (auto& hold : holds_) {
    plugin_log().info("Debug Plugin: X-Plane command released at shutdown: {}",
                      hold.name);
    send_locked(hold, false, false);
  }
  holds_.clear();
  asio::post(io_, [this] { timer_.cancel(); });
}

std::size_t CommandHolds::held() const {
  std::scoped_lock lock(mutex_);
  return holds_.size();
}

void CommandHolds::send_locked(Hold& hold, bool on, bool repeat) {
  const std::string datagram = encode_xp_hold(hold.name, on);
  const std::error_code ec = send_(datagram);
  if (!ec) return;
  // Downs and ups are each logged; of the repeats, ten a second, only a
  // hold's first failure.
  if (repeat && hold.send_failed) return;
  if (repeat) hold.send_failed = true;
  plugin_log().error("Debug Plugin: Error sending X-Plane message {}: {}", datagram,
                     platform::error_text(ec));
}

void CommandHolds::arm_locked() {
  if (timer_armed_) return;
  timer_armed_ = true;
  asio::post(io_, [this] { arm(); });
}

void CommandHolds::arm() {
  std::scoped_lock lock(mutex_);
  if (holds_.empty()) {
    timer_armed_ = false;
    return;
  }
  // The earliest repeat, or the earliest limit when it comes first.
  auto earliest = holds_.front().next_due;
  for (const auto& hold : holds_) {
    earliest = std::min({earliest, hold.next_due, hold.since + hold_limit_});
  }
  // Setting the expiry cancels any other wait: one chain of waits at a time.
  timer_.expires_at(earliest);
  timer_.async_wait([this](const std::error_code& ec) {
    if (!ec) on_timer();
  });
}

void CommandHolds::on_timer() {
  {
    std::scoped_lock lock(mutex_);
    const auto now = Clock::now();
    for (auto it = holds_.begin(); it != holds_.end();) {
      if (now - it->since >= hold_limit_) {
        plugin_log().warn("Releasing X-Plane command {}: held for {} s without a release",
                          it->name, std::chrono::duration<double>(hold_limit_).count());
        send_locked(*it, false, false);
        it = holds_.erase(it);
        continue;
      }
      if (it->next_due <= now) {
        send_locked(*it, true, true);
        // The pace is kept from the down; a late wake-up does not bunch repeats.
        while (it->next_due <= now) it->next_due += repeat_interval_;
      }
      ++it;
    }
  }
  arm();
}

}  // namespace brenlow::simlink
