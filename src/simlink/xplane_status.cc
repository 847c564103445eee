// XplaneStatus: the silence window, the heartbeat's checks, what is shown.

#include "simlink/xplane_status.h"

#include <fmt/format.h>
#include <asio/post.hpp>
#include <nlohmann/json.hpp>

#include <cmath>

#include "json_scan.h"
#include "logging.h"
#include "protocol/protocol.h"
#include "utf8.h"

namespace brenlow::simlink {
namespace {

/// The heartbeat's texts, in the order of their warning bits.
constexpr std::array<std::string_view, 3> TEXT_FIELDS = {
    protocol::AIRCRAFT, protocol::ICAO, protocol::PROFILE};
// Each value is a bit offset within a field's group of four in warned_, so a fifth cause would
// spill into the next field's bits.
enum Cause { kNotText, kTooLong, kNotUtf8, kNotCount };

/// The largest count of problems shown as it is.
constexpr double MAX_PROBLEMS = 999999999;

}  // namespace

XplaneStatus::XplaneStatus(asio::io_context& io, StateSink& states,
                           std::chrono::milliseconds silence)
    : io_(io), states_(states), silence_(silence), timer_(io) {}

void XplaneStatus::heard() {
  const Clock::time_point now = Clock::now();
  // Stored outside the lock so last_heard() can read it from any thread without mutex_; relaxed
  // order is enough because the tick count publishes no other data.
  last_heard_.store(now.time_since_epoch().count(), std::memory_order_relaxed);
  std::scoped_lock lock(mutex_);
  if (!connected_) {
    connected_ = true;
    show(XplaneFact::kConnected, "Yes");
  }
  // While a wait is pending, a datagram only advances last_heard_. With a 5 s window, a wait armed
  // at 0 s and a datagram at 3 s, on_timer() runs at 5 s, finds 2 s elapsed and arms again for 8
  // s.
  if (!timer_armed_) arm(now + silence_);
}

void XplaneStatus::arm(Clock::time_point at) {
  timer_armed_ = true;
  timer_.expires_at(at);
  timer_.async_wait([this](const std::error_code& ec) {
    if (ec == asio::error::operation_aborted) return;
    std::scoped_lock lock(mutex_);
    on_timer();
  });
}

void XplaneStatus::on_timer() {
  timer_armed_ = false;
  const auto last = last_heard();
  if (last && Clock::now() - *last < silence_) {
    arm(*last + silence_);  // heard since the timer was armed
    return;
  }
  connected_ = false;
  StateSink::Batch batch(states_);
  show(XplaneFact::kConnected, "No");
  update(XplaneFact::kAircraft, aircraft_, "");
  update(XplaneFact::kProfile, profile_, "none");
  update(XplaneFact::kProblems, problems_, "0");
  // Runs before the batch closes, so what it shows through the same sink joins the batch. mutex_
  // is not recursive, so the function must not call a method here that locks it.
  if (silent_) silent_();
}

void XplaneStatus::warn_once(int field, int cause, std::string_view why) {
  // Field 1 with cause 2 gives bit 6; the highest used, field 3 with cause 3, is bit 15.
  const std::uint32_t bit = 1u << (field * 4 + cause);
  if ((warned_ & bit) != 0) return;
  warned_ |= bit;
  plugin_log().warn(
      "Ignoring an X-Plane status: {} (further ones like it are not logged until a good "
      "one)",
      why);
}

bool XplaneStatus::take(const JsonScan& datagram) {
  std::scoped_lock lock(mutex_);
  // Texts are collected here first, so a heartbeat refused at a later field leaves every stored
  // fact unchanged.
  std::array<std::string, TEXT_FIELDS.size()> texts;
  for (std::size_t i = 0; i < TEXT_FIELDS.size(); ++i) {
    const int field = static_cast<int>(i);
    std::optional<std::string> text = datagram.string_member(TEXT_FIELDS[i]);
    if (!text) {
      warn_once(field, kNotText, fmt::format("its {} is not a text", TEXT_FIELDS[i]));
      return false;
    }
    if (text->size() > protocol::MAX_STATUS_TEXT_BYTES) {
      warn_once(field, kTooLong,
                fmt::format("its {} is longer than 64 bytes", TEXT_FIELDS[i]));
      return false;
    }
    if (!is_valid_utf8(*text)) {
      warn_once(field, kNotUtf8,
                fmt::format("its {} is not valid UTF-8", TEXT_FIELDS[i]));
      return false;
    }
    texts[i] = std::move(*text);
  }
  const nlohmann::json problems = datagram.json_member(protocol::PROBLEMS);
  // The type test must come first, since get<double>() throws on a JSON text. 3.0 passes and shows
  // as "3", 2.5 is refused, and the upper limit keeps the cast to long long in range.
  if (!problems.is_number() || problems.get<double>() < 0 ||
      problems.get<double>() > MAX_PROBLEMS ||
      problems.get<double>() != std::trunc(problems.get<double>())) {
    warn_once(3, kNotCount, "its problems are not a whole number from 0");
    return false;
  }
  warned_ = 0;
  StateSink::Batch batch(states_);
  update(XplaneFact::kAircraft, aircraft_, texts[0]);
  update(XplaneFact::kProfile, profile_, texts[2].empty() ? "none" : texts[2]);
  update(XplaneFact::kProblems, problems_,
         std::to_string(static_cast<long long>(problems.get<double>())));
  return true;
}

void XplaneStatus::peer_hello() {
  std::scoped_lock lock(mutex_);
  update(XplaneFact::kLastProblem, last_problem_, "");
}

void XplaneStatus::problem(std::string_view text) {
  std::scoped_lock lock(mutex_);
  // The cut comes before update() compares, so two problems that differ only beyond the limit
  // count as the same and the second is not sent.
  update(XplaneFact::kLastProblem, last_problem_,
         utf8_prefix(text, MAX_SHOWN_PROBLEM_BYTES));
}

void XplaneStatus::show_problem(std::string text) {
  // The lambda owns the text because it runs after this call has returned.
  asio::post(io_, [this, text = std::move(text)] { problem(text); });
}

void XplaneStatus::update(XplaneFact fact, std::string& value, std::string_view text) {
  if (value == text) return;
  value.assign(text);
  show(fact, value);
}

void XplaneStatus::show(XplaneFact fact, const std::string& text) {
  // update() has stored the value by now even when nothing is sent, which is how show_all() later
  // finds the current facts.
  if (shown_) states_.show_xplane_fact(fact, text);
}

void XplaneStatus::show_all() {
  asio::post(io_, [this] {
    std::scoped_lock lock(mutex_);
    // Must be set before the calls below, since show() drops everything while it is false.
    shown_ = true;
    StateSink::Batch batch(states_);
    show(XplaneFact::kConnected, connected_ ? "Yes" : "No");
    show(XplaneFact::kAircraft, aircraft_);
    show(XplaneFact::kProfile, profile_);
    show(XplaneFact::kProblems, problems_);
    show(XplaneFact::kLastProblem, last_problem_);
  });
}

std::optional<XplaneStatus::Clock::time_point> XplaneStatus::last_heard() const {
  const Clock::rep ticks = last_heard_.load(std::memory_order_relaxed);
  if (ticks == 0) return std::nullopt;
  return Clock::time_point(Clock::duration(ticks));
}

void XplaneStatus::cancel_timer() {
  std::scoped_lock lock(mutex_);
  timer_.cancel();
}

}  // namespace brenlow::simlink
