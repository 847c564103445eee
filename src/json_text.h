// Writing JSON text by hand, for the messages the plugin sends many of: the
// datagrams to the simulator-side peer and the lines to Touch Portal.

#ifndef BRENLOW_JSON_TEXT_H_
#define BRENLOW_JSON_TEXT_H_

#include <string>
#include <string_view>

namespace brenlow {

/// Appends `text` to `out` as a JSON string, quotes included. Quotes,
/// backslashes and control characters are escaped (\b \f \n \r \t, others as
/// \u00XX). With `ascii_only`, every character from DEL (U+007F) up is written
/// as \uXXXX in lower-case hex, beyond the BMP as a surrogate pair; otherwise
/// UTF-8 passes as it is. Bytes that are not UTF-8 become U+FFFD, one each.
void append_json_string(std::string& out, std::string_view text, bool ascii_only);

}  // namespace brenlow

#endif  // BRENLOW_JSON_TEXT_H_
