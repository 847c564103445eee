// Encoding of outgoing datagrams.

#include "simlink/datagram.h"

#include "json_text.h"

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

}  // namespace brenlow::simlink
