// ClientError's category.

#include "host/client_error.h"

#include <string>

namespace brenlow::host {
namespace {

class ClientCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "touch portal client"; }
  std::string message(int value) const override {
    switch (static_cast<ClientError>(value)) {
      case ClientError::not_paired: return "not paired with Touch Portal yet";
      case ClientError::disconnected: return "the connection to Touch Portal has ended";
      case ClientError::backlog_full:
        return "Touch Portal is not reading what the plugin sends";
    }
    // Reached by a value outside the enum, such as an error_code built by hand with 0 in this
    // category.
    return "unknown client error";
  }
};

}  // namespace

const std::error_category& client_category() {
  // One shared object, made at the first call: std::error_code compares categories by address, so
  // a second instance would never compare equal.
  static const ClientCategory category;
  return category;
}

std::error_code make_error_code(ClientError e) {
  return {static_cast<int>(e), client_category()};
}

}  // namespace brenlow::host
