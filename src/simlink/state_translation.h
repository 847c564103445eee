// The translation of simulator values into the texts the host shows for them.
//
// Values compare as numbers: 1 and 1.0 are equal, true counts as 1 and false
// as 0; text and null equal no number.

#ifndef BRENLOW_SIMLINK_STATE_TRANSLATION_H_
#define BRENLOW_SIMLINK_STATE_TRANSLATION_H_

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brenlow::simlink {

enum class Conversion { kSwitch, kMagneto, kFlap, kView };

/// How the values of `component` are shown, or nothing when the component is
/// unknown.
std::optional<Conversion> find_component(std::string_view component);

/// The magneto position's text; "UNKNOWN" for any other value. Throws
/// std::invalid_argument for a list or an object.
std::string get_magnetos_state_text(const nlohmann::json& state_value);

/// The text `state` shows under `conversion`. Throws std::invalid_argument
/// when it cannot (a flap state that is no number, a magneto list or object).
std::string convert_state(Conversion conversion, const nlohmann::json& state);

/// A flap detent: where the Flaps slider shows it, the command that sets it
/// and the text the flap state shows for it.
struct FlapDetent {
  int position;                 // on the slider's scale, 0 to 100
  std::string_view command;     // "flap__0_33"
  std::string_view state_text;  // "Flap_10"
};

/// The four detents, from up to full.
std::span<const FlapDetent, 4> flap_detents();

/// The detent (an index of flap_detents()) of a reported flap value. Throws
/// std::invalid_argument when the value is no number.
std::size_t flap_detent(const nlohmann::json& state);

/// `value` as a number, when it counts as one (numbers, true and false).
std::optional<double> as_number(const nlohmann::json& value);

}  // namespace brenlow::simlink

#endif  // BRENLOW_SIMLINK_STATE_TRANSLATION_H_
