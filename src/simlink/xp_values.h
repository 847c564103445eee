// XpValues: the values of the X-Plane mapping file's "states" section, which
// brenlow.xpl reports already formatted ({"type": "xp_value", "name": "rpm",
// "value": "2400"}), shown on the host by name.
//
// The first value of a name declares it on the host
// (StateSink::declare_xp_value) with that value; later values show it
// (StateSink::show_xp_value), which the host passes on only when it differs
// from what it shows. A name is 1 to MAX_NAME_BYTES bytes of a-z 0-9 _; a value is a
// JSON text of valid UTF-8, at most MAX_VALUE_BYTES bytes. Anything else is
// dropped with one warning line that says why. At most MAX_NAMES names are
// shown in a run; the first name beyond them gets one warning, and every
// further one is dropped silently. A name the host did not take is declared
// again at its next value.
//
// A name that a value state defined from Touch Portal has (ValueStates)
// belongs to that state: its xp_value reports are ignored, with one INFO
// line per name and run. While X-Plane is silent (peer_silent) every name
// shows "" until its next value.
//
// Threads: the bridge's worker only.

#ifndef BRENLOW_SIMLINK_XP_VALUES_H_
#define BRENLOW_SIMLINK_XP_VALUES_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "protocol/protocol.h"

namespace brenlow {
class JsonScan;
class StateSink;
}  // namespace brenlow

namespace brenlow::simlink {

class XpValues {
 public:
  static constexpr std::size_t MAX_NAME_BYTES = protocol::MAX_STATE_NAME_BYTES;
  static constexpr std::size_t MAX_VALUE_BYTES = protocol::MAX_STATE_TEXT_BYTES;
  static constexpr std::size_t MAX_NAMES = 256;

  /// True for a name a value state defined from Touch Portal has.
  using Defined = std::function<bool(std::string_view name)>;

  /// `states` must outlive this.
  explicit XpValues(StateSink& states, Defined defined = {})
      : states_(states), defined_(std::move(defined)) {}
  XpValues(const XpValues&) = delete;
  XpValues& operator=(const XpValues&) = delete;

  /// True when `name` is a valid state name.
  static bool valid_name(std::string_view name);

  /// Shows the value that `datagram`, a scanned xp_value datagram, carries.
  void take(const JsonScan& datagram);
  /// X-Plane fell silent: every name shown shows "".
  void peer_silent();
  /// The host no longer has the state of `name` (a value state of that name
  /// was removed): its next value declares it again.
  void forget(std::string_view name);

 private:
  StateSink& states_;
  // Names the host has taken. Worker thread only.
  std::unordered_set<std::string> declared_;
  const Defined defined_;
  std::unordered_set<std::string> ignored_;  // names said to be Touch Portal's
  bool warned_full_ = false;
};

}  // namespace brenlow::simlink

#endif  // BRENLOW_SIMLINK_XP_VALUES_H_
