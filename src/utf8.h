// UTF-8: decoding one sequence and checking a whole text. Well-formed means
// no overlong forms, no surrogates and nothing above U+10FFFF.

#ifndef BRENLOW_UTF8_H_
#define BRENLOW_UTF8_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace brenlow {

/// The length of the well-formed UTF-8 sequence that starts at `text[i]`, its
/// code point in `*code`; 0 when the bytes there are not one.
/// REQUIRES: i < text.size().
std::size_t decode_utf8(std::string_view text, std::size_t i, std::uint32_t* code);

/// True when `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

/// The longest start of `text` of at most `max_bytes` bytes that ends on a
/// character boundary (before a byte that is not a continuation byte).
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

}  // namespace brenlow

#endif  // BRENLOW_UTF8_H_
