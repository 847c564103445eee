// SilenceNotice: a clear word on the tablet when X-Plane's side is missing.
//
// The most common "nothing happens" is X-Plane's side not there: X-Plane not
// running, brenlow.xpl not installed, or not loaded. When the pilot presses an
// action that sends to X-Plane and nothing has come from the peer for
// SILENCE_BEFORE_NOTICE (or ever), Touch Portal shows one notification
// (showNotification, SILENCE_NOTIFICATION_ID) and the log says the same
// words as a WARNING. Once per run: never again after that, and never when no
// such action was pressed. Its one option, "OK", needs no answer.
//
// Threads: the Touch Portal event thread (actions and holds come there, one
// at a time).

#ifndef BRENLOW_HOST_SILENCE_NOTICE_H_
#define BRENLOW_HOST_SILENCE_NOTICE_H_

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>
#include <system_error>

namespace brenlow::host {

inline constexpr std::string_view SILENCE_NOTIFICATION_ID = "brenlow.xplane.silent";
inline constexpr std::string_view SILENCE_TITLE = "brenlow: no answer from X-Plane";
inline constexpr std::string_view SILENCE_MESSAGE =
    "Nothing came from X-Plane's side. Check that X-Plane is running, that brenlow.xpl "
    "is installed in X-Plane's Resources/plugins/brenlow folder, and what X-Plane's "
    "Plugins > brenlow menu says in its Status line.";
inline constexpr std::string_view SILENCE_OPTION_ID = "ok";
inline constexpr std::string_view SILENCE_OPTION_TITLE = "OK";
inline constexpr std::chrono::seconds SILENCE_BEFORE_NOTICE{10};

/// An action that sends to X-Plane: the 56 commands, the START pair and the
/// X-Plane actions by name, the pick actions and learning.
bool sends_to_xplane(std::string_view action_id);

class SilenceNotice {
 public:
  using Clock = std::chrono::steady_clock;
  /// Hands Touch Portal the notification (TPClient::showNotification).
  using Show = std::function<std::error_code()>;

  explicit SilenceNotice(Show show) : show_(std::move(show)) {}
  SilenceNotice(const SilenceNotice&) = delete;
  SilenceNotice& operator=(const SilenceNotice&) = delete;

  /// An action that sends to X-Plane was pressed at `now`; the peer was last
  /// heard from at `last_heard` (nothing: never). Shows the notice and logs
  /// its WARNING when it is due and was not shown before in this run; true
  /// then.
  bool pressed(Clock::time_point now, std::optional<Clock::time_point> last_heard);

  /// Whether a press at `now` would show the notice: not shown yet in this
  /// run, and the peer silent for SILENCE_BEFORE_NOTICE or never heard. Lets
  /// the caller skip its look at the action while X-Plane answers.
  bool due(Clock::time_point now, std::optional<Clock::time_point> last_heard) const {
    return !shown_ && (!last_heard || now - *last_heard >= SILENCE_BEFORE_NOTICE);
  }

 private:
  const Show show_;
  bool shown_ = false;
};

}  // namespace brenlow::host

#endif  // BRENLOW_HOST_SILENCE_NOTICE_H_
