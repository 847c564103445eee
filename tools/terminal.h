// Helpers for the lines the tools print: outside bytes made safe for a
// terminal, and the time of day every line starts with.

#ifndef BRENLOW_TOOLS_TERMINAL_H_
#define BRENLOW_TOOLS_TERMINAL_H_

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <chrono>
#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

#include "utf8.h"

namespace brenlow::tools {

/// `bytes` with control characters (and, when they are not valid UTF-8, all
/// bytes above 0x7F) written as \xNN, so that received bytes cannot drive the
/// terminal; longer than `limit` bytes, cut and marked with the full length.
inline std::string escape_for_terminal(std::string_view bytes, std::size_t limit = 300) {
  const std::size_t size = bytes.size();
  if (size > limit) bytes = bytes.substr(0, limit);
  const bool utf8 = is_valid_utf8(bytes);
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f || (b >= 0x80 && !utf8)) {
      out += "\\x";
      out += digits[b >> 4];
      out += digits[b & 0xf];
    } else {
      out += c;
    }
  }
  if (size > limit) out += "... (" + std::to_string(size) + " bytes)";
  return out;
}

/// The local time of day, "HH:MM:SS.mmm": lines of several programs side by
/// side share one clock.
inline std::string time_of_day() {
  const auto now = std::chrono::system_clock::now();
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch())
          .count() %
      1000;
  return fmt::format("{:%H:%M:%S}.{:03}",
                     fmt::localtime(std::chrono::system_clock::to_time_t(now)), ms);
}

}  // namespace brenlow::tools

#endif  // BRENLOW_TOOLS_TERMINAL_H_
