// ValueDef: a value state defined from Touch Portal (brenlow.xp.value and its
// pick twin), kept in values.json: the Touch Portal state
// brenlow.state.xp.<state> showing the dataref `dataref`, formatted by
// protocol/value_format.h.
//
// The checks here are the one rule for both the actions' fields and
// values.json's rows:
// - state: 1 to 40 bytes of a-z 0-9 _ (protocol::valid_state_name); an
//   action left empty gets one made from the dataref (state_name_for).
// - dataref: a dataref name (protocol::valid_xp_dataref_name).
// - format: "number", "ON/OFF" or "texts".
// - decimals (number): a whole number 0 to 6; scale: finite; on_at (ON/OFF):
//   finite; texts (texts): "n=TEXT" items separated by commas, spaces around
//   items, numbers and texts dropped, n a whole number (each once), at most 32
//   items, each text 1 to 32 bytes of valid UTF-8 without ',' or '='. A field
//   its format does not use is not checked and is kept at its default.
//
// Pure: no state, any thread.

#ifndef BRENLOW_SIMLINK_VALUE_DEF_H_
#define BRENLOW_SIMLINK_VALUE_DEF_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/value_format.h"

namespace brenlow::simlink {

using ValueTexts = std::vector<std::pair<long long, std::string>>;

struct ValueDef {
  std::string state;
  std::string dataref;
  protocol::ValueFormat format = protocol::ValueFormat::kNumber;
  int decimals = 0;
  double scale = 1;
  double on_at = 0.5;
  std::string texts;  // as given, for values.json and the log
  ValueTexts items;   // texts, parsed
  bool operator==(const ValueDef&) const = default;
};

/// The format's name as the action's choice and values.json write it.
std::string_view format_name(protocol::ValueFormat format);
/// The format named `name`; nothing for any other text.
std::optional<protocol::ValueFormat> parse_format(std::string_view name);

/// The items of a texts field ("0=OFF, 1=LEFT, 3=RIGHT"); nothing when it
/// breaks the rule above (an empty text has no items and breaks it too).
std::optional<ValueTexts> parse_value_texts(std::string_view text);

/// Checks `def` (state, dataref, format and the fields its format uses) and
/// parses its texts into `def->items`; the fields a format does not use are
/// set to their defaults. The name of the first invalid field ("state",
/// "name", "decimals", "scale", "on_at", "texts"), or an empty view when all
/// are valid.
std::string_view check_value_def(ValueDef* def);

/// The state name made from `dataref` (valid): its last path segment, an
/// index "[i]" as "_i", every byte outside a-z 0-9 _ as '_', cut to 40
/// bytes; when `taken` says that name is another dataref's, "_2", "_3", ...
/// (the base cut to leave room for it).
std::string state_name_for(std::string_view dataref,
                           const std::function<bool(std::string_view)>& taken);

/// The text `def` shows for the raw value `raw`; nothing when it cannot be
/// shown (not finite).
std::optional<std::string> format_value_text(const ValueDef& def, double raw);

}  // namespace brenlow::simlink

#endif  // BRENLOW_SIMLINK_VALUE_DEF_H_
