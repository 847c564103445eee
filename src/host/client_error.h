// ClientError: why TPClient could not hand a line to Touch Portal, as a
// std::error_code (category "touch portal client"). Its messages are the
// texts the plugin's log lines show after "Error updating Touch Portal
// state: " and the like.

#ifndef BRENLOW_HOST_CLIENT_ERROR_H_
#define BRENLOW_HOST_CLIENT_ERROR_H_

#include <system_error>
#include <type_traits>

namespace brenlow::host {

/// Why a line could not be handed to the host.
enum class ClientError {
  not_paired = 1,  // before the host answered the pairing
  disconnected,    // after the connection ended
  backlog_full,    // the host has not read what was already sent
};
const std::error_category& client_category();
std::error_code make_error_code(ClientError e);

}  // namespace brenlow::host

template <>
struct std::is_error_code_enum<brenlow::host::ClientError> : std::true_type {};

#endif  // BRENLOW_HOST_CLIENT_ERROR_H_
