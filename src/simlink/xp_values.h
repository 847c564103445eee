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
// Threads: the bridge's worker only.

#ifndef BRENLOW_SIMLINK_XP_VALUES_H_
#define BRENLOW_SIMLINK_XP_VALUES_H_

#include <cstddef>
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

  /// `states` must outlive this.
  explicit XpValues(StateSink& states) : states_(states) {}
  XpValues(const XpValues&) = delete;
  XpValues& operator=(const XpValues&) = delete;

  /// True when `name` is a valid state name.
  static bool valid_name(std::string_view name);

  /// Shows the value that `datagram`, a scanned xp_value datagram, carries.
  void take(const JsonScan& datagram);

 private:
  StateSink& states_;
  // Names the host has taken. Worker thread only.
  std::unordered_set<std::string> declared_;
  bool warned_full_ = false;
};

}  // namespace brenlow::simlink

#endif  // BRENLOW_SIMLINK_XP_VALUES_H_
