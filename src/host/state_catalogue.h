// The 24 Touch Portal states the plugin declares on every connect.

#ifndef BRENLOW_HOST_STATE_CATALOGUE_H_
#define BRENLOW_HOST_STATE_CATALOGUE_H_

#include <span>
#include <string_view>
#include <system_error>

#include "state_sink.h"

namespace brenlow::host {

struct StateDeclaration {
  std::string_view id;  // "brenlow.state.<name>"
  std::string_view description;
  std::string_view initial_value;
};

/// The catalogue in the order it is declared.
std::span<const StateDeclaration> state_catalogue();

/// Declares every state of the catalogue, in order, with its initial value.
/// Stops at the first failing createState and returns its error.
std::error_code setup_plugin(StateSink& states);

}  // namespace brenlow::host

#endif  // BRENLOW_HOST_STATE_CATALOGUE_H_
