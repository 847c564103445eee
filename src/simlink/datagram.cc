// Encoding of outgoing datagrams and checks on incoming bytes.

#include "simlink/datagram.h"

#include <cstdint>

#include "json_text.h"
#include "logging.h"

namespace brenlow::simlink {

std::string encode_datagram(std::string_view member, std::string_view value) {
  std::string out;
  out.reserve(member.size() + value.size() + 8);
  out += '{';
  append_json_string(out, member, /*ascii_only=*/true);
  out += ": ";
  append_json_string(out, value, /*ascii_only=*/true);
  out += '}';
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    std::uint32_t code;
    const std::size_t length = decode_utf8(bytes, i, &code);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string to_log_text(const nlohmann::json& value) {
  if (value.is_string()) return printable(value.get_ref<const std::string&>());
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace brenlow::simlink
