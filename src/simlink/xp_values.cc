// XpValues.

#include "simlink/xp_values.h"

#include <nlohmann/json.hpp>

#include <optional>

#include "json_scan.h"
#include "logging.h"
#include "state_sink.h"
#include "utf8.h"

namespace brenlow::simlink {

// Passes each reported value through checks of form, then of ownership, then of room, and hands it
// to the sink as a first declaration or as an update. declared_ decides which: a name enters it
// only once the sink has accepted it and leaves only through forget(). A silence blanks the names
// in that set.
bool XpValues::valid_name(std::string_view name) {
  return protocol::valid_state_name(name);
}

void XpValues::take(const JsonScan& datagram) {
  auto& log = plugin_log();
  const std::optional<std::string> name = datagram.string_member("name");
  if (!name || !valid_name(*name)) {
    log.warn("Ignoring an X-Plane value whose name is not 1 to 40 bytes of a-z 0-9 _: {}",
             to_log_text(datagram.json_member("name")));
    return;
  }
  const std::optional<std::string> value = datagram.string_member("value");
  if (!value) {
    log.warn("Ignoring the X-Plane value of {}: it is not a text: {}", *name,
             to_log_text(datagram.json_member("value")));
    return;
  }
  if (value->size() > MAX_VALUE_BYTES) {
    log.warn("Ignoring the X-Plane value of {}: it is longer than 128 bytes", *name);
    return;
  }
  if (!is_valid_utf8(*value)) {
    log.warn("Ignoring the X-Plane value of {}: it is not valid UTF-8", *name);
    return;
  }
  // Tested before declared_, so a name shown earlier stops updating here once Touch Portal defines
  // it.
  if (defined_ && defined_(*name)) {
    if (ignored_.size() < MAX_NAMES && ignored_.insert(*name).second) {
      log.info(
          "Ignoring mapping.json's X-Plane value {}: a value state of that name is "
          "defined in Touch Portal",
          *name);
    }
    return;
  }
  // Known names are looked up before the limit, so they keep updating when 256 are declared.
  if (declared_.contains(*name)) {
    states_.show_xp_value(*name, *value);
    return;
  }
  if (declared_.size() >= MAX_NAMES) {
    if (!warned_full_) {
      warned_full_ = true;
      log.warn(
          "Ignoring the X-Plane value {} and every further new name: brenlow shows at "
          "most 256 X-Plane values",
          *name);
    }
    return;
  }
  // Not taken: the name's next value tries again.
  if (states_.declare_xp_value(*name, *value)) return;
  declared_.insert(*name);
}

void XpValues::peer_silent() {
  // The names stay declared, so the next value after a silence updates them instead of declaring
  // them twice.
  for (const std::string& name : declared_) {
    if (!defined_ || !defined_(name)) states_.show_xp_value(name, "");
  }
}

void XpValues::forget(std::string_view name) { declared_.erase(std::string(name)); }

}  // namespace brenlow::simlink
