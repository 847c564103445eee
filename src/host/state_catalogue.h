// The 24 Touch Portal states the plugin declares on every connect, and the
// page change that shows every state again.

#ifndef BRENLOW_HOST_STATE_CATALOGUE_H_
#define BRENLOW_HOST_STATE_CATALOGUE_H_

#include <nlohmann/json_fwd.hpp>

#include <span>
#include <string_view>
#include <system_error>

namespace brenlow::host {

class TouchPortalSink;
class TouchPortalStates;

struct StateDeclaration {
  std::string_view id;  // "brenlow.state.<name>"
  std::string_view description;
  std::string_view initial_value;
};

/// The group the catalogue's states are listed under in Touch Portal's menus.
inline constexpr std::string_view STATE_GROUP = "Brenlow";

/// The catalogue in the order it is declared.
std::span<const StateDeclaration> state_catalogue();

/// Declares every state of the catalogue, in order, with its initial value,
/// under STATE_GROUP.
/// Stops at the first failing createState and returns its error.
std::error_code setup_plugin(TouchPortalSink& states);

/// The handler of Touch Portal's broadcast event: at a page change
/// ("event": "pageChange") every state shown so far is sent again with its
/// last value (TouchPortalStates::show_states_again); other broadcasts are
/// ignored.
void onBroadcast(TouchPortalStates& states, const nlohmann::json& payload);

}  // namespace brenlow::host

#endif  // BRENLOW_HOST_STATE_CATALOGUE_H_
