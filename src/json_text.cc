// JSON string escaping.

#include "json_text.h"

#include <cstdint>

namespace brenlow {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void append_u_escape(std::string& out, std::uint32_t unit) {
  const char escape[6] = {'\\', 'u', kHex[(unit >> 12) & 0xF], kHex[(unit >> 8) & 0xF],
                          kHex[(unit >> 4) & 0xF], kHex[unit & 0xF]};
  out.append(escape, 6);
}

}  // namespace

std::size_t decode_utf8(std::string_view text, std::size_t i, std::uint32_t* out) {
  std::uint32_t code;
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[i + k]); };
  const std::uint8_t c = byte(0);
  std::size_t length;
  std::uint8_t low = 0x80, high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
    code = c & 0x1Fu;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    code = c & 0x0Fu;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    code = c & 0x07u;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() - i < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if (byte(k) < 0x80 || byte(k) > 0xBF) return 0;
    code = (code << 6) | (byte(k) & 0x3Fu);
  }
  *out = code;
  return length;
}

void append_json_string(std::string& out, std::string_view text, bool ascii_only) {
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    // Runs of plain printable ASCII, the common case, are copied whole.
    std::size_t plain = i;
    while (plain < text.size()) {
      const auto c = static_cast<std::uint8_t>(text[plain]);
      if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') break;
      ++plain;
    }
    out.append(text.data() + i, plain - i);
    i = plain;
    if (i == text.size()) break;

    const auto c = static_cast<std::uint8_t>(text[i]);
    switch (c) {
      case '"': out += "\\\""; ++i; continue;
      case '\\': out += "\\\\"; ++i; continue;
      case '\b': out += "\\b"; ++i; continue;
      case '\f': out += "\\f"; ++i; continue;
      case '\n': out += "\\n"; ++i; continue;
      case '\r': out += "\\r"; ++i; continue;
      case '\t': out += "\\t"; ++i; continue;
      default: break;
    }
    if (c < 0x20) {
      append_u_escape(out, c);
      ++i;
      continue;
    }
    if (c == 0x7F) {
      if (ascii_only) {
        append_u_escape(out, c);
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    std::uint32_t code = 0;
    const std::size_t length = decode_utf8(text, i, &code);
    if (length == 0) {
      if (ascii_only) {
        append_u_escape(out, 0xFFFD);
      } else {
        out += "\xEF\xBF\xBD";
      }
      ++i;
      continue;
    }
    if (!ascii_only) {
      out.append(text.data() + i, length);
    } else if (code < 0x10000) {
      append_u_escape(out, code);
    } else {
      code -= 0x10000;
      append_u_escape(out, 0xD800 + (code >> 10));
      append_u_escape(out, 0xDC00 + (code & 0x3FF));
    }
    i += length;
  }
  out += '"';
}

}  // namespace brenlow
