// JSON string escaping.

#include "json_text.h"

#include <cstdint>

#include "utf8.h"

namespace brenlow {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void append_u_escape(std::string& out, std::uint32_t unit) {
  const char escape[6] = {'\\',
                          'u',
                          kHex[(unit >> 12) & 0xF],
                          kHex[(unit >> 8) & 0xF],
                          kHex[(unit >> 4) & 0xF],
                          kHex[unit & 0xF]};
  out.append(escape, 6);
}

}  // namespace

void append_json_string(std::string& out, std::string_view text, bool ascii_only) {
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    // Runs of plain printable ASCII, the common case, are copied whole.
    std::size_t plain = i;
    while (plain < text.size()) {
      const auto c = static_cast<std::uint8_t>(text[plain]);
      // DEL and higher bytes end the run as well, because their form depends on ascii_only.
      if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') break;
      ++plain;
    }
    out.append(text.data() + i, plain - i);
    i = plain;
    if (i == text.size()) break;

    const auto c = static_cast<std::uint8_t>(text[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        ++i;
        continue;
      case '\\':
        out += "\\\\";
        ++i;
        continue;
      case '\b':
        out += "\\b";
        ++i;
        continue;
      case '\f':
        out += "\\f";
        ++i;
        continue;
      case '\n':
        out += "\\n";
        ++i;
        continue;
      case '\r':
        out += "\\r";
        ++i;
        continue;
      case '\t':
        out += "\\t";
        ++i;
        continue;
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
    // Only one byte is skipped, so decoding resumes at the next: ED A0 80 yields three
    // replacements.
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
