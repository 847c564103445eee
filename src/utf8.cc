// UTF-8 decoding.

#include "utf8.h"

namespace brenlow {

// Checks and decodes UTF-8 one sequence at a time. decode_utf8 handles multi-byte sequences only
// and returns 0 for ASCII as for malformed input, so is_valid_utf8 steps over ASCII itself. i must
// be below text.size(), and *out is set only on success.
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
    // The E0 and F0 limits rule out overlong forms, ED's rules out surrogates, F4's anything above
    // U+10FFFF.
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
    // For E2 82 AC, code goes from 0x2 to 0x82 to 0x20AC.
    code = (code << 6) | (byte(k) & 0x3Fu);
  }
  *out = code;
  return length;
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

// Backs up to a character's start: "aé" cut at 2 bytes gives "a".
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace brenlow
