// XpValues: the values of the X-Plane mapping file's "states" section, which
// brenlow.xpl reports already formatted ({"type": "xp_value", "name": "rpm",
// "value": "2400"}), shown as Touch Portal states.
//
// The first value of a name declares the state brenlow.state.xp.<name>
// ("X-Plane: <name>", listed under "X-Plane values") with that value; later
// values update it when they differ from what it shows. A name is 1 to
// MAX_NAME_BYTES bytes of a-z 0-9 _; a value is a JSON text of valid UTF-8, at
// most MAX_VALUE_BYTES bytes. Anything else is dropped with one warning line
// that says why. At most MAX_NAMES names are shown in a run; the first name
// beyond them gets one warning, and every further one is dropped silently.
//
// Threads: the bridge's worker only.

#ifndef BRENLOW_SIMLINK_XP_VALUES_H_
#define BRENLOW_SIMLINK_XP_VALUES_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>

#include "json_scan.h"
#include "protocol/protocol.h"
#include "simlink/state_memory.h"

namespace brenlow::simlink {

inline constexpr std::string_view XP_STATE_PREFIX = "brenlow.state.xp.";
inline constexpr std::string_view XP_STATE_GROUP = "X-Plane values";

class XpValues {
 public:
  static constexpr std::size_t MAX_NAME_BYTES = protocol::MAX_STATE_NAME_BYTES;
  static constexpr std::size_t MAX_VALUE_BYTES = protocol::MAX_STATE_TEXT_BYTES;
  static constexpr std::size_t MAX_NAMES = 256;

  /// `states` must outlive this.
  explicit XpValues(StateMemory& states) : states_(states) {}

  /// True when `name` is a valid state name.
  static bool valid_name(std::string_view name);

  /// Shows the value that `datagram`, a scanned xp_value datagram, carries.
  void take(const JsonScan& datagram);

 private:
  StateMemory& states_;
  // Names declared on the host. Worker thread only.
  std::unordered_set<std::string> declared_;
  std::string id_;  // the state id being shown; its storage is reused
  bool warned_full_ = false;
};

}  // namespace brenlow::simlink

#endif  // BRENLOW_SIMLINK_XP_VALUES_H_
